#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Cryptographic primitives on OpenSSL 3: X25519 key agreement, AES-256-GCM
// sealing, PBKDF2-HMAC-SHA-256 key derivation and random bytes.
namespace KavloCrypto {

// Bytes of an X25519 key (public, private, shared secret) and of an
// AES-256-GCM key.
constexpr int kKeySize = 32;

struct KeyPair
{
    QByteArray publicKey; // raw 32-byte X25519 public key
    QByteArray privateKey; // raw 32-byte X25519 private key
};

struct Sealed
{
    QByteArray ciphertext; // ciphertext with the 16-byte GCM tag appended
    QByteArray nonce; // 12-byte nonce
};

QByteArray randomBytes(int count);
KeyPair generateKeyPair(bool *ok = nullptr);
QByteArray deriveSharedSecret(const QByteArray &myPrivateKey, const QByteArray &theirPublicKey,
                              bool *ok = nullptr);
QByteArray deriveWrappingKey(const QByteArray &password, const QByteArray &salt, int iterations,
                             bool *ok = nullptr);
Sealed seal(const QByteArray &plaintext, const QByteArray &key);
QByteArray open(const QByteArray &ciphertext, const QByteArray &nonce, const QByteArray &key,
                bool *ok = nullptr);

// Standard base64 ("=" padding) through OpenSSL's block coder, several times
// faster than QByteArray's on the tens of megabytes of a media message. The
// decoder gives exactly what QByteArray::fromBase64 gives for every input:
// text that is not plain padded base64 (line breaks, missing padding, stray
// characters) is handed to Qt's tolerant decoder.
QByteArray fromBase64(QByteArrayView text);
QByteArray toBase64(QByteArrayView bytes);

} // namespace KavloCrypto
