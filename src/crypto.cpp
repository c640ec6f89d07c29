#include "crypto.h"

namespace KavloCrypto {

QByteArray randomBytes(int) { return {}; }
KeyPair generateKeyPair(bool *ok) { if (ok) *ok = false; return {}; }
QByteArray deriveSharedSecret(const QByteArray &, const QByteArray &, bool *ok) { if (ok) *ok = false; return {}; }
QByteArray deriveWrappingKey(const QByteArray &, const QByteArray &, int, bool *ok) { if (ok) *ok = false; return {}; }
Sealed seal(const QByteArray &, const QByteArray &) { return {}; }
QByteArray open(const QByteArray &, const QByteArray &, const QByteArray &, bool *ok) { if (ok) *ok = false; return {}; }

} // namespace KavloCrypto
