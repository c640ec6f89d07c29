#pragma once

// Wire helpers shared by the session object's source files (direct and group
// conversations, sync, sign-in): the service's JSON keys, the reading of ids
// and the size of a conversation page. Not part of the QML interface.

#include "authclient.h"

#include <QHash>
#include <QJsonValue>
#include <QMetaObject>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <QWaitCondition>

#include <memory>
#include <type_traits>

namespace KavloWire {

// Messages in one page of a conversation: the cache read and the fetch.
constexpr int kConversationPageSize = 50;
// Longest stretch of one slice of a large poll reply on the GUI thread.
constexpr qint64 kReplySliceMs = 8;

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

// What the GUI thread and the worker share about large cache records on
// their way to the file.
struct AuthClient::CacheWrites
{
    QMutex mutex;
    QWaitCondition written;
    int pending = 0; // asked for and not yet written (or given up)
    // Clearings so far, by cache file and conversation ("file\nconversation").
    QHash<QString, quint64> clears;
};

template<typename Work, typename Then>
void AuthClient::runInBackground(Work work, Then then)
{
    using Result = std::decay_t<decltype(work())>;
    const quint64 generation = sessionGeneration;
    // QThreadPool::start takes a copyable function: the work lives in a
    // shared holder and runs exactly once.
    auto job = std::make_shared<Work>(std::move(work));
    workerPool.start([this, generation, job, then = std::move(then)]() {
        auto result = std::make_shared<Result>((*job)());
        // The destructor waits for the pool, so `this` outlives this call; a
        // result still queued when the object goes is destroyed with the event.
        QMetaObject::invokeMethod(
                this,
                [this, generation, result, then]() mutable {
                    if (isCurrentSession(generation))
                        then(std::move(*result));
                },
                Qt::QueuedConnection);
    });
}
