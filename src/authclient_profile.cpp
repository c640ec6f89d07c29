#include "authclient.h"

void AuthClient::updateBio(const QString &/*bio*/)
{
}

void AuthClient::updateDisplayName(const QString &/*displayName*/)
{
}

void AuthClient::updateAvatar(const QUrl &/*fileUrl*/)
{
}

void AuthClient::setTheme(const QString &/*themeId*/)
{
}

void AuthClient::requestEnableTwoFactor()
{
}

void AuthClient::confirmEnableTwoFactor(const QString &/*code*/)
{
}

void AuthClient::disableTwoFactor(const QString &/*password*/)
{
}
