#include "authclient.h"
#include "authclient_p.h"

#include "crypto.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <utility>

using namespace KavloWire;

namespace {

constexpr int kPreviewMaxUnits = 80;

QVariantMap friendToMap(const QJsonObject &f)
{
    QVariantMap m;
    m.insert(kId, f.value(kId).toVariant());
    m.insert(kUsername, f.value(kUsername).toVariant());
    m.insert(kDisplayName, f.value(kDisplayName).toVariant());
    m.insert(kPublicKey, f.value(kPublicKey).toVariant());
    m.insert(kStatus, f.value(kStatus).toVariant());
    m.insert(QStringLiteral("lastSeenAt"), f.value(QLatin1String("lastSeenAt")).toVariant());
    m.insert(QStringLiteral("lastMessageAt"), f.value(QLatin1String("lastMessageAt")).toVariant());
    const QJsonValue groupId = f.value(QLatin1String("groupId"));
    m.insert(QStringLiteral("groupId"), groupId.isNull() ? QVariant() : groupId.toVariant());
    m.insert(QStringLiteral("bio"), f.value(QLatin1String("bio")).toVariant());
    m.insert(kAvatarUrl, f.value(kAvatarUrl).toVariant());
    return m;
}

// A request id reaches the screens as decimal text: a JavaScript number keeps
// only 53 bits, and a rounded id names another request. A text id is passed
// on as it came; a missing one stays missing.
QVariant requestIdForScreens(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(readId(value));
    return value.toVariant();
}

QVariantMap requestToMap(const QJsonObject &r)
{
    QVariantMap m;
    m.insert(kId, requestIdForScreens(r.value(kId)));
    m.insert(kUsername, r.value(kUsername).toVariant());
    m.insert(kDisplayName, r.value(kDisplayName).toVariant());
    m.insert(QStringLiteral("createdAt"), r.value(QLatin1String("createdAt")).toVariant());
    m.insert(kAvatarUrl, r.value(kAvatarUrl).toVariant());
    return m;
}

// Reuses the record built for the same id from the same JSON in the previous
// reply (or earlier in this one); otherwise builds it. Either way the record
// is kept for the next reply.
template<typename Cache, typename Build>
QVariant reuseOrBuild(const Cache &previous, Cache &next, qint64 key, const QJsonObject &source,
                      int unread, Build build)
{
    auto found = next.constFind(key);
    if (found != next.constEnd() && found->unread == unread && found->source == source)
        return found->entry;
    found = previous.constFind(key);
    QVariant entry;
    if (found != previous.constEnd() && found->unread == unread && found->source == source)
        entry = found->entry;
    else
        entry = build();
    next.insert(key, {source, entry, unread});
    return entry;
}

template<typename Cache>
QVariantList groupPeople(const QJsonValue &people, const Cache &previous, Cache &next)
{
    const QJsonArray array = people.toArray();
    QVariantList list;
    list.reserve(array.size());
    for (const QJsonValue &value : array) {
        const QJsonObject p = value.toObject();
        list.append(reuseOrBuild(previous, next, readId(p.value(kId)), p, 0, [&p] {
            QVariantMap m;
            m.insert(kId, p.value(kId).toVariant());
            m.insert(kUsername, p.value(kUsername).toVariant());
            m.insert(kDisplayName, p.value(kDisplayName).toVariant());
            m.insert(kAvatarUrl, p.value(kAvatarUrl).toVariant());
            m.insert(kPublicKey, p.value(kPublicKey).toVariant());
            return QVariant(m);
        }));
    }
    return list;
}

QVariantList groupKeyCopies(const QJsonValue &keys)
{
    const QJsonArray array = keys.toArray();
    QVariantList list;
    list.reserve(array.size());
    for (const QJsonValue &value : array) {
        const QJsonObject k = value.toObject();
        QVariantMap m;
        m.insert(QStringLiteral("version"), k.value(QLatin1String("version")).toVariant());
        m.insert(QStringLiteral("encryptedGroupKey"),
                 k.value(QLatin1String("encryptedGroupKey")).toVariant());
        m.insert(QStringLiteral("groupKeyNonce"),
                 k.value(QLatin1String("groupKeyNonce")).toVariant());
        m.insert(QStringLiteral("wrappedByUserId"),
                 k.value(QLatin1String("wrappedByUserId")).toVariant());
        list.append(m);
    }
    return list;
}

template<typename Cache>
QVariantMap groupToMap(const QJsonObject &g, const Cache &previousPeople, Cache &nextPeople)
{
    QVariantMap m;
    m.insert(kId, g.value(kId).toInt(0));
    m.insert(QStringLiteral("name"), g.value(QLatin1String("name")).toVariant());
    m.insert(QStringLiteral("creatorId"), g.value(QLatin1String("creatorId")).toVariant());
    m.insert(QStringLiteral("currentKeyVersion"),
             g.value(QLatin1String("currentKeyVersion")).toVariant());
    m.insert(QStringLiteral("lastMessageAt"), g.value(QLatin1String("lastMessageAt")).toVariant());
    m.insert(QStringLiteral("unread"), g.value(QLatin1String("unread")).toVariant());
    m.insert(QStringLiteral("members"),
             groupPeople(g.value(QLatin1String("members")), previousPeople, nextPeople));
    m.insert(QStringLiteral("myKeys"), groupKeyCopies(g.value(QLatin1String("myKeys"))));
    m.insert(QStringLiteral("people"),
             groupPeople(g.value(QLatin1String("people")), previousPeople, nextPeople));
    return m;
}

} // namespace

QVariantMap AuthClient::userEntryFromJson(const QJsonObject &user)
{
    QVariantMap m;
    m.insert(kId, user.value(kId).toVariant());
    m.insert(kUsername, user.value(kUsername).toVariant());
    m.insert(kDisplayName, user.value(kDisplayName).toVariant());
    m.insert(kAvatarUrl, user.value(kAvatarUrl).toVariant());
    return m;
}

void AuthClient::clearSyncRecords()
{
    friendRecords.clear();
    requestRecords.clear();
    personRecords.clear();
    groupRecords.clear();
}

void AuthClient::refreshFriends() { pollSync(); }

void AuthClient::pollSync()
{
    if (syncInFlight)
        return;
    syncInFlight = true;
    const bool themeSettled = themeSavesAnswered == themeSavesPosted;
    const quint64 themeSavesAtSend = themeSavesPosted;
    const quint64 serial = ++syncSerialSent;
    apiCall("GET", QStringLiteral("sync.php"), QJsonObject(), true,
            [this, themeSettled, themeSavesAtSend, serial,
             generation = sessionGeneration](bool ok, int, const QJsonObject &body) {
                // Only replies of the current session get here: a new session
                // generation drops the others and releases syncInFlight itself.
                syncInFlight = false;
                if (replySucceeded(ok, body)) {
                    applySyncReply(body, themeSettled && themeSavesAtSend == themeSavesPosted);
                    if (!isCurrentSession(generation))
                        return;
                    syncSerialApplied = serial;
                }
                if (syncAgainAfterReply) {
                    syncAgainAfterReply = false;
                    pollSync();
                }
            });
}

void AuthClient::deliverSyncReplyForTesting(const QByteArray &text)
{
    const QJsonObject body = QJsonDocument::fromJson(text).object();
    syncInFlight = false;
    if (replySucceeded(true, body))
        applySyncReply(body, true);
}

quint64 AuthClient::requestFreshSync()
{
    if (!syncInFlight) {
        pollSync();
        return syncSerialSent;
    }
    // The reply in flight may predate what the caller is waiting for.
    syncAgainAfterReply = true;
    return syncSerialSent + 1;
}

bool AuthClient::applicationIsActive() const
{
    if (applicationActiveOverride >= 0)
        return applicationActiveOverride > 0;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void AuthClient::applySyncReply(const QJsonObject &body, bool takeTheme)
{
    // Receivers of the signals below run synchronously; if one of them ends
    // the session (logout), the rest of this reply is not applied.
    const quint64 generation = sessionGeneration;

    applyProfileFields(body.value(QLatin1String("me")).toObject(), takeTheme);
    if (generation != sessionGeneration)
        return;

    QHash<qint64, int> unread;
    {
        const QJsonArray array = body.value(QLatin1String("unread")).toArray();
        unread.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject o = value.toObject();
            unread.insert(readId(o.value(QLatin1String("otherUserId"))),
                          o.value(QLatin1String("unread")).toInt(0));
        }
    }

    QHash<qint64, QString> knownFriendStatus;
    knownFriendStatus.reserve(m_friends.size());
    for (const QVariant &entry : std::as_const(m_friends)) {
        const QVariantMap m = entry.toMap();
        knownFriendStatus.insert(readId(m.value(kId)), m.value(kStatus).toString());
    }
    QSet<qint64> knownRequestIds;
    knownRequestIds.reserve(m_pendingRequests.size());
    for (const QVariant &entry : std::as_const(m_pendingRequests))
        knownRequestIds.insert(readId(entry.toMap().value(kId)));

    // Records of the previous reply; those of this reply are collected anew,
    // so ids that dropped out are forgotten. Records never outlive a session.
    if (syncRecordsGeneration != generation) {
        clearSyncRecords();
        syncRecordsGeneration = generation;
    }
    const SyncRecordCache previousFriends = std::exchange(friendRecords, {});
    const SyncRecordCache previousRequestRecords = std::exchange(requestRecords, {});
    const SyncRecordCache previousPeople = std::exchange(personRecords, {});
    const SyncRecordCache previousGroups = std::exchange(groupRecords, {});

    m_friends.clear();
    usernameToId.clear();
    {
        const QJsonArray array = body.value(QLatin1String("friends")).toArray();
        m_friends.reserve(array.size());
        usernameToId.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject f = value.toObject();
            const qint64 id = readId(f.value(kId));
            const QString username = f.value(kUsername).toString();
            const QString status = f.value(kStatus).toString();
            const int count = unread.value(id, 0);

            m_friends.append(
                    reuseOrBuild(previousFriends, friendRecords, id, f, count, [&f, count] {
                        QVariantMap entry = friendToMap(f);
                        entry.insert(QStringLiteral("unreadCount"), count);
                        return QVariant(entry);
                    }));
            usernameToId.insert(username, id);

            const auto previous = knownFriendStatus.constFind(id);
            const bool wasListed = previous != knownFriendStatus.constEnd();
            if (!wasListed) {
                if (initialSyncDone)
                    playSound(friendAddedSound);
                emit friendAdded(username);
            } else if (previous.value() != status) {
                emit presenceChanged(username, status);
            }
            if (generation != sessionGeneration)
                return;

            if (wasListed && count > previousUnreadCounts.value(id, 0)
                && username != polledChatUsername) {
                playSound(messageSound);
                if (!applicationIsActive())
                    fetchLatestMessagePreviewAndNotify(username, f.value(kDisplayName).toString());
            }
        }
    }
    previousUnreadCounts = unread;

    m_pendingRequests.clear();
    {
        const QJsonArray array = body.value(QLatin1String("incomingRequests")).toArray();
        m_pendingRequests.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject r = value.toObject();
            const qint64 id = readId(r.value(kId));
            m_pendingRequests.append(reuseOrBuild(previousRequestRecords, requestRecords, id, r, 0,
                                                  [&r] { return QVariant(requestToMap(r)); }));
            if (!knownRequestIds.contains(id)) {
                if (initialSyncDone)
                    playSound(friendRequestSound);
                emit friendRequestIncoming(r.value(kUsername).toString(),
                                           r.value(kDisplayName).toString());
                if (generation != sessionGeneration)
                    return;
            }
        }
    }

    m_outgoingRequests.clear();
    {
        const QJsonArray array = body.value(QLatin1String("outgoingRequests")).toArray();
        m_outgoingRequests.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject r = value.toObject();
            m_outgoingRequests.append(reuseOrBuild(previousRequestRecords, requestRecords,
                                                   readId(r.value(kId)), r, 1,
                                                   [&r] { return QVariant(requestToMap(r)); }));
        }
    }

    m_blockedUsers.clear();
    {
        const QJsonArray array = body.value(QLatin1String("blockedUsers")).toArray();
        m_blockedUsers.reserve(array.size());
        for (const QJsonValue &value : array)
            m_blockedUsers.append(userEntryFromJson(value.toObject()));
    }

    m_groupChats.clear();
    {
        const QJsonArray array = body.value(QLatin1String("groupChats")).toArray();
        m_groupChats.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject g = value.toObject();
            m_groupChats.append(
                    reuseOrBuild(previousGroups, groupRecords, g.value(kId).toInt(0), g, 0, [&] {
                        return QVariant(groupToMap(g, previousPeople, personRecords));
                    }));
        }
    }

    emit friendsChanged();
    if (generation != sessionGeneration)
        return;
    emit groupChatsChanged();
    if (generation != sessionGeneration)
        return;
    initialSyncDone = true;
}

void AuthClient::playSound(QSoundEffect &effect)
{
    if (m_myPresenceStatus == QLatin1String("away"))
        return;
    if (soundObserver)
        soundObserver(effect.source());
    effect.play();
}

void AuthClient::fetchLatestMessagePreviewAndNotify(const QString &username,
                                                    const QString &displayName)
{
    const qint64 userId = idForUsername(username);
    apiCall("GET", QStringLiteral("messages_get.php?userId=%1&limit=1").arg(userId), QJsonObject(),
            true, [this, username, displayName, userId](bool ok, int, const QJsonObject &body) {
                QString preview = tr("New message");
                const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
                if (replySucceeded(ok, body) && !messages.isEmpty()) {
                    const QJsonObject message = messages.last().toObject();
                    const QJsonValue typeValue = message.value(QLatin1String("type"));
                    const QString type =
                            typeValue.isString() ? typeValue.toString() : QStringLiteral("text");
                    const QByteArray secret = sharedSecretWith(username);
                    bool opened = false;
                    QByteArray plain;
                    if (!secret.isEmpty()) {
                        const QByteArray ciphertext =
                                base64Member(message, QLatin1String("ciphertext"));
                        const QByteArray nonce = base64Member(message, QLatin1String("nonce"));
                        plain = KavloCrypto::open(ciphertext, nonce, secret, &opened);
                    }
                    // Media stays in memory here: the preview needs only to
                    // know that the payload opened, not its file.
                    if (opened) {
                        if (type == QLatin1String("image")) {
                            preview = tr("📷 Photo");
                        } else if (type == QLatin1String("voice")) {
                            preview = tr("🎤 Voice message");
                        } else if (type == QLatin1String("video")) {
                            preview = tr("🎥 Video");
                        } else {
                            const QString text = QString::fromUtf8(plain);
                            if (!text.isEmpty()) {
                                preview = text.size() > kPreviewMaxUnits
                                                  ? text.left(kPreviewMaxUnits) + QChar(0x2026)
                                                  : text;
                            }
                        }
                    }
                }
                notifyNewMessage(displayName, preview, username, userId);
            });
}

void AuthClient::notifyNewMessage(const QString &title, const QString &body,
                                  const QString &username, qint64 userId)
{
    // Desktop systems show no system notification; the hook is only observed.
    if (notificationObserver)
        notificationObserver(title, body, username, userId);
}
