#include "securestore.h"

namespace SecureStore {

bool store(const QString &, const QByteArray &, bool *secure) { if (secure) *secure = false; return false; }
QByteArray retrieve(const QString &, bool *found) { if (found) *found = false; return {}; }
void remove(const QString &) {}

} // namespace SecureStore
