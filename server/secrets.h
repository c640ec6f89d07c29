// Random tokens, codes and password hashes of the local chat service.
#pragma once

#include <QByteArray>
#include <QString>

namespace secrets {
// 32 random bytes as unpadded base64url text (43 characters).
QByteArray newToken();
// Hex SHA-256 of a token or code, as stored in the database.
QByteArray tokenHash(const QByteArray &token);
QString newNumericCode(int digits);
QString newCaptchaAnswer(int length);
// "pbkdf2-sha256$<iterations>$<salt b64>$<hash b64>"
QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &stored);
bool equalConstantTime(const QByteArray &a, const QByteArray &b);
} // namespace secrets
