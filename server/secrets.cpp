/*
 * Creates the service's random secrets and checks passwords against their stored form. Tokens,
 * numeric codes, CAPTCHA answers and salts all draw on randomBytes, the single source of
 * randomness here. hashPassword writes the iteration count and salt beside the hash, and
 * verifyPassword reads them back to repeat the same derivation.
 */
#include "secrets.h"

#include <QCryptographicHash>
#include <QList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {
constexpr int kPasswordIterations = 100000;
constexpr int kPasswordSaltBytes = 16;
// Unlike the iteration count and the salt, this length is not stored: changing it makes every
// earlier hash fail the size check in equalConstantTime.
constexpr int kPasswordHashBytes = 32;

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    // qFatal ends the process, so no caller goes on with unfilled bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
        qFatal("kavlo-server: no random bytes available");
    return out;
}

// A uniformly drawn index below n (rejection sampling, no modulo bias).
int randomBelow(int n)
{
    // n must be 1 to 256. For 10 the limit is 250: bytes 250 to 255 are drawn again, leaving 25
    // byte values for each digit.
    const unsigned limit = 256u - (256u % unsigned(n));
    for (;;) {
        const unsigned char b = static_cast<unsigned char>(randomBytes(1).at(0));
        if (b < limit)
            return int(b % unsigned(n));
    }
}

QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int iterations)
{
    QByteArray out(kPasswordHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                          reinterpret_cast<const unsigned char *>(salt.constData()), salt.size(),
                          iterations, EVP_sha256(), out.size(),
                          reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        return {};
    return out;
}
} // namespace

namespace secrets {

QByteArray newToken()
{
    return randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray tokenHash(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

QString newNumericCode(int digits)
{
    QString s;
    for (int i = 0; i < digits; ++i)
        s += QChar(u'0' + randomBelow(10));
    return s;
}

QString newCaptchaAnswer(int length)
{
    // 31 characters, without the easily confused I, L, O, 0 and 1.
    static const char alphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    QString s;
    for (int i = 0; i < length; ++i)
        s += QLatin1Char(alphabet[randomBelow(int(sizeof(alphabet) - 1))]);
    return s;
}

QString hashPassword(const QString &password)
{
    const QByteArray salt = randomBytes(kPasswordSaltBytes);
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, kPasswordIterations);
    // Base64 text never contains '$', so verifyPassword's split gives back exactly four parts.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
            .arg(kPasswordIterations)
            .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = pbkdf2(password.toUtf8(), salt, iterations);
    return equalConstantTime(actual, expected);
}

bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    // Empty does not even equal empty, so a failed derivation, which pbkdf2 reports as an empty
    // array, cannot match an empty stored hash.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace secrets
