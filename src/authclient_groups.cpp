/*
 * Runs end-to-end encrypted group chats: key handling, membership changes, sending, and loading
 * and polling of messages. A group has one symmetric key per version, delivered to each member as
 * a copy sealed under the secret he shares with the wrapper; opened keys collect in groupKeys.
 * Opening a group shows the cached page, then does a first fetch, then polls from lastMessageId.
 * The state in polledGroup belongs to one opening, marked by its serial, and callbacks compare
 * that serial before they touch it. Signals can lead a receiver to open another group, so the
 * serial is compared again after several of them.
 */
#include "authclient.h"
#include "authclient_p.h"

#include "crypto.h"

#include <QElapsedTimer>
#include <QJsonArray>

using namespace KavloWire;

namespace {

// A sealed copy of a group key in its wire form.
QJsonObject wrappedCopy(const QByteArray &groupKey, const QByteArray &pairSecret)
{
    // The nonce made here has to travel with the ciphertext: groupKeyFor() needs both to open the
    // copy again. Whom the copy is for is not part of it; each caller adds a user name or a user
    // id.
    const KavloCrypto::Sealed sealed = KavloCrypto::seal(groupKey, pairSecret);
    QJsonObject copy;
    copy.insert(QLatin1String("encryptedGroupKey"),
                QString::fromLatin1(sealed.ciphertext.toBase64()));
    copy.insert(QLatin1String("groupKeyNonce"), QString::fromLatin1(sealed.nonce.toBase64()));
    return copy;
}

// A missing key gives an empty array, and fromBase64() skips characters it doesn't know instead of
// failing. Damaged text can therefore come back as bytes of the wrong length, which is why callers
// compare the size with kKeySize before using the result.
QByteArray publicKeyOf(const QVariantMap &person)
{
    return QByteArray::fromBase64(person.value(kPublicKey).toString().toLatin1());
}

} // namespace

// --- keys and lookups ------------------------------------------------------------

bool AuthClient::findGroupChat(int groupId, QVariantMap *entry) const
{
    for (const QVariant &value : m_groupChats) {
        const QVariantMap group = value.toMap();
        if (group.value(kId).toInt() == groupId) {
            // `entry` may be null when just the existence matters. On a miss it is left as it was,
            // so callers that ignore the result pass a fresh, empty map.
            if (entry)
                *entry = group;
            return true;
        }
    }
    return false;
}

// Returns 0 for a group that isn't in m_groupChats or whose record has no version. Real versions
// start at 1 (see createGroupChat), so addGroupChatMember() can take 0 as "not known yet".
int AuthClient::currentGroupKeyVersion(int groupId) const
{
    QVariantMap group;
    if (!findGroupChat(groupId, &group))
        return 0;
    return group.value(QStringLiteral("currentKeyVersion")).toInt();
}

// Returns the group's key of one version, from groupKeys if it was opened before, otherwise by
// opening this user's wrapped copy from the group record. An empty result means the key can't be
// had now. Failures are not remembered, so a later call succeeds once a sync has brought the
// missing copy or person.
QByteArray AuthClient::groupKeyFor(int groupId, int version)
{
    // constFind() instead of operator[]: asking for an unknown group must not leave an empty entry
    // behind in groupKeys.
    const auto cachedGroup = groupKeys.constFind(groupId);
    if (cachedGroup != groupKeys.constEnd()) {
        const auto cachedKey = cachedGroup->constFind(version);
        if (cachedKey != cachedGroup->constEnd())
            return *cachedKey;
    }
    // Checked after the lookup above, because a key that is already open needs no private key any
    // more.
    if (!hasUsableOwnKey())
        return {};
    QVariantMap group;
    if (!findGroupChat(groupId, &group))
        return {};

    QVariantMap copy;
    bool haveCopy = false;
    // The record lists this user's own copies, one element per key version. Without a copy of the
    // wanted version there is nothing to open, even if other versions are present.
    const QVariantList myKeys = group.value(QStringLiteral("myKeys")).toList();
    for (const QVariant &value : myKeys) {
        const QVariantMap candidate = value.toMap();
        if (candidate.value(QStringLiteral("version")).toInt() == version) {
            copy = candidate;
            haveCopy = true;
            break;
        }
    }
    if (!haveCopy)
        return {};

    // The wrapper is looked up among the people the group refers to: he may
    // have left the group since he wrapped this copy.
    const qint64 wrapperId = copy.value(QStringLiteral("wrappedByUserId")).toLongLong();
    QByteArray wrapperKey;
    bool haveWrapper = false;
    const QVariantList people = group.value(kPeople).toList();
    for (const QVariant &value : people) {
        const QVariantMap person = value.toMap();
        if (person.value(kId).toLongLong() == wrapperId) {
            wrapperKey = publicKeyOf(person);
            haveWrapper = true;
            break;
        }
    }
    // A wrapper who isn't listed, or whose public key is missing or of the wrong length, ends the
    // attempt before any key agreement is tried.
    if (!haveWrapper || wrapperKey.size() != KavloCrypto::kKeySize)
        return {};

    bool agreed = false;
    // Both sides reach the same secret: the wrapper sealed with his private key and our public
    // one, and here our private key meets his public one. Looking up the wrong wrapper would give
    // another secret, and open() would then fail.
    const QByteArray secret = KavloCrypto::deriveSharedSecret(myPrivateKey, wrapperKey, &agreed);
    if (!agreed)
        return {};
    const QByteArray ciphertext = QByteArray::fromBase64(
            copy.value(QStringLiteral("encryptedGroupKey")).toString().toLatin1());
    const QByteArray nonce = QByteArray::fromBase64(
            copy.value(QStringLiteral("groupKeyNonce")).toString().toLatin1());
    bool opened = false;
    const QByteArray key = KavloCrypto::open(ciphertext, nonce, secret, &opened);
    // Anything but a 32-byte key is not a group key: using it would seal
    // messages that no other member can open.
    if (!opened || key.size() != KavloCrypto::kKeySize)
        return {};
    // Stored after the checks on opening and length, so whatever later calls find in groupKeys
    // from here can be used for sealing without checking again.
    groupKeys[groupId].insert(version, key);
    return key;
}

// An unknown group leaves the map empty, and the lookup then answers "Unknown" with no avatar.
// Messages and reactions can thus be shown before the group's record has arrived.
void AuthClient::resolveGroupPerson(int groupId, qint64 userId, QString *displayName,
                                    QString *avatarUrl) const
{
    QVariantMap group;
    findGroupChat(groupId, &group);
    resolvePersonInGroup(group, userId, displayName, avatarUrl);
}

// Fills in the fallback values first and overwrites them on a match, so the outputs are set on
// each way out. Either pointer may be null if the caller doesn't want that value.
void AuthClient::resolvePersonInGroup(const QVariantMap &group, qint64 userId, QString *displayName,
                                      QString *avatarUrl)
{
    if (displayName)
        *displayName = tr("Unknown");
    if (avatarUrl)
        avatarUrl->clear();
    if (group.isEmpty())
        return;
    // Current members come first, and their entry wins if a person is in both lists. The second
    // list still gives a name to the messages of someone who has left.
    for (const QString &listName : {kMembers, kPeople}) {
        const QVariantList list = group.value(listName).toList();
        for (const QVariant &value : list) {
            const QVariantMap person = value.toMap();
            if (person.value(kId).toLongLong() != userId)
                continue;
            if (displayName)
                *displayName = person.value(kDisplayName).toString();
            if (avatarUrl)
                *avatarUrl = person.value(kAvatarUrl).toString();
            return;
        }
    }
}

// Compares the name exactly, case included, and knows friends only. Someone who isn't a friend
// gives an empty key, which callers catch with the same size check as a damaged one.
QByteArray AuthClient::friendPublicKey(const QString &username) const
{
    for (const QVariant &value : m_friends) {
        const QVariantMap friendEntry = value.toMap();
        if (friendEntry.value(QStringLiteral("username")).toString() == username)
            return publicKeyOf(friendEntry);
    }
    return {};
}

// --- management --------------------------------------------------------------------

void AuthClient::createGroupChat(const QString &name, const QStringList &memberUsernames)
{
    // Both halves of the key pair are needed: the private one for each member's secret, the public
    // one as well for the copy this user makes for himself.
    if (myPrivateKey.size() != KavloCrypto::kKeySize
        || myPublicKey.size() != KavloCrypto::kKeySize) {
        emit groupChatCreateFailed(tr("Your encryption keys aren't ready yet."));
        return;
    }
    if (memberUsernames.isEmpty()) {
        emit groupChatCreateFailed(tr("Pick at least one friend to add."));
        return;
    }

    // One random key serves the whole group; just its sealed copies differ. With two friends
    // picked, the request carries three copies of this key: one for each friend and one for the
    // creator.
    const QByteArray groupKey = KavloCrypto::randomBytes(KavloCrypto::kKeySize);
    bool agreed = false;
    // A secret agreed with oneself, so the creator's copy has the same form as the others.
    // groupKeyFor() can later open it with the creator listed as its wrapper, without a special
    // case.
    const QByteArray ownSecret =
            KavloCrypto::deriveSharedSecret(myPrivateKey, myPublicKey, &agreed);
    if (!agreed) {
        emit groupChatCreateFailed(tr("Couldn't set up group encryption."));
        return;
    }
    QJsonArray keys;
    {
        QJsonObject own = wrappedCopy(groupKey, ownSecret);
        own.insert(QLatin1String("username"), m_myUsername);
        keys.append(own);
    }
    for (const QString &username : memberUsernames) {
        const QByteArray theirKey = friendPublicKey(username);
        // One friend without a usable key stops the whole creation. Nothing has been sent at this
        // point, so no group comes about with a member who couldn't read it.
        if (theirKey.size() != KavloCrypto::kKeySize) {
            emit groupChatCreateFailed(tr("Don't have %1's key yet.").arg(username));
            return;
        }
        const QByteArray secret = KavloCrypto::deriveSharedSecret(myPrivateKey, theirKey, &agreed);
        if (!agreed) {
            emit groupChatCreateFailed(tr("Couldn't set up group encryption."));
            return;
        }
        QJsonObject copy = wrappedCopy(groupKey, secret);
        copy.insert(QLatin1String("username"), username);
        keys.append(copy);
    }

    QJsonObject body;
    body.insert(QLatin1String("name"), name);
    body.insert(QLatin1String("keys"), keys);
    // Remembered to tell in the reply whether the session is still the one that sent the request;
    // the sync at the end is left out if it isn't.
    const quint64 generation = sessionGeneration;
    apiCall("POST", QStringLiteral("groups_chat_create.php"), body, true,
            [this, generation, groupKey](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit groupChatCreateFailed(
                            replyErrorText(reply, tr("Couldn't create the group.")));
                    return;
                }
                const int groupId = reply.value(QLatin1String("id")).toInt(0);
                // A new group's first key has version 1, the same number messageKeyVersion()
                // assumes for a message that names none. Stored before the signal, it is in place
                // for receivers, and the creator's own wrapped copy needn't be opened for it.
                groupKeys[groupId].insert(1, groupKey);
                emit groupChatCreated(groupId, reply.value(QLatin1String("name")).toString());
                if (generation == sessionGeneration)
                    pollSync();
            });
}

// Seals the group's current key for one more friend. Earlier versions are not handed over: in a
// group at version 3 the request holds a copy of key 3 and none of keys 1 and 2.
void AuthClient::addGroupChatMember(int groupId, const QString &username)
{
    const int version = currentGroupKeyVersion(groupId);
    if (version == 0) {
        emit groupChatError(tr("Don't have this group's info yet."));
        return;
    }
    // Adding someone takes a key this client can open itself. Until its own copy and the wrapper's
    // public key have arrived, the request is turned down here.
    const QByteArray groupKey = groupKeyFor(groupId, version);
    if (groupKey.isEmpty()) {
        emit groupChatError(tr("Don't have this group's key yet."));
        return;
    }
    const QByteArray theirKey = friendPublicKey(username);
    // As in createGroupChat(), the newcomer's public key comes from the friend list, so a person
    // who isn't a friend can't be added from here.
    if (theirKey.size() != KavloCrypto::kKeySize) {
        emit groupChatError(tr("Don't have %1's key yet.").arg(username));
        return;
    }
    bool agreed = false;
    const QByteArray secret = KavloCrypto::deriveSharedSecret(myPrivateKey, theirKey, &agreed);
    if (!agreed) {
        emit groupChatError(tr("Couldn't add that member."));
        return;
    }

    QJsonObject body = wrappedCopy(groupKey, secret);
    body.insert(QLatin1String("groupId"), groupId);
    body.insert(QLatin1String("username"), username);
    const quint64 generation = sessionGeneration;
    apiCall("POST", QStringLiteral("groups_chat_add_member.php"), body, true,
            [this, generation, groupId](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit groupChatError(replyErrorText(reply, tr("Couldn't add that member.")));
                    return;
                }
                emit groupMemberAdded(groupId);
                if (generation == sessionGeneration)
                    pollSync();
            });
}

// Works in two requests: the group's current member list is fetched first, then
// rotateGroupKeyAndRemove() builds on it. The rotation needs each remaining member's public key
// and the latest key version, and the synced record could lag behind on either.
void AuthClient::removeGroupChatMember(int groupId, qint64 userId)
{
    if (!hasUsableOwnKey()) {
        emit groupChatError(tr("Your encryption keys aren't ready yet."));
        return;
    }
    apiCall("GET", QStringLiteral("groups_chat_get.php?groupId=%1").arg(groupId), {}, true,
            [this, groupId, userId](bool ok, int, const QJsonObject &reply) {
                // The service's own text is not shown: the removal itself
                // has not been tried yet.
                if (!replySucceeded(ok, reply)) {
                    emit groupChatError(tr("Couldn't refresh the group's member list."));
                    return;
                }
                rotateGroupKeyAndRemove(groupId, userId, reply);
            });
}

// Makes a new group key, seals it for everyone in `memberList` but the removed user, and sends the
// copies along with the removal. The removed user may still hold the old keys, but he gets no copy
// of the one that later messages are sealed with.
void AuthClient::rotateGroupKeyAndRemove(int groupId, qint64 userId, const QJsonObject &memberList)
{
    const QByteArray newKey = KavloCrypto::randomBytes(KavloCrypto::kKeySize);
    // The version after the one the fetched list names: a group at 3 gets its new key as 4. The
    // number is kept for this client's groupKeys; the request itself carries the copies without
    // it.
    const int newVersion = memberList.value(QLatin1String("currentKeyVersion")).toInt(0) + 1;

    QJsonArray rotatedKeys;
    const QJsonArray members = memberList.value(kMembers).toArray();
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        const qint64 memberId = readId(member.value(kId));
        // When a user leaves, this skips his own entry, so he makes a key for the others that he
        // doesn't keep himself.
        if (memberId == userId)
            continue;
        const QByteArray theirKey =
                QByteArray::fromBase64(member.value(kPublicKey).toString().toLatin1());
        // All or nothing: a remaining member left without a copy couldn't read what follows. The
        // return comes before the request is sent, so the group keeps its members and its present
        // key.
        if (theirKey.size() != KavloCrypto::kKeySize) {
            emit groupChatError(tr("Couldn't rotate the group key for all members."));
            return;
        }
        bool agreed = false;
        const QByteArray secret = KavloCrypto::deriveSharedSecret(myPrivateKey, theirKey, &agreed);
        if (!agreed) {
            emit groupChatError(tr("Couldn't rotate the group key."));
            return;
        }
        QJsonObject copy = wrappedCopy(newKey, secret);
        // Copies are matched to members by id here, since the fetched list provides ids;
        // createGroupChat() names its copies by user name instead.
        copy.insert(QLatin1String("userId"), memberId);
        rotatedKeys.append(copy);
    }

    QJsonObject body;
    body.insert(QLatin1String("groupId"), groupId);
    body.insert(QLatin1String("userId"), userId);
    body.insert(QLatin1String("rotatedKeys"), rotatedKeys);
    const quint64 generation = sessionGeneration;
    apiCall("POST", QStringLiteral("groups_chat_remove_member.php"), body, true,
            [this, generation, groupId, userId, newKey, newVersion](bool ok, int,
                                                                    const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit groupChatError(replyErrorText(reply, tr("Couldn't remove that member.")));
                    return;
                }
                if (userId == myUserId) {
                    // Left the group: its history goes, its earlier keys stay.
                    if (polledGroupId == groupId)
                        stopGroupMessagePolling();
                    // If this group was being polled, it was stopped just above. That moved the
                    // serial on, so a late reply is dropped and can't put messages back into the
                    // cleared history.
                    clearCachedMessages(groupConversationKey(groupId));
                } else {
                    // The key was made on this client, so it is kept directly instead of being
                    // opened from a wrapped copy. It goes in after the service has accepted the
                    // removal; a refused rotation leaves no key behind that others don't have.
                    groupKeys[groupId].insert(newVersion, newKey);
                }
                emit groupMemberRemoved(groupId, userId);
                if (generation == sessionGeneration)
                    pollSync();
            });
}

// Leaving is removing oneself, with the same key rotation. If members 5, 7 and 9 are listed and 7
// leaves, his client seals the new key for 5 and 9.
void AuthClient::leaveGroupChat(int groupId) { removeGroupChatMember(groupId, myUserId); }

// Success has no signal of its own: it asks for a sync, while a refusal is reported through
// groupChatError.
void AuthClient::transferGroupAdmin(int groupId, qint64 userId)
{
    QJsonObject body;
    body.insert(QLatin1String("groupId"), groupId);
    body.insert(QLatin1String("userId"), userId);
    apiCall("POST", QStringLiteral("groups_chat_transfer_admin.php"), body, true,
            [this](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit groupChatError(replyErrorText(reply, tr("Couldn't make them the admin.")));
                    return;
                }
                pollSync();
            });
}

void AuthClient::renameGroupChat(int groupId, const QString &name)
{
    QJsonObject body;
    body.insert(QLatin1String("groupId"), groupId);
    body.insert(QLatin1String("name"), name);
    const quint64 generation = sessionGeneration;
    apiCall("POST", QStringLiteral("groups_chat_rename.php"), body, true,
            [this, generation, groupId, name](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit groupChatError(replyErrorText(reply, tr("Couldn't rename the group.")));
                    return;
                }
                // Carries the name as it was sent, not one read from the reply.
                emit groupChatRenamed(groupId, name);
                if (generation == sessionGeneration)
                    pollSync();
            });
}

void AuthClient::deleteGroupChat(int groupId)
{
    QJsonObject body;
    body.insert(QLatin1String("groupId"), groupId);
    const quint64 generation = sessionGeneration;
    apiCall("POST", QStringLiteral("groups_chat_delete.php"), body, true,
            [this, generation, groupId](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit groupChatError(replyErrorText(reply, tr("Couldn't delete the group.")));
                    return;
                }
                // Unlike leaving a group, deleting it drops its keys too. Polling is stopped
                // before the history is cleared, so that a reply still outstanding can't refill
                // the cache.
                groupKeys.remove(groupId);
                if (polledGroupId == groupId)
                    stopGroupMessagePolling();
                clearCachedMessages(groupConversationKey(groupId));
                emit groupChatDeleted(groupId);
                if (generation == sessionGeneration)
                    pollSync();
            });
}

// --- entries ------------------------------------------------------------------------

int AuthClient::messageKeyVersion(const QJsonObject &message)
{
    // A message without a version, or with one that isn't a number, counts as sealed with version
    // 1, the first key of a group.
    return message.value(QLatin1String("keyVersion")).toInt(1);
}

// For callers with a single key: it becomes a list of one, and the overload below does the work.
QVariantMap AuthClient::buildGroupMessageEntry(int groupId, const QJsonObject &message,
                                               const QByteArray &key, bool *opened) const
{
    return buildGroupMessageEntry(groupId, message, QList<QByteArray>{key}, opened);
}

QVariantMap AuthClient::buildGroupMessageEntry(int groupId, const QJsonObject &message,
                                               const QList<QByteArray> &keys, bool *opened) const
{
    const qint64 id = readId(message.value(kId));
    const qint64 senderId = readId(message.value(kSenderId));
    QVariantMap entry = buildEntryUnderKey(message, keys, QStringLiteral("g%1").arg(id), opened);
    QString name;
    QString avatar;
    // Looked up when the entry is built, so it takes the name the group record holds at that
    // moment. A sender the record doesn't list is shown as "Unknown".
    resolveGroupPerson(groupId, senderId, &name, &avatar);
    entry.insert(QStringLiteral("senderId"), senderId);
    entry.insert(QStringLiteral("senderDisplayName"), name);
    entry.insert(QStringLiteral("senderAvatarUrl"), avatar);
    return entry;
}

// Collects the keys this client can use for the group: those already opened, plus those it can
// open now from its wrapped copies. A copy that doesn't open is left out without an error. The
// result is a QMap because groupKeysToTry() relies on its order by version.
QMap<int, QByteArray> AuthClient::heldGroupKeys(int groupId)
{
    QMap<int, QByteArray> held;
    const QHash<int, QByteArray> opened = groupKeys.value(groupId);
    for (auto it = opened.constBegin(); it != opened.constEnd(); ++it)
        held.insert(it.key(), it.value());
    QVariantMap group;
    // Keys opened earlier are still returned when the group's record is gone, for instance after
    // leaving.
    if (!findGroupChat(groupId, &group))
        return held;
    const QVariantList myKeys = group.value(QStringLiteral("myKeys")).toList();
    for (const QVariant &copy : myKeys) {
        const int version = copy.toMap().value(QStringLiteral("version")).toInt();
        // Spares a lookup for a version that is already in the result.
        if (held.contains(version))
            continue;
        const QByteArray key = groupKeyFor(groupId, version);
        if (!key.isEmpty())
            held.insert(version, key);
    }
    return held;
}

// Puts the key the message names first, then the others from newest to oldest. With versions 1 to
// 4 held, a message of version 2 gives 2, 4, 3, 1; one of version 5 gives 4, 3, 2, 1, since its
// own key isn't held.
QList<QByteArray> AuthClient::groupKeysToTry(const QMap<int, QByteArray> &held, int version)
{
    QList<QByteArray> keys;
    keys.reserve(held.size());
    if (held.contains(version))
        keys.append(held.value(version));
    // Walks the map backwards. constEnd() points past the last element, so the iterator steps back
    // before it is read; with an empty map the loop doesn't run at all.
    for (auto it = held.constEnd(); it != held.constBegin();) {
        --it;
        if (it.key() != version)
            keys.append(it.value());
    }
    return keys;
}

// Takes the parsed snapshot and adds a display name and an avatar to each reaction, which are
// looked up in the group by the reaction's user id.
QVariantList AuthClient::buildGroupReactionsSnapshot(int groupId, const QJsonValue &value) const
{
    QVariantList snapshot = parseReactionsSnapshot(value);
    for (QVariant &element : snapshot) {
        QVariantMap entry = element.toMap();
        QVariantList reactions = entry.value(QStringLiteral("reactions")).toList();
        for (QVariant &reactionValue : reactions) {
            QVariantMap reaction = reactionValue.toMap();
            QString name;
            QString avatar;
            resolveGroupPerson(groupId, reaction.value(QStringLiteral("userId")).toLongLong(),
                               &name, &avatar);
            reaction.insert(kDisplayName, name);
            reaction.insert(kAvatarUrl, avatar);
            reactionValue = reaction;
        }
        // toMap() and toList() return copies, so each changed level has to be put back into the
        // one above: reaction into list, list into entry, entry into snapshot. Leaving one out
        // would lose the names.
        entry.insert(QStringLiteral("reactions"), reactions);
        element = entry;
    }
    return snapshot;
}

// --- sending ------------------------------------------------------------------------

AuthClient::ApiCallback AuthClient::groupSendReply(int groupId, const QString &clientNonce,
                                                   const QString &failureText)
{
    return [this, groupId, clientNonce, failureText](bool ok, int, const QJsonObject &reply) {
        if (replySucceeded(ok, reply)) {
            const qint64 id = readId(reply.value(kId));
            // The nonce goes along with the new id so that a receiver can find the message it
            // already shows and give it the id the service assigned.
            emit ownGroupMessageIdAssigned(groupId, QString::number(id), clientNonce);
        } else {
            emit groupChatError(replyErrorText(reply, failureText));
            emit groupMessageSendFailed(groupId, clientNonce);
        }
    };
}

QString AuthClient::postGroupMessage(int groupId, QByteArray &plaintext, const QByteArray &key,
                                     const QString &type, const QString &mimeType,
                                     bool withDuration, int durationMs, const QString &failureText)
{
    // Returned to the caller and sent with the message; it identifies the message until the
    // service has given it an id.
    const QString clientNonce = generateNonce();
    QJsonObject members = sendMembers(clientNonce, type, mimeType, withDuration, durationMs);
    members.insert(QLatin1String("groupId"), groupId);
    auto send = std::make_shared<OutgoingSend>();
    send->script = QStringLiteral("group_messages_send.php");
    send->body = sealedSendBody(plaintext, key, members);
    // The body is sealed already, so this send needs no worker; media sends are sealed in the
    // background instead.
    send->ready = true;
    send->onReply = groupSendReply(groupId, clientNonce, failureText);
    // Noted before the message is queued: a poll may bring it back at once, and walkGroupPoll()
    // recognises it by this nonce instead of showing it a second time.
    pendingGroupClientNonces.insert(clientNonce);
    playSound(Sound::Sent);
    queueSend(send);
    return clientNonce;
}

QString AuthClient::sendGroupTextMessage(int groupId, const QString &plaintext)
{
    // Messages are sealed with the group's current key. For a group that isn't known the version
    // is 0, no key is found, and the user gets the same error as for a key that is still missing.
    const QByteArray key = groupKeyFor(groupId, currentGroupKeyVersion(groupId));
    if (key.isEmpty()) {
        emit groupChatError(tr("Don't have this group's key yet."));
        return {};
    }
    // A copy of its own, because postGroupMessage() takes the bytes by non-const reference.
    QByteArray bytes = plaintext.toUtf8();
    return postGroupMessage(groupId, bytes, key, {}, {}, false, 0, sendFailureText());
}

// Shared by images, voice and video. Returns the client nonce while the file may still be being
// read, or an empty string if the send was turned down before it began; later failures arrive
// through signals that carry the nonce.
QString AuthClient::sendGroupMedia(int groupId, const QUrl &fileUrl, MediaKind kind, int durationMs)
{
    const QByteArray key = groupKeyFor(groupId, currentGroupKeyVersion(groupId));
    if (key.isEmpty()) {
        emit groupChatError(tr("Don't have this group's key yet."));
        return {};
    }
    QString error;
    // Refused here, the file leaves no trace: no nonce is noted, no sound is played and nothing is
    // queued.
    if (!checkOutgoingMedia(fileUrl, kind, &error)) {
        emit groupChatError(error);
        return {};
    }
    // Read, sealed and encoded on the worker (see sendDirectMedia).
    const QString clientNonce = generateNonce();
    pendingGroupClientNonces.insert(clientNonce);
    playSound(Sound::Sent);
    const QJsonObject addressee{{QLatin1String("groupId"), groupId}};
    const std::shared_ptr<OutgoingSend> send =
            sealMediaInBackground(fileUrl, kind, key, clientNonce, durationMs, addressee);
    send->script = QStringLiteral("group_messages_send.php");
    send->onReply = groupSendReply(groupId, clientNonce, sendFailureText(kind));
    // Gives up the nonce noted above, then reports twice: the text for the user, and the nonce so
    // that the view can mark the right message as failed.
    send->onFailure = [this, groupId, clientNonce](const QString &text) {
        pendingGroupClientNonces.remove(clientNonce);
        emit groupChatError(text);
        emit groupMessageSendFailed(groupId, clientNonce);
    };
    queueSend(send);
    return clientNonce;
}

QString AuthClient::sendGroupImageMessage(int groupId, const QUrl &fileUrl)
{
    // An image has no duration, so 0 is passed; voice and video hand on the length they were
    // given.
    return sendGroupMedia(groupId, fileUrl, MediaKind::Image, 0);
}

QString AuthClient::sendGroupVoiceMessage(int groupId, const QUrl &fileUrl, int durationMs)
{
    return sendGroupMedia(groupId, fileUrl, MediaKind::Voice, durationMs);
}

QString AuthClient::sendGroupVideoMessage(int groupId, const QUrl &fileUrl, int durationMs)
{
    return sendGroupMedia(groupId, fileUrl, MediaKind::Video, durationMs);
}

void AuthClient::reactToGroupMessage(int /*groupId*/, const QString &messageId,
                                     const QString &emoji)
{
    QJsonObject body;
    // The message id alone identifies the target, which is why the group id goes unused.
    body.insert(QLatin1String("groupMessageId"), messageId.toLongLong());
    body.insert(QLatin1String("emoji"), emoji);
    apiCall("POST", QStringLiteral("group_messages_react.php"), body, true,
            [this](bool ok, int, const QJsonObject &reply) {
                // Nothing is shown from here on success; reactions reach the view through the
                // snapshots that the first fetch and the polls bring.
                if (replySucceeded(ok, reply))
                    return;
                emit groupChatError(replyErrorText(reply, tr("Couldn't react to that message.")));
            });
}

// --- loading and polling -----------------------------------------------------------

bool AuthClient::isGroupAccessRefusal(bool ok, int httpStatus, const QJsonObject &body)
{
    // A 403 with a JSON refusal counts as lost access. A 500, or a 404 with an empty body, does
    // not. The difference matters because applyGroupPoll() clears the group's cached history on a
    // true result.
    if (!ok || (httpStatus != 401 && httpStatus != 403 && httpStatus != 404))
        return false;
    // The transport hands over an empty object for a body that is not JSON
    // (a proxy's error page); the service's own refusals always say ok.
    return !body.isEmpty() && !replySucceeded(ok, body);
}

void AuthClient::loadGroupMessages(int groupId)
{
    // A new opening: whatever an earlier opening still has outstanding no
    // longer touches the poll state.
    const quint64 serial = ++polledGroup.serial;
    // Set, like the fields below, before the cache is read: readCachedPage() runs its callback at
    // once for a small page, and sendGroupFirstFetch() takes the group from here.
    polledGroupId = groupId;
    polledGroup.reactionsVersion = 0;
    polledGroup.firstFetchPending = false;
    polledGroup.firstFetchHeld = false;
    polledGroup.firstFetchWaited = false;
    polledGroup.hold = HeldMessage();

    polledGroup.lastMessageId = 0;
    polledGroup.shown.clear();
    polledGroup.fetched.clear();
    // The polls wait for the opening, as for its first fetch.
    polledGroup.firstFetchPending = true;
    readCachedPage(groupConversationKey(groupId), [this, serial, groupId](QVariantList cached) {
        if (serial != polledGroup.serial)
            return; // another opening came since
        qint64 lastId = 0;
        // Finds the highest cached id, where the fetch goes on. A cached page with messages 40, 41
        // and 57 makes the first fetch ask for what came after 57.
        for (const QVariant &entry : std::as_const(cached))
            lastId = qMax(lastId, entry.toMap().value(kId).toLongLong());
        polledGroup.lastMessageId = lastId;
        // Kept until the first fetch is applied, which sends the view the cached and the new
        // messages as one list.
        polledGroup.shown = cached;
        if (!cached.isEmpty()) {
            emit groupMessagesLoaded(groupId, cached);
            if (serial != polledGroup.serial)
                return; // a receiver opened another group meanwhile
        }
        sendGroupFirstFetch();
    });
}

void AuthClient::sendGroupFirstFetch()
{
    const int groupId = polledGroupId;
    const quint64 serial = polledGroup.serial;
    // With nothing shown or taken so far, the newest page is asked for, limited in size. Otherwise
    // the request is for everything after lastMessageId, without a limit, so no gap opens behind
    // the cached page. `fetched` counts too: after a hold, the fetch goes on behind the messages
    // already taken.
    const QString path =
            polledGroup.shown.isEmpty() && polledGroup.fetched.isEmpty()
                    ? QStringLiteral(
                              "group_messages_get.php?groupId=%1&limit=%2&reactionsVersion=0")
                              .arg(groupId)
                              .arg(kConversationPageSize)
                    : QStringLiteral(
                              "group_messages_get.php?groupId=%1&sinceId=%2&reactionsVersion=0")
                              .arg(groupId)
                              .arg(polledGroup.lastMessageId);
    // Set again here because a fetch repeated after a hold starts from pollGroupMessages(), when
    // the first reply has already cleared it.
    polledGroup.firstFetchPending = true;
    // The context is handed over as a function, so it holds the keys known when it is called, not
    // those known when the request was built.
    fetchConversation(
            path, [this, groupId] { return groupOpeningContext(groupId); },
            [this, serial, groupId](PreparedReply &reply) {
                applyGroupFirstFetch(serial, groupId, reply);
            });
}

// Gathers copies of what is needed to open a reply, so that a worker can do so without touching
// the client's own members. Building it can open keys and store them in groupKeys, so it belongs
// on the client's thread, not on the worker.
AuthClient::OpeningContext AuthClient::groupOpeningContext(int groupId)
{
    OpeningContext context;
    context.myUserId = myUserId;
    context.cacheKey = cacheKey;
    context.group = true;
    context.groupKeys = heldGroupKeys(groupId);
    findGroupChat(groupId, &context.groupRecord);
    return context;
}

// For a reply that isn't prepared yet: opens it here and now, then goes the same way. The status
// is passed as 0 because a first fetch doesn't look at it.
void AuthClient::applyGroupFirstFetch(quint64 serial, int groupId, bool ok, const QJsonObject &body)
{
    PreparedReply reply = prepareReply(ok, 0, body, groupOpeningContext(groupId), false);
    applyGroupFirstFetch(serial, groupId, reply);
}

void AuthClient::applyGroupFirstFetch(quint64 serial, int groupId, PreparedReply &reply)
{
    const QJsonObject &body = reply.body;
    if (serial != polledGroup.serial)
        return;
    polledGroup.firstFetchPending = false;
    const QVariantList cached = polledGroup.shown;
    // What a failure shows depends on what is there. Messages taken before a hold are shown with
    // the cached ones; a cached page alone stays as it is, without an error; the error is for a
    // view that is still empty.
    if (!replySucceeded(reply.ok, body)) {
        // A refused first fetch is not taken as lost access; the polls decide.
        groupPollTimer.start();
        // A fetch asked again after a hold shows what the opening took so far.
        if (!polledGroup.fetched.isEmpty())
            emit groupMessagesLoaded(groupId, cached + polledGroup.fetched);
        else if (cached.isEmpty())
            emit groupChatError(tr("Couldn't load messages."));
        return;
    }

    const QString conversation = groupConversationKey(groupId);
    // The copy of a newly issued key may still be on its way: the opening
    // waits for a sync and asks again from the message that did not open.
    if (!takeFirstFetch(polledGroup, conversation, reply.messages)) {
        groupPollTimer.start(); // its ticks ask again once the hold ends
        return;
    }
    // Copied, as `cached` was above, because the lists in polledGroup are emptied next and both
    // are still needed for the signal.
    const QVariantList fresh = polledGroup.fetched;
    polledGroup.shown.clear();
    polledGroup.fetched.clear();
    polledGroup.reactionsVersion = readId(body.value(kReactionsVersion));
    groupPollTimer.start();

    // The signal carries the whole list, not just the news: 20 cached and 3 new messages give 23.
    // It is left out if the cached page is on show and nothing came. With nothing cached and
    // nothing fetched it is still sent, with an empty list, so the view learns that loading is
    // over.
    if (!(fresh.isEmpty() && !cached.isEmpty())) {
        emit groupMessagesLoaded(groupId, cached + fresh);
        if (serial != polledGroup.serial)
            return;
    }
    const QJsonValue snapshot = body.value(QLatin1String("reactionsSnapshot"));
    if (!snapshot.isNull())
        emit groupReactionsUpdated(groupId, buildGroupReactionsSnapshot(groupId, snapshot));
}

// Called for each tick of groupPollTimer. Until the opening is complete a tick sends no poll; at
// most it repeats a first fetch whose hold has ended. After that, one poll is out at a time.
void AuthClient::pollGroupMessages()
{
    if (polledGroupId == 0) {
        groupPollTimer.stop();
        return;
    }
    if (polledGroup.firstFetchPending)
        return;
    if (polledGroup.firstFetchHeld) {
        if (!holdIsWaiting(polledGroup.hold)) {
            // The repeat is a first fetch and not a poll, so the messages that were held back
            // still arrive in one groupMessagesLoaded instead of one by one.
            polledGroup.firstFetchHeld = false;
            sendGroupFirstFetch();
        }
        return;
    }
    // During a hold a poll would bring the same messages again: lastMessageId stands just before
    // the one that didn't open.
    if (groupPollInFlight || holdIsWaiting(polledGroup.hold))
        return;

    groupPollInFlight = true;
    const int groupId = polledGroupId;
    const quint64 serial = polledGroup.serial;
    const QString path =
            QStringLiteral("group_messages_get.php?groupId=%1&sinceId=%2&reactionsVersion=%3")
                    .arg(groupId)
                    .arg(polledGroup.lastMessageId)
                    .arg(polledGroup.reactionsVersion);
    fetchConversation(
            path, [this, groupId] { return groupOpeningContext(groupId); },
            [this, serial, groupId](PreparedReply &reply) {
                // Still set while the worker opened the reply: the next poll
                // asks from where this one ends.
                groupPollInFlight = false;
                // The flag has to be cleared before this call, not after: walkGroupPoll() sets it
                // again when it leaves part of the reply for a later slice, and that must last.
                applyGroupPoll(serial, groupId, reply, true);
            });
}

// For a reply that isn't prepared yet. It is walked in one go, without slices, so the messages
// have been dealt with when this returns.
void AuthClient::applyGroupPoll(quint64 serial, int groupId, bool ok, int httpStatus,
                                const QJsonObject &body)
{
    PreparedReply reply = prepareReply(ok, httpStatus, body, groupOpeningContext(groupId), false);
    applyGroupPoll(serial, groupId, reply, false);
}

// Applies one poll's reply: a refusal first, then reactions, then messages, which walkGroupPoll()
// takes. With `inSlices` the walk may go on after this has returned.
void AuthClient::applyGroupPoll(quint64 serial, int groupId, PreparedReply &reply, bool inSlices)
{
    const QJsonObject &body = reply.body;
    if (serial != polledGroup.serial || groupId != polledGroupId)
        return;
    if (!replySucceeded(reply.ok, body)) {
        // Only the service's own refusal means the user is out of the group;
        // anything else is a passing failure and the next tick polls again.
        if (!isGroupAccessRefusal(reply.ok, reply.httpStatus, body))
            return;
        clearCachedMessages(groupConversationKey(groupId));
        emit groupAccessLost(groupId);
        // A receiver of the signal may have opened another group already; stopping without this
        // check would end the polling of that one.
        if (serial == polledGroup.serial)
            stopGroupMessagePolling();
        return;
    }

    const QJsonValue snapshot = body.value(QLatin1String("reactionsSnapshot"));
    if (!snapshot.isNull()) {
        emit groupReactionsUpdated(groupId, buildGroupReactionsSnapshot(groupId, snapshot));
        if (serial != polledGroup.serial)
            return;
    }
    // Stored after the serial was checked: a receiver that opened another group has reset the
    // version to 0 for it, and this number belongs to the old group.
    polledGroup.reactionsVersion = readId(body.value(kReactionsVersion));

    if (reply.messages.isEmpty())
        return;
    auto walk = std::make_shared<PollReplyWalk>();
    walk->groupId = groupId;
    walk->serial = serial;
    walk->inSlices = inSlices;
    // `body` refers into `reply` and must not be read from here on.
    walk->reply = std::move(reply);
    // Groups the cache writes of the whole walk, across its slices, into one transaction. The
    // batch belongs to the walk, so it also ends if a queued slice never gets to run.
    walk->cacheWrites = std::make_shared<CacheBatch>(this);
    walkGroupPoll(walk);
}

// Takes the messages of a reply in order, from walk->next on. Each is either taken (media put in
// place, id noted, cached, shown) or stops the walk until a sync may have brought its key. Called
// again with the same walk, it goes on where it left off.
void AuthClient::walkGroupPoll(const std::shared_ptr<PollReplyWalk> &walk)
{
    const int groupId = walk->groupId;
    const quint64 serial = walk->serial;
    QList<PreparedMessage> &messages = walk->reply.messages;
    const QString conversation = groupConversationKey(groupId);
    QElapsedTimer slice;
    slice.start();
    // Where this slice began. Time is checked from its second message on, so each slice takes at
    // least one and the walk can't stand still, however slow a message is.
    const qsizetype first = walk->next;
    // Closed or switched between two slices: the rest is fetched again when
    // the group is opened again.
    while (serial == polledGroup.serial && walk->next < messages.size()) {
        // A long reply is taken a slice at a time (as a direct one is); no
        // poll is sent meanwhile.
        if (walk->inSlices && walk->next > first && slice.elapsed() >= kReplySliceMs) {
            groupPollInFlight = true;
            // Queued rather than called, so that the event loop gets to handle input and painting
            // between two slices.
            QMetaObject::invokeMethod(
                    this,
                    [this, walk, generation = sessionGeneration] {
                        if (isCurrentSession(generation))
                            walkGroupPoll(walk);
                    },
                    Qt::QueuedConnection);
            return;
        }
        PreparedMessage &prepared = messages[walk->next++];
        const QJsonObject &message = prepared.message;
        const qint64 id = readId(message.value(kId));
        const bool mine = readId(message.value(kSenderId)) == myUserId;
        const bool opened = prepared.opened;
        const QVariantMap &entry = prepared.entry;
        // No key this client holds opens it: the copy of a newly issued key
        // may still be on its way, so the rest of the reply waits for a sync.
        if (!opened && !isOwnEcho(message, mine, pendingGroupClientNonces)
            && holdAtUnopened(polledGroup.hold, id))
            break;
        // Put in place once the message is really taken. If the walk stopped above, the staged
        // file is removed along with the reply, and the next fetch stages it anew.
        if (prepared.media)
            prepared.media->commit();
        // Moves on past taken messages only. If 51, 52 and 53 arrive and 52 is held, this stays at
        // 51, and the poll after the hold asks for 52 and 53 again.
        polledGroup.lastMessageId = qMax(polledGroup.lastMessageId, id);
        if (opened) {
            writePreparedToCache(conversation, id, prepared);
            // The message that caused the hold has opened, so the hold is over.
            if (id == polledGroup.hold.messageId)
                polledGroup.hold = HeldMessage();
        }
        // Comes after the cache write: the user's own message is stored like the others, but the
        // view already has it from when it was sent.
        if (consumeOwnEcho(message, mine, pendingGroupClientNonces))
            continue;
        if (opened) {
            // One sound for a reply, however many messages it brings.
            if (!mine && !walk->soundPlayed) {
                playSound(Sound::Message);
                walk->soundPlayed = true;
            }
            emit groupMessageReceived(groupId, QString::number(id),
                                      entry.value(QStringLiteral("senderId")).toLongLong(),
                                      entry.value(QStringLiteral("senderDisplayName")).toString(),
                                      entry.value(QStringLiteral("senderAvatarUrl")).toString(),
                                      entry.value(QStringLiteral("type")).toString(),
                                      entryContent(entry),
                                      message.value(QLatin1String("createdAt")).toString(),
                                      entry.value(QStringLiteral("durationMs")).toInt(), mine);
        } else {
            // Reached once the message is no longer held back. lastMessageId has moved past it, so
            // the next poll doesn't bring it again and the error isn't repeated with each tick.
            emit groupChatError(tr("Couldn't decrypt a message in this group."));
        }
        // A receiver opened another group: the rest of this reply is
        // fetched again when this one is reopened.
    }
    // Commits the rows now, and hands the large records to the worker, instead of waiting for the
    // last reference to the walk to go.
    walk->cacheWrites.reset();
    // Just a later slice has the flag to clear: it starts above 0, since the slice before it took
    // a message. For the first slice the poll's callback has done so already.
    if (walk->inSlices && first > 0)
        groupPollInFlight = false;
}

// Raising the serial makes replies and slices still under way drop out at their next check.
// lastMessageId and reactionsVersion may stay as they are, because loadGroupMessages() sets both
// anew.
void AuthClient::stopGroupMessagePolling()
{
    groupPollTimer.stop();
    polledGroupId = 0;
    ++polledGroup.serial;
    polledGroup.firstFetchPending = false;
    polledGroup.firstFetchHeld = false;
    polledGroup.shown.clear();
    polledGroup.fetched.clear();
    polledGroup.hold = HeldMessage();
}
