#include "authclient.h"

void AuthClient::sendFriendRequest(const QString &/*username*/)
{
}

void AuthClient::respondToFriendRequest(const QString &/*requestId*/, bool /*accept*/)
{
}

void AuthClient::setPresence(const QString &/*status*/)
{
}

void AuthClient::sendTypingHeartbeat(const QString &/*toUsername*/)
{
}

void AuthClient::requestMediaPermissions()
{
}

void AuthClient::requestNotificationPermission()
{
}

QString AuthClient::consumePendingNotificationChat()
{
    return {};
}

void AuthClient::searchUsers(const QString &/*query*/)
{
}

void AuthClient::fetchUserProfile(const QString &/*username*/)
{
}

void AuthClient::removeFriend(const QString &/*username*/)
{
}

void AuthClient::blockUser(const QString &/*username*/)
{
}

void AuthClient::unblockUser(qint64 /*userId*/)
{
}

void AuthClient::reportUser(const QString &/*username*/, const QString &/*reason*/)
{
}

void AuthClient::deleteChat(const QString &/*withUsername*/)
{
}

void AuthClient::cancelFriendRequest(const QString &/*requestId*/)
{
}

void AuthClient::onApplicationStateChanged(Qt::ApplicationState /*state*/)
{
}
