#include "authclient.h"

void AuthClient::createGroupChat(const QString &/*name*/, const QStringList &/*memberUsernames*/)
{
}

void AuthClient::addGroupChatMember(int /*groupId*/, const QString &/*username*/)
{
}

void AuthClient::removeGroupChatMember(int /*groupId*/, qint64 /*userId*/)
{
}

void AuthClient::transferGroupAdmin(int /*groupId*/, qint64 /*userId*/)
{
}

void AuthClient::leaveGroupChat(int /*groupId*/)
{
}

void AuthClient::renameGroupChat(int /*groupId*/, const QString &/*name*/)
{
}

void AuthClient::deleteGroupChat(int /*groupId*/)
{
}

void AuthClient::loadGroupMessages(int /*groupId*/)
{
}

QString AuthClient::sendGroupTextMessage(int /*groupId*/, const QString &/*plaintext*/)
{
    return {};
}

QString AuthClient::sendGroupImageMessage(int /*groupId*/, const QUrl &/*fileUrl*/)
{
    return {};
}

QString AuthClient::sendGroupVoiceMessage(int /*groupId*/, const QUrl &/*fileUrl*/, int /*durationMs*/)
{
    return {};
}

QString AuthClient::sendGroupVideoMessage(int /*groupId*/, const QUrl &/*fileUrl*/, int /*durationMs*/)
{
    return {};
}

void AuthClient::stopGroupMessagePolling()
{
}

void AuthClient::reactToGroupMessage(int /*groupId*/, const QString &/*messageId*/, const QString &/*emoji*/)
{
}

void AuthClient::pollGroupMessages()
{
}
