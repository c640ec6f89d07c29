// A sync reply of a large account, built as the service writes it: shared
// by the sync benchmarks (header only). Its avatar addresses name a closed
// port on this machine, so a page that shows them asks nobody else.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace largeaccount {

// Derives all 32 bytes from the seed, so an id gets the same key in the friend list and in a
// group. Byte i is the low eight bits of seed * 31 + i * 7: seed 1 starts 31, 38, 45. Seeds 256
// apart give equal keys, so friend 257 has the key of friend 1.
inline QString fakeKey(qint64 seed)
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char((seed * 31 + i * 7) & 0xff);
    return QString::fromLatin1(key.toBase64());
}

// Has to write the same names, avatar address and key for an id as the friend entries in
// syntheticReply() do, since the group members are drawn from those friends.
inline QJsonObject person(qint64 id)
{
    return QJsonObject{
            {"id", id},
            {"username", QStringLiteral("user_%1").arg(id)},
            {"displayName", QStringLiteral("User Number %1").arg(id)},
            {"avatarUrl", QStringLiteral("http://127.0.0.1:9/api/avatars/%1-3").arg(id)},
            {"publicKey", fakeKey(id)},
    };
}

// `change` > 0 gives the reply of a later sync in which one friend (a
// different one each time) has a new message and another one's presence
// moved: what a busy account's sync brings.
inline QByteArray syntheticReply(int friendCount, int requestCount, int groupCount, int memberCount,
                                 int change = 0)
{
    // Friends have the ids 1 to friendCount. Group members and creators are picked modulo
    // friendCount, so it must be at least 1 whenever groupCount is.
    QJsonArray friends;
    QJsonArray unread;
    for (qint64 i = 1; i <= friendCount; ++i) {
        // The remainders spread the variants evenly: friend 1 is away, 2 offline, 3 online, and
        // friends 4, 8 and 12 have a null lastMessageAt.
        friends.append(QJsonObject{
                {"id", i},
                {"username", QStringLiteral("user_%1").arg(i)},
                {"displayName", QStringLiteral("User Number %1").arg(i)},
                {"publicKey", fakeKey(i)},
                {"status", i % 3 == 0 ? "online" : (i % 3 == 1 ? "away" : "offline")},
                {"lastSeenAt", "2026-12-21 22:41:07"},
                {"lastMessageAt", i % 4 == 0 ? QJsonValue() : QJsonValue("2026-12-21 21:03:55")},
                {"groupId", QJsonValue()},
                {"bio", QStringLiteral("Bio of user %1, a line of ordinary length.").arg(i)},
                {"avatarUrl", QStringLiteral("http://127.0.0.1:9/api/avatars/%1-3").arg(i)},
        });
        // With 500 friends, change 1 dates a message of friend 8 at 10:01 and change 61 one of
        // friend 428 at 11:01. The hour stays below 24 up to change 839.
        if (change > 0 && i == 1 + (change * 7) % friendCount) {
            QJsonObject moved = friends.last().toObject();
            moved["lastMessageAt"] = QStringLiteral("2026-12-22 %1:%2:00")
                                             .arg(10 + change / 60, 2, 10, QChar('0'))
                                             .arg(change % 60, 2, 10, QChar('0'));
            // toObject() gave a copy, so the changed entry has to be put back into the array.
            friends.replace(friends.size() - 1, moved);
        }
        // With 500 friends, change 1 turns friend 14 from offline to online. If both conditions
        // pick the same friend, as they do with 6 friends, this copy already holds the new message
        // time and keeps it.
        if (change > 0 && i == 1 + (change * 13) % friendCount) {
            QJsonObject moved = friends.last().toObject();
            moved["status"] = moved["status"].toString() == "online" ? "away" : "online";
            friends.replace(friends.size() - 1, moved);
        }
        // Every fifth friend gets an entry, and its count can be 0: friend 5 has 5 unread, friend
        // 35 none.
        if (i % 5 == 0)
            unread.append(QJsonObject{{"otherUserId", i}, {"unread", int(i % 7)}});
    }
    QJsonArray incoming;
    for (qint64 i = 0; i < requestCount; ++i) {
        incoming.append(QJsonObject{
                {"id", 10000 + i},
                {"username", QStringLiteral("asker_%1").arg(i)},
                {"displayName", QStringLiteral("Asker %1").arg(i)},
                {"createdAt", "2026-12-20 10:00:00"},
                {"avatarUrl", ""},
        });
    }
    QJsonArray groups;
    for (int g = 1; g <= groupCount; ++g) {
        QJsonArray members;
        // Consecutive ids that wrap round: with 10 members and 500 friends, group 1 holds friends
        // 11 to 20 and group 2 friends 21 to 30.
        for (int m = 0; m < memberCount; ++m)
            members.append(person(1 + (g * memberCount + m) % friendCount));
        QJsonArray keys;
        for (int v = 1; v <= 2; ++v) {
            // Uses the same formula as creatorId below and as the member with m = 0, so both name
            // someone in the group as long as it has members.
            keys.append(QJsonObject{{"version", v},
                                    {"encryptedGroupKey", QString(64, QChar('A'))},
                                    {"groupKeyNonce", QString(16, QChar('B'))},
                                    {"wrappedByUserId", 1 + (g * memberCount) % friendCount}});
        }
        groups.append(QJsonObject{
                {"id", g},
                {"name", QStringLiteral("Group %1").arg(g)},
                {"creatorId", 1 + (g * memberCount) % friendCount},
                {"currentKeyVersion", 2},
                {"lastMessageAt", "2026-12-21 20:00:00"},
                {"unread", g % 3},
                {"members", members},
                {"people", members},
                {"myKeys", keys},
        });
    }
    const QJsonObject me{{"id", 999999},
                         {"username", "me"},
                         {"displayName", "Me"},
                         {"bio", ""},
                         {"avatarUrl", ""},
                         {"displayNameChangeAvailableAt", QJsonValue()},
                         {"twoFactorEnabled", false},
                         {"theme", "kavlo"}};
    const QJsonObject reply{{"ok", true},
                            {"me", me},
                            {"unread", unread},
                            {"friends", friends},
                            {"incomingRequests", incoming},
                            {"outgoingRequests", QJsonArray()},
                            {"blockedUsers", QJsonArray()},
                            {"groupChats", groups}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace largeaccount
