#include "authclient.h"

void AuthClient::tryResumeSession()
{
}

void AuthClient::logout()
{
}

void AuthClient::applyProfileFields(const QJsonObject &/*user*/)
{
}

QByteArray AuthClient::sharedSecretWith(const QString &/*username*/) const
{
    return {};
}

bool AuthClient::hasUsableOwnKey() const
{
    return myPrivateKey.size() == 32;
}

qint64 AuthClient::idForUsername(const QString &username) const
{
    return usernameToId.value(username, 0);
}
