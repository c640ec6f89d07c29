#include "crypto.h"

#include <QCryptographicHash>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace KavloCrypto {

namespace {

constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// The cipher calls take int lengths; anything that would not fit (with the
// tag and a block of slack) is refused rather than truncated.
constexpr qsizetype kMaxPayload = INT_MAX - 64;

inline void setFlag(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

inline const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

inline unsigned char *bytes(QByteArray &a) { return reinterpret_cast<unsigned char *>(a.data()); }

// AES-256-GCM, looked up in the default provider once per process: the
// implicit lookup behind EVP_aes_256_gcm() on every initialisation costs more
// than sealing a short message. Falls back to the implicit form should the
// explicit lookup fail.
const EVP_CIPHER *aes256Gcm()
{
    static const EVP_CIPHER *const cipher = [] {
        const EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        return fetched ? fetched : EVP_aes_256_gcm();
    }();
    return cipher;
}

} // namespace

QByteArray randomBytes(int count)
{
    if (count <= 0)
        return {};
    QByteArray out(count, '\0');
    if (RAND_bytes(bytes(out), count) != 1) {
        // Handing out predictable bytes as keys or nonces would be far worse
        // than stopping: nothing sealed with them could be trusted.
        std::abort();
    }
    return out;
}

KeyPair generateKeyPair(bool *ok)
{
    setFlag(ok, false);

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    if (!ctx)
        return {};
    if (EVP_PKEY_keygen_init(ctx) <= 0) {
        EVP_PKEY_CTX_free(ctx);
        return {};
    }
    EVP_PKEY *pkey = nullptr;
    if (EVP_PKEY_keygen(ctx, &pkey) <= 0 || !pkey) {
        EVP_PKEY_free(pkey);
        EVP_PKEY_CTX_free(ctx);
        return {};
    }
    EVP_PKEY_CTX_free(ctx);

    QByteArray pub(kKeySize, '\0');
    QByteArray priv(kKeySize, '\0');
    size_t pubLen = kKeySize;
    size_t privLen = kKeySize;
    const int pubRc = EVP_PKEY_get_raw_public_key(pkey, bytes(pub), &pubLen);
    const int privRc = EVP_PKEY_get_raw_private_key(pkey, bytes(priv), &privLen);
    EVP_PKEY_free(pkey);

    if (pubRc <= 0 || privRc <= 0 || pubLen != size_t(kKeySize) || privLen != size_t(kKeySize))
        return {};

    setFlag(ok, true);
    return KeyPair{pub, priv};
}

QByteArray deriveWrappingKey(const QByteArray &password, const QByteArray &salt, int iterations,
                             bool *ok)
{
    setFlag(ok, false);
    QByteArray out(kKeySize, '\0');
    const int rc =
            PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt),
                              int(salt.size()), iterations, EVP_sha256(), kKeySize, bytes(out));
    if (rc <= 0)
        return {};
    setFlag(ok, true);
    return out;
}

Sealed seal(const QByteArray &plaintext, const QByteArray &key)
{
    if (key.size() != kKeySize || plaintext.size() > kMaxPayload)
        return {};

    const QByteArray nonce = randomBytes(kNonceSize);
    const int inLen = int(plaintext.size());
    // Room for the ciphertext and the tag in one allocation.
    QByteArray out(inLen + kTagSize, Qt::Uninitialized);

    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return {};

    int len = 0;
    int finalLen = 0;
    const bool good =
            EVP_EncryptInit_ex(ctx, aes256Gcm(), nullptr, nullptr, nullptr) == 1
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
            && EVP_EncryptInit_ex(ctx, nullptr, nullptr, bytes(key), bytes(nonce)) == 1
            && EVP_EncryptUpdate(ctx, bytes(out), &len, bytes(plaintext), inLen) == 1
            && EVP_EncryptFinal_ex(ctx, bytes(out) + len, &finalLen) == 1 && len + finalLen == inLen
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, bytes(out) + inLen) == 1;
    EVP_CIPHER_CTX_free(ctx);

    if (!good)
        return {};
    return Sealed{out, nonce};
}

QByteArray open(const QByteArray &ciphertext, const QByteArray &nonce, const QByteArray &key,
                bool *ok)
{
    setFlag(ok, false);
    if (ciphertext.size() < kTagSize || ciphertext.size() > kMaxPayload + kTagSize
        || key.size() != kKeySize || nonce.size() != kNonceSize)
        return {};

    const int bodyLen = int(ciphertext.size()) - kTagSize;
    // The tag control takes a writable pointer; give it a copy of its own.
    QByteArray tag = ciphertext.right(kTagSize);
    QByteArray out(bodyLen, Qt::Uninitialized);

    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return {};

    int len = 0;
    int finalLen = 0;
    const bool good =
            EVP_DecryptInit_ex(ctx, aes256Gcm(), nullptr, nullptr, nullptr) == 1
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
            && EVP_DecryptInit_ex(ctx, nullptr, nullptr, bytes(key), bytes(nonce)) == 1
            && EVP_DecryptUpdate(ctx, bytes(out), &len, bytes(ciphertext), bodyLen) == 1
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) == 1
            && EVP_DecryptFinal_ex(ctx, bytes(out) + len, &finalLen) > 0;
    EVP_CIPHER_CTX_free(ctx);

    if (!good)
        return {};
    out.truncate(len + finalLen);
    setFlag(ok, true);
    return out;
}

QByteArray deriveSharedSecret(const QByteArray &myPrivateKey, const QByteArray &theirPublicKey,
                              bool *ok)
{
    setFlag(ok, false);

    EVP_PKEY *priv = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(myPrivateKey),
                                                  size_t(myPrivateKey.size()));
    EVP_PKEY *pub = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(theirPublicKey),
                                                size_t(theirPublicKey.size()));
    if (!priv || !pub) {
        EVP_PKEY_free(priv);
        EVP_PKEY_free(pub);
        return {};
    }

    QByteArray raw(kKeySize, '\0');
    size_t rawLen = kKeySize;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(priv, nullptr);
    const bool good = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, pub) > 0
                      && EVP_PKEY_derive(ctx, bytes(raw), &rawLen) > 0
                      && rawLen == size_t(kKeySize);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(priv);
    EVP_PKEY_free(pub);

    if (!good)
        return {};
    setFlag(ok, true);
    return QCryptographicHash::hash(raw, QCryptographicHash::Sha256);
}

QByteArray fromBase64(QByteArrayView text)
{
    const qsizetype size = text.size();
    const char *data = text.data();
    // OpenSSL's block decoder takes whole groups of four without line breaks,
    // and reads "=" as a zero digit wherever it stands: only text whose
    // padding sits at its very end is decoded here.
    const bool plain = size > 0 && size % 4 == 0 && size <= qsizetype(INT_MAX) / 4 * 3
                       && !std::memchr(data, '=', size_t(size - 2))
                       && (data[size - 2] != '=' || data[size - 1] == '=');
    if (plain) {
        const int pad = (data[size - 1] == '=') + (data[size - 2] == '=');
        QByteArray out(size / 4 * 3, Qt::Uninitialized);
        // In large pieces, so the output is written while its input is still
        // in the cache; every piece is a whole number of groups.
        constexpr qsizetype kPiece = 4 * 256 * 1024;
        bool ok = true;
        for (qsizetype at = 0; at < size && ok; at += kPiece) {
            const int len = int(qMin(kPiece, size - at));
            const int got =
                    EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()) + at / 4 * 3,
                                    reinterpret_cast<const unsigned char *>(data + at), len);
            ok = got == len / 4 * 3;
        }
        if (ok) {
            out.truncate(out.size() - pad);
            return out;
        }
    }
    return QByteArray::fromBase64(QByteArray::fromRawData(data, size));
}

QByteArray toBase64(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    if (size == 0)
        return {};
    if (size > qsizetype(INT_MAX) / 4 * 3 - 3)
        return QByteArray::fromRawData(bytes.data(), size).toBase64();
    const qsizetype outSize = (size + 2) / 3 * 4;
    // EVP_EncodeBlock writes a terminating NUL after its text.
    QByteArray out(outSize + 1, Qt::Uninitialized);
    constexpr qsizetype kPiece = 3 * 256 * 1024;
    for (qsizetype at = 0; at < size; at += kPiece) {
        const int len = int(qMin(kPiece, size - at));
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()) + at / 3 * 4,
                        reinterpret_cast<const unsigned char *>(bytes.data() + at), len);
    }
    out.truncate(outSize);
    return out;
}

} // namespace KavloCrypto
