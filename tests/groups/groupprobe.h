// Reaches the group internals of the session object (tests and benchmarks).
#pragma once

#include "authclient.h"

// Forwards calls, reads and writes to the members of one AuthClient. The probe keeps just a
// reference, so the client must outlive it, and two probes on one client see the same state. The
// setters assign fields directly, which lets a test give a client an identity, keys, friends or
// groups without a sign-in. For the poll handlers, openWithoutFetch() makes a group the polled one
// and returns the serial that can be handed on to applyFirstFetch() and applyPoll().
class GroupProbe
{
public:
    explicit GroupProbe(AuthClient &client)
        : c(client)
    { }

    QByteArray groupKeyFor(int groupId, int version) { return c.groupKeyFor(groupId, version); }
    bool hasStoredKey(int groupId, int version) const
    {
        // value() returns an empty container for an unknown group, so asking leaves no entry
        // behind; operator[] would add one even in this const method, because c refers to a
        // non-const client.
        return c.groupKeys.value(groupId).contains(version);
    }
    QList<int> storedVersions(int groupId) const { return c.groupKeys.value(groupId).keys(); }
    void storeKey(int groupId, int version, const QByteArray &key)
    {
        // Both subscripts create what is missing, so the first key of a group needs no setup; a
        // key already stored under the same version is replaced.
        c.groupKeys[groupId][version] = key;
    }
    void resolve(int groupId, qint64 userId, QString *name, QString *avatar) const
    {
        c.resolveGroupPerson(groupId, userId, name, avatar);
    }

    void setGroupChats(const QVariantList &groups) { c.m_groupChats = groups; }
    void setFriends(const QVariantList &friends) { c.m_friends = friends; }
    void setOwnKeys(const QByteArray &privateKey, const QByteArray &publicKey)
    {
        c.myPrivateKey = privateKey;
        c.myPublicKey = publicKey;
    }
    void setIdentity(qint64 userId, const QString &username)
    {
        c.myUserId = userId;
        c.m_myUsername = username;
    }
    qint64 userId() const { return c.myUserId; }
    void openCache() { c.openMessageCache(); }
    QVariantList cached(int groupId) const
    {
        return c.readCachedMessages(AuthClient::groupConversationKey(groupId), 500);
    }

    void clearCache(int groupId)
    {
        c.clearCachedMessages(AuthClient::groupConversationKey(groupId));
    }

    int polledGroupId() const { return c.polledGroupId; }
    bool pollTimerActive() const { return c.groupPollTimer.isActive(); }
    bool pollInFlight() const { return c.groupPollInFlight; }
    qint64 lastMessageId() const { return c.polledGroup.lastMessageId; }
    qint64 reactionsVersion() const { return c.polledGroup.reactionsVersion; }
    int pendingNonces() const { return int(c.pendingGroupClientNonces.size()); }
    // Stops the sync timer, so that only the calls a test makes reach the service.
    void stopSync() { c.syncTimer.stop(); }

    // Reply handlers, fed directly (benchmarks, poll-state tests).
    // Opens `groupId` as the polled group without sending anything.
    quint64 openWithoutFetch(int groupId)
    {
        c.polledGroupId = groupId;
        c.polledGroup.lastMessageId = 0;
        c.polledGroup.reactionsVersion = 0;
        // Raised before it is returned, so the caller holds the same value that openSerial()
        // reads, and a serial taken from an earlier opening no longer equals it.
        return ++c.polledGroup.serial;
    }
    void addPendingNonce(const QString &nonce) { c.pendingGroupClientNonces.insert(nonce); }
    quint64 openSerial() const { return c.polledGroup.serial; }
    void applyPoll(quint64 serial, int groupId, bool ok, int status, const QJsonObject &body)
    {
        c.applyGroupPoll(serial, groupId, ok, status, body);
    }
    void applyFirstFetch(quint64 serial, int groupId, bool ok, const QJsonObject &body)
    {
        c.applyGroupFirstFetch(serial, groupId, ok, body);
    }
    void rotateAndRemove(int groupId, qint64 userId, const QJsonObject &memberList)
    {
        c.rotateGroupKeyAndRemove(groupId, userId, memberList);
    }

private:
    AuthClient &c;
};
