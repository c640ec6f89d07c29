#include "authclient.h"

QString AuthClient::sendChatMessage(const QString &/*toUsername*/, const QString &/*plaintext*/)
{
    return {};
}

QString AuthClient::sendImageMessage(const QString &/*toUsername*/, const QUrl &/*fileUrl*/)
{
    return {};
}

QString AuthClient::sendVoiceMessage(const QString &/*toUsername*/, const QUrl &/*fileUrl*/, int /*durationMs*/)
{
    return {};
}

QString AuthClient::sendVideoMessage(const QString &/*toUsername*/, const QUrl &/*fileUrl*/, int /*durationMs*/)
{
    return {};
}

bool AuthClient::saveImageToFile(const QImage &/*image*/, const QString &/*path*/) const
{
    return false;
}

void AuthClient::loadMessages(const QString &/*withUsername*/)
{
}

void AuthClient::markRead(const QString &/*withUsername*/, const QString &/*lastMessageId*/)
{
}

void AuthClient::stopMessagePolling()
{
}

void AuthClient::reactToMessage(const QString &/*messageId*/, const QString &/*emoji*/)
{
}

void AuthClient::pollMessages()
{
}
