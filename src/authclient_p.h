#pragma once

// Wire helpers shared by the session object's source files (direct and group
// conversations, sync, sign-in): the service's JSON keys, the reading of ids
// and the size of a conversation page. Not part of the QML interface.

#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace KavloWire {

// Messages in one page of a conversation: the cache read and the fetch.
constexpr int kConversationPageSize = 50;

// Keys of the service's JSON records.
inline const QString kId = QStringLiteral("id");
inline const QString kUsername = QStringLiteral("username");
inline const QString kDisplayName = QStringLiteral("displayName");
inline const QString kAvatarUrl = QStringLiteral("avatarUrl");
inline const QString kPublicKey = QStringLiteral("publicKey");
inline const QString kStatus = QStringLiteral("status");
inline const QString kMembers = QStringLiteral("members");
inline const QString kPeople = QStringLiteral("people");
inline const QString kSenderId = QStringLiteral("senderId");
inline const QString kReactionsVersion = QStringLiteral("reactionsVersion");

// An id (or any 64-bit count) as the service sends it: a whole JSON number or
// a numeric text; 0 for anything else (missing, null, fractional, not a number).
inline qint64 readId(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toInteger(0);
    if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().trimmed().toLongLong(&ok);
        return ok ? id : 0;
    }
    return 0;
}

// The same reading for an id kept in one of our records.
inline qint64 readId(const QVariant &value) { return readId(QJsonValue::fromVariant(value)); }

} // namespace KavloWire
