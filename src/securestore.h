#pragma once

#include <QByteArray>
#include <QString>

// Secret storage for the remembered session, in the desktop Secret Service.
namespace SecureStore {

bool store(const QString &key, const QByteArray &data, bool *secure = nullptr);
QByteArray retrieve(const QString &key, bool *found = nullptr);
void remove(const QString &key);

} // namespace SecureStore
