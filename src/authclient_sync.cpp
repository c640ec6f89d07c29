#include "authclient.h"
#include "authclient_p.h"

#include "crypto.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <array>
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

// What a reply is compared with and reuses: the lists as they are, and the
// records kept from the previous reply.
struct AuthClient::SyncBasis
{
    QVariantList friends;
    QVariantList pendingRequests;
    SyncRecordCache friendRecords;
    SyncRecordCache requestRecords;
    SyncRecordCache personRecords;
    SyncRecordCache groupRecords;
};

struct AuthClient::SyncPlan
{
    struct Friend
    {
        QVariant entry;
        qint64 id = 0;
        QString username;
        QString status;
        QString displayName;
        int unread = 0;
        bool wasListed = false;
        bool statusChanged = false;
        bool changed = false;
    };
    struct Request
    {
        QVariant entry;
        QString username;
        QString displayName;
        bool known = false;
    };
    struct Group
    {
        QVariant entry;
        qint64 id = 0;
        QVariantMap listEntry; // what the conversation list shows
        bool changed = false;
    };

    // The basis the comparisons were made with.
    QVariantList friendsBefore;
    QVariantList pendingBefore;
    QJsonObject body;
    QJsonObject me;
    QHash<qint64, int> unread;
    QList<Friend> friends;
    QList<Request> incoming;
    QVariantList outgoing;
    QVariantList blocked;
    QList<Group> groups;
    bool friendOrderChanged = false;
    bool groupOrderChanged = false;
    SyncRecordCache friendRecords;
    SyncRecordCache requestRecords;
    SyncRecordCache personRecords;
    SyncRecordCache groupRecords;
};

void AuthClient::clearSyncRecords()
{
    friendRecords.clear();
    requestRecords.clear();
    personRecords.clear();
    groupRecords.clear();
    // The lists were emptied or start anew: the next look at them is whole.
    syncListsResetAt = ++m_syncRevision;
    friendChangedAt.clear();
    groupChangedAt.clear();
    groupListEntries.clear();
    groupOrder.clear();
    friendIndexByUsername.clear();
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
    // Only replies of the current session get here: a new session generation
    // drops the others and releases syncInFlight itself.
    apiCallForText("GET", QStringLiteral("sync.php"), QByteArray(), true,
                   [this, themeSettled, themeSavesAtSend, serial,
                    generation = sessionGeneration](bool ok, int, QByteArray text) {
                       handleSyncReplyText(ok, std::move(text), themeSettled, themeSavesAtSend,
                                           serial, generation);
                   });
}

void AuthClient::deliverSyncReplyForTesting(const QByteArray &text)
{
    handleSyncReplyText(true, text, themeSavesAnswered == themeSavesPosted, themeSavesPosted,
                        syncSerialSent, sessionGeneration);
}

AuthClient::SyncBasis AuthClient::currentSyncBasis()
{
    // Records never outlive a session.
    if (syncRecordsGeneration != sessionGeneration) {
        clearSyncRecords();
        syncRecordsGeneration = sessionGeneration;
    }
    return SyncBasis{m_friends,      m_pendingRequests, friendRecords,
                     requestRecords, personRecords,     groupRecords};
}

void AuthClient::handleSyncReplyText(bool ok, QByteArray text, bool themeSettled,
                                     quint64 themeSavesAtSend, quint64 serial, quint64 generation)
{
    if (!ok) {
        finishSyncReply(nullptr, themeSettled, themeSavesAtSend, serial);
        return;
    }
    // The reply is parsed and compared on the sync worker; syncInFlight stays
    // set until it is applied, so no second reply is planned meanwhile.
    syncWorker.start([this, text = std::move(text), basis = currentSyncBasis(), themeSettled,
                      themeSavesAtSend, serial, generation]() mutable {
        const QJsonObject body = QJsonDocument::fromJson(text).object();
        text = QByteArray();
        std::shared_ptr<SyncPlan> plan;
        if (replySucceeded(true, body))
            plan = planSyncReply(body, basis);
        basis = SyncBasis();
        QMetaObject::invokeMethod(
                this,
                [this, plan = std::move(plan), themeSettled, themeSavesAtSend, serial,
                 generation]() mutable {
                    // A reply of an ended session changes nothing; the new
                    // session has released syncInFlight already.
                    if (isCurrentSession(generation))
                        finishSyncReply(plan, themeSettled, themeSavesAtSend, serial);
                    // The plan holds the parsed reply and the lists it
                    // replaced: released on the worker too.
                    syncWorker.start([plan = std::move(plan)]() {});
                },
                Qt::QueuedConnection);
    });
}

void AuthClient::finishSyncReply(const std::shared_ptr<SyncPlan> &plan, bool themeSettled,
                                 quint64 themeSavesAtSend, quint64 serial)
{
    const quint64 generation = sessionGeneration;
    syncInFlight = false;
    if (plan) {
        const bool takeTheme = themeSettled && themeSavesAtSend == themeSavesPosted;
        // Lists changed by other means while the worker compared them (only
        // tests apply replies directly): compare again with what is there.
        if (plan->friendsBefore == m_friends && plan->pendingBefore == m_pendingRequests)
            applySyncPlan(*plan, takeTheme);
        else
            applySyncReply(plan->body, takeTheme);
        if (!isCurrentSession(generation))
            return;
        syncSerialApplied = serial;
    }
    if (syncAgainAfterReply) {
        syncAgainAfterReply = false;
        pollSync();
    }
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
    applySyncPlan(*planSyncReply(body, currentSyncBasis()), takeTheme);
}

// Runs on the sync worker (or, for a reply applied at once, on the caller's
// thread): reads only the reply and the basis, never the session object.
std::shared_ptr<AuthClient::SyncPlan> AuthClient::planSyncReply(const QJsonObject &body,
                                                                const SyncBasis &basis)
{
    auto plan = std::make_shared<SyncPlan>();
    plan->friendsBefore = basis.friends;
    plan->pendingBefore = basis.pendingRequests;
    plan->body = body;
    plan->me = body.value(QLatin1String("me")).toObject();

    {
        const QJsonArray array = body.value(QLatin1String("unread")).toArray();
        plan->unread.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject o = value.toObject();
            plan->unread.insert(readId(o.value(QLatin1String("otherUserId"))),
                                o.value(QLatin1String("unread")).toInt(0));
        }
    }

    QHash<qint64, QString> knownFriendStatus;
    QList<qint64> friendIdsBefore;
    knownFriendStatus.reserve(basis.friends.size());
    friendIdsBefore.reserve(basis.friends.size());
    for (const QVariant &entry : basis.friends) {
        const QVariantMap m = entry.toMap();
        const qint64 id = readId(m.value(kId));
        knownFriendStatus.insert(id, m.value(kStatus).toString());
        friendIdsBefore.append(id);
    }
    QSet<qint64> knownRequestIds;
    knownRequestIds.reserve(basis.pendingRequests.size());
    for (const QVariant &entry : basis.pendingRequests)
        knownRequestIds.insert(readId(entry.toMap().value(kId)));

    // Records of this reply are collected anew, so ids that dropped out are
    // forgotten.
    const SyncRecordCache &previousFriends = basis.friendRecords;
    const SyncRecordCache &previousRequestRecords = basis.requestRecords;
    const SyncRecordCache &previousPeople = basis.personRecords;
    const SyncRecordCache &previousGroups = basis.groupRecords;

    {
        const QJsonArray array = body.value(QLatin1String("friends")).toArray();
        plan->friends.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject f = value.toObject();
            SyncPlan::Friend step;
            step.id = readId(f.value(kId));
            step.username = f.value(kUsername).toString();
            step.status = f.value(kStatus).toString();
            step.displayName = f.value(kDisplayName).toString();
            step.unread = plan->unread.value(step.id, 0);
            const int count = step.unread;
            bool built = false;
            step.entry = reuseOrBuild(previousFriends, plan->friendRecords, step.id, f, count,
                                      [&f, count, &built] {
                                          built = true;
                                          QVariantMap entry = friendToMap(f);
                                          entry.insert(QStringLiteral("unreadCount"), count);
                                          return QVariant(entry);
                                      });
            step.changed = built;
            const auto previous = knownFriendStatus.constFind(step.id);
            step.wasListed = previous != knownFriendStatus.constEnd();
            step.statusChanged = step.wasListed && previous.value() != step.status;
            plan->friends.append(step);
        }
        plan->friendOrderChanged = plan->friends.size() != friendIdsBefore.size();
        for (qsizetype i = 0; !plan->friendOrderChanged && i < plan->friends.size(); ++i)
            plan->friendOrderChanged = plan->friends.at(i).id != friendIdsBefore.at(i);
    }

    {
        const QJsonArray array = body.value(QLatin1String("incomingRequests")).toArray();
        plan->incoming.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject r = value.toObject();
            const qint64 id = readId(r.value(kId));
            SyncPlan::Request step;
            step.entry = reuseOrBuild(previousRequestRecords, plan->requestRecords, id, r, 0,
                                      [&r] { return QVariant(requestToMap(r)); });
            step.known = knownRequestIds.contains(id);
            step.username = r.value(kUsername).toString();
            step.displayName = r.value(kDisplayName).toString();
            plan->incoming.append(step);
        }
    }

    {
        const QJsonArray array = body.value(QLatin1String("outgoingRequests")).toArray();
        plan->outgoing.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject r = value.toObject();
            plan->outgoing.append(reuseOrBuild(previousRequestRecords, plan->requestRecords,
                                               readId(r.value(kId)), r, 1,
                                               [&r] { return QVariant(requestToMap(r)); }));
        }
    }

    {
        const QJsonArray array = body.value(QLatin1String("blockedUsers")).toArray();
        plan->blocked.reserve(array.size());
        for (const QJsonValue &value : array)
            plan->blocked.append(userEntryFromJson(value.toObject()));
    }

    {
        const QJsonArray array = body.value(QLatin1String("groupChats")).toArray();
        plan->groups.reserve(array.size());
        for (const QJsonValue &value : array) {
            const QJsonObject g = value.toObject();
            SyncPlan::Group step;
            step.id = g.value(kId).toInt(0);
            bool built = false;
            step.entry = reuseOrBuild(previousGroups, plan->groupRecords, step.id, g, 0, [&] {
                built = true;
                return QVariant(groupToMap(g, previousPeople, plan->personRecords));
            });
            step.changed = built;
            if (built) {
                const QVariantMap chat = step.entry.toMap();
                step.listEntry = QVariantMap{
                        {kId, chat.value(kId)},
                        {QStringLiteral("name"), chat.value(QStringLiteral("name"))},
                        {QStringLiteral("lastMessageAt"),
                         chat.value(QStringLiteral("lastMessageAt"))},
                        {QStringLiteral("unread"), chat.value(QStringLiteral("unread"))},
                        {QStringLiteral("memberCount"),
                         int(chat.value(QStringLiteral("members")).toList().size())}};
            }
            plan->groups.append(step);
        }
    }
    return plan;
}

void AuthClient::applySyncPlan(const SyncPlan &plan, bool takeTheme)
{
    // Receivers of the signals below run synchronously; if one of them ends
    // the session (logout), the rest of this reply is not applied.
    const quint64 generation = sessionGeneration;

    applyProfileFields(plan.me, takeTheme);
    if (generation != sessionGeneration)
        return;

    // The previous reply's records hold its parsed JSON: they are released
    // on the sync worker, not here.
    syncWorker.start([old = std::array<SyncRecordCache, 4>{
                              std::exchange(friendRecords, plan.friendRecords),
                              std::exchange(requestRecords, plan.requestRecords),
                              std::exchange(personRecords, plan.personRecords),
                              std::exchange(groupRecords, plan.groupRecords)}]() {});

    m_friends.clear();
    usernameToId.clear();
    m_friends.reserve(plan.friends.size());
    usernameToId.reserve(plan.friends.size());
    for (const SyncPlan::Friend &step : plan.friends) {
        m_friends.append(step.entry);
        usernameToId.insert(step.username, step.id);

        if (!step.wasListed) {
            if (initialSyncDone)
                playSound(Sound::FriendAdded);
            emit friendAdded(step.username);
        } else if (step.statusChanged) {
            emit presenceChanged(step.username, step.status);
        }
        if (generation != sessionGeneration)
            return;

        if (step.wasListed && step.unread > previousUnreadCounts.value(step.id, 0)
            && step.username != polledChatUsername) {
            playSound(Sound::Message);
            if (!applicationIsActive())
                fetchLatestMessagePreviewAndNotify(step.username, step.displayName);
        }
    }
    previousUnreadCounts = plan.unread;

    m_pendingRequests.clear();
    m_pendingRequests.reserve(plan.incoming.size());
    for (const SyncPlan::Request &step : plan.incoming) {
        m_pendingRequests.append(step.entry);
        if (!step.known) {
            if (initialSyncDone)
                playSound(Sound::FriendRequest);
            emit friendRequestIncoming(step.username, step.displayName);
            if (generation != sessionGeneration)
                return;
        }
    }

    m_outgoingRequests = plan.outgoing;
    m_blockedUsers = plan.blocked;

    m_groupChats.clear();
    m_groupChats.reserve(plan.groups.size());
    for (const SyncPlan::Group &step : plan.groups)
        m_groupChats.append(step.entry);

    // What the conversation list asks for: the records that changed and
    // whether the order did.
    const int revision = ++m_syncRevision;
    if (plan.friendOrderChanged) {
        friendOrderAt = revision;
        QHash<qint64, int> kept;
        kept.reserve(plan.friends.size());
        for (const SyncPlan::Friend &step : plan.friends)
            kept.insert(step.id, friendChangedAt.value(step.id, revision));
        friendChangedAt = kept;
    }
    friendIndexByUsername.clear();
    friendIndexByUsername.reserve(plan.friends.size());
    for (qsizetype i = 0; i < plan.friends.size(); ++i) {
        const SyncPlan::Friend &step = plan.friends.at(i);
        if (step.changed || !friendChangedAt.contains(step.id))
            friendChangedAt.insert(step.id, revision);
        if (!friendIndexByUsername.contains(step.username)) // the first of a name wins
            friendIndexByUsername.insert(step.username, i);
    }
    bool groupOrderChanged = plan.groups.size() != groupListEntries.size();
    QHash<qint64, QVariantMap> listEntries;
    listEntries.reserve(plan.groups.size());
    for (const SyncPlan::Group &step : plan.groups) {
        const auto before = groupListEntries.constFind(step.id);
        if (before == groupListEntries.constEnd()) {
            groupOrderChanged = true;
            listEntries.insert(step.id, step.listEntry);
            groupChangedAt.insert(step.id, revision);
        } else if (step.changed) {
            listEntries.insert(step.id, step.listEntry);
            if (step.listEntry != *before)
                groupChangedAt.insert(step.id, revision);
        } else {
            listEntries.insert(step.id, *before);
        }
    }
    QList<qint64> order;
    order.reserve(plan.groups.size());
    for (const SyncPlan::Group &step : plan.groups)
        order.append(step.id);
    groupOrderChanged = groupOrderChanged || order != groupOrder;
    groupListEntries = listEntries;
    if (groupOrderChanged) {
        groupOrderAt = revision;
        groupOrder = order;
        for (auto it = groupChangedAt.begin(); it != groupChangedAt.end();) {
            if (!groupListEntries.contains(it.key()))
                it = groupChangedAt.erase(it);
            else
                ++it;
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

QVariantMap AuthClient::conversationChanges(int sinceRevision) const
{
    const bool full = sinceRevision <= 0 || sinceRevision < syncListsResetAt
                      || sinceRevision > m_syncRevision;
    QVariantMap changes;
    changes.insert(QStringLiteral("revision"), m_syncRevision);
    changes.insert(QStringLiteral("full"), full);
    QVariantList friends;
    QVariantList friendIds;
    const bool withFriendIds = full || friendOrderAt > sinceRevision;
    for (const QVariant &entry : m_friends) {
        const qint64 id = readId(entry.toMap().value(kId));
        if (full || friendChangedAt.value(id, m_syncRevision) > sinceRevision)
            friends.append(entry);
        if (withFriendIds)
            friendIds.append(entry.toMap().value(kId));
    }
    changes.insert(QStringLiteral("friends"), friends);
    if (withFriendIds)
        changes.insert(QStringLiteral("friendIds"), friendIds);
    QVariantList groups;
    for (const qint64 id : groupOrder) {
        if (full || groupChangedAt.value(id, m_syncRevision) > sinceRevision)
            groups.append(groupListEntries.value(id));
    }
    changes.insert(QStringLiteral("groups"), groups);
    if (full || groupOrderAt > sinceRevision) {
        QVariantList groupIds;
        groupIds.reserve(groupOrder.size());
        for (const qint64 id : groupOrder)
            groupIds.append(int(id));
        changes.insert(QStringLiteral("groupIds"), groupIds);
    }
    return changes;
}

QVariant AuthClient::friendByUsername(const QString &username) const
{
    const auto found = friendIndexByUsername.constFind(username);
    if (found != friendIndexByUsername.constEnd() && *found < m_friends.size()
        && m_friends.at(*found).toMap().value(kUsername).toString() == username)
        return m_friends.at(*found);
    // The index is of the previous reply while a reply is being applied.
    for (const QVariant &entry : m_friends) {
        if (entry.toMap().value(kUsername).toString() == username)
            return entry;
    }
    return QVariant::fromValue(nullptr);
}

QVariant AuthClient::groupChatById(int groupId) const
{
    for (const QVariant &entry : m_groupChats) {
        if (entry.toMap().value(kId).toInt() == groupId)
            return entry;
    }
    return QVariant::fromValue(nullptr);
}

void AuthClient::playSound(Sound sound)
{
    if (m_myPresenceStatus == QLatin1String("away"))
        return;
    loadSounds();
    QSoundEffect &effect = *sounds[size_t(sound)];
    if (soundObserver)
        soundObserver(effect.source());
    effect.play();
}

void AuthClient::fetchLatestMessagePreviewAndNotify(const QString &username,
                                                    const QString &displayName)
{
    const qint64 userId = idForUsername(username);
    apiCallForText("GET", QStringLiteral("messages_get.php?userId=%1&limit=1").arg(userId), {},
                   true, [this, username, displayName, userId](bool ok, int, QByteArray text) {
                       // The newest message may be a 40 MiB video: its reply is
                       // parsed and its payload opened on the worker.
                       runInBackground(
                               [ok, text = std::move(text), secret = sharedSecretWith(username)] {
                                   return latestMessagePreview(ok, text, secret);
                               },
                               [this, username, displayName, userId](QString preview) {
                                   notifyNewMessage(displayName, preview, username, userId);
                               });
                   });
}

QString AuthClient::latestMessagePreview(bool ok, const QByteArray &text, const QByteArray &secret)
{
    QString preview = tr("New message");
    const QJsonObject body = QJsonDocument::fromJson(text).object();
    const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
    if (!replySucceeded(ok, body) || messages.isEmpty())
        return preview;
    const QJsonObject message = messages.last().toObject();
    const QJsonValue typeValue = message.value(QLatin1String("type"));
    const QString type = typeValue.isString() ? typeValue.toString() : QStringLiteral("text");
    bool opened = false;
    QByteArray plain;
    if (!secret.isEmpty()) {
        const QByteArray ciphertext = base64Member(message, QLatin1String("ciphertext"));
        const QByteArray nonce = base64Member(message, QLatin1String("nonce"));
        plain = KavloCrypto::open(ciphertext, nonce, secret, &opened);
    }
    // Media stays in memory here: the preview needs only to know that the
    // payload opened, not its file.
    if (!opened)
        return preview;
    if (type == QLatin1String("image"))
        return tr("📷 Photo");
    if (type == QLatin1String("voice"))
        return tr("🎤 Voice message");
    if (type == QLatin1String("video"))
        return tr("🎥 Video");
    const QString content = QString::fromUtf8(plain);
    if (!content.isEmpty())
        preview = content.size() > kPreviewMaxUnits ? content.left(kPreviewMaxUnits) + QChar(0x2026)
                                                    : content;
    return preview;
}

void AuthClient::notifyNewMessage(const QString &title, const QString &body,
                                  const QString &username, qint64 userId)
{
    // Desktop systems show no system notification; the hook is only observed.
    if (notificationObserver)
        notificationObserver(title, body, username, userId);
}
