// Sets up a session object without signing in (identity, keys, friends and
// groups as the sync would have left them) and reaches the state the reply
// tests look at.
#pragma once

#include "authclient.h"

// Static helpers that act straight on the members and methods of the AuthClient passed in; nothing
// is stored here, so separate clients don't affect each other. The keys returned by directKey and
// groupKey are the ones cachedDirect and cachedGroup read under, so an entry written through cache
// with such a key lands in the conversation they list.
class ReplyProbe
{
public:
    static void signInAs(AuthClient &c, qint64 userId, const QString &username,
                         const QByteArray &privateKey, const QByteArray &publicKey)
    {
        // Advanced on each call, even for the same user again, so a number taken earlier through
        // generation() no longer matches.
        c.sessionGeneration++;
        c.myUserId = userId;
        c.m_myUsername = username;
        c.myPrivateKey = privateKey;
        c.myPublicKey = publicKey;
        c.sessionToken = QStringLiteral("token-") + username;
    }
    static void addFriend(AuthClient &c, const QVariantMap &entry)
    {
        // The list and the name-to-id map are filled together so that both know the friend; an
        // entry without "id" is mapped to 0.
        c.m_friends.append(entry);
        c.usernameToId.insert(entry.value(QStringLiteral("username")).toString(),
                              entry.value(QStringLiteral("id")).toLongLong());
    }
    static void addGroup(AuthClient &c, const QVariantMap &group, int version,
                         const QByteArray &key)
    {
        c.m_groupChats.append(group);
        // The inner map is created on first use. Calling this for group 7 with versions 1 and 2
        // keeps both keys, but also appends the group twice.
        c.groupKeys[group.value(QStringLiteral("id")).toInt()][version] = key;
    }
    static void addPendingNonce(AuthClient &c, const QString &nonce, bool group)
    {
        (group ? c.pendingGroupClientNonces : c.pendingClientNonces).insert(nonce);
    }
    static void openCache(AuthClient &c) { c.openMessageCache(); }
    static bool cacheOpen(const AuthClient &c) { return !c.cacheConnectionName.isEmpty(); }
    static QVariantList cachedDirect(const AuthClient &c, const QString &name)
    {
        return c.readCachedMessages(AuthClient::directConversationKey(name), 500);
    }
    static QVariantList cachedGroup(const AuthClient &c, int groupId)
    {
        return c.readCachedMessages(AuthClient::groupConversationKey(groupId), 500);
    }
    static void cache(AuthClient &c, const QString &conversation, qint64 id,
                      const QVariantMap &entry)
    {
        c.writeCachedMessage(conversation, id, entry);
    }
    static QString directKey(const QString &name)
    {
        return AuthClient::directConversationKey(name);
    }
    static QString groupKey(int groupId) { return AuthClient::groupConversationKey(groupId); }
    static void logout(AuthClient &c) { c.logout(); }
    static quint64 generation(const AuthClient &c) { return c.sessionGeneration; }
};
