// The local chat service on its own: friends and requests, blocks, presence
// and typing, profiles and avatars, direct messages with marks and reactions,
// groups with key versions, and group messages.
#include "../common/kavlotestserver.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>
#include <QtTest>

namespace {
// One password serves every account the tests create, so createAccount, login and makeFriends can
// be called with just a name and this constant.
const QString kPass = QStringLiteral("Secret-pass1");

// Makes a payload of an exact byte count, because the service checks the decoded length of some
// fields: b64(12) is taken as a nonce while b64(11) is refused. The fill character marks whose
// value it is, so a later check can tell one copy from another. The text is longer than the count:
// 12 bytes become 16 characters and 48 become 64.
QString b64(int bytes, char fill = 'x')
{
    return QString::fromLatin1(QByteArray(bytes, fill).toBase64());
}

// A wrapped group key in the shape that groups_chat_create.php takes, which names the member by
// username. Use rotatedCopy for the rotation after a removal, which names the member by id. A
// different fill for each member lets a test prove that the service handed out the right copy.
QJsonObject keyCopy(const QString &username, char fill = 'g')
{
    return {{"username", username},
            {"encryptedGroupKey", b64(48, fill)},
            {"groupKeyNonce", b64(12, fill)}};
}

QJsonObject rotatedCopy(qint64 userId, char fill)
{
    return {{"userId", userId},
            {"encryptedGroupKey", b64(48, fill)},
            {"groupKeyNonce", b64(12, fill)}};
}

// Linear search by "id" that gives an empty object when nothing matches. The tests use isEmpty()
// on the result to mean "not in the list". Reading a field of that empty object does not fail; it
// gives 0 or empty text, so a comparison with such a value does not prove that the entry exists.
QJsonObject findById(const QJsonArray &list, qint64 id)
{
    // An entry without a numeric "id" reads as 0 here, so a search for id 0 would match it.
    for (const QJsonValue &v : list)
        if (v.toObject().value("id").toInteger() == id)
            return v.toObject();
    return {};
}
} // namespace

// Each private slot is a test, and Qt Test runs them in the order they are declared, against one
// server whose data is kept from slot to slot. Later slots build on earlier ones: the friendships
// come from initTestCase, reactions() needs the message id left by directMessages(), and several
// message counts hold only because of what was or was not sent before. Moving, removing or running
// a slot alone can therefore change the result of others. The helpers post, get and sync at the
// end act as a named account by looking up its session token.
class TestServerSocial : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the first test and runs none of them if it fails. It starts the
    // server, creates five accounts with a token, an id and a registered key for each, and then
    // makes alice a friend of bob, carol and erin. Dave stays without friends and serves as the
    // stranger in later tests, and bob, carol and erin are not friends of one another.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        for (const char *name : {"alice", "bob", "carol", "dave", "erin"}) {
            QVERIFY(m_server.createAccount(name, kPass));
            const QString tok = m_server.login(name, kPass);
            QVERIFY(!tok.isEmpty());
            m_token.insert(name, tok);
            // The login helper gives back just the token, so the numeric id that most calls need
            // is asked for separately.
            const QJsonObject me = m_server.get("session_resume.php", tok).value("user").toObject();
            m_id.insert(name, me.value("id").toInteger());
            // The public key is 32 times the first letter of the name, which makes it predictable:
            // bob's is b64(32, 'b'). syncFriendFields and groupsLifecycle compare against exactly
            // that value, so two accounts with the same first letter could not be told apart
            // there.
            QVERIFY(m_server.post("keys_register.php",
                                  {{"publicKey", b64(32, name[0])},
                                   {"encryptedPrivateKey", b64(48)},
                                   {"privateKeyNonce", b64(12)},
                                   {"keySalt", b64(16)},
                                   {"keyKdfIterations", 200000}},
                                  tok)
                            .value("ok")
                            .toBool());
        }
        // These three friendships are what allows alice to send direct messages to bob, carol and
        // erin and to put them in groups.
        QVERIFY(m_server.makeFriends("alice", kPass, "bob", kPass));
        QVERIFY(m_server.makeFriends("alice", kPass, "carol", kPass));
        QVERIFY(m_server.makeFriends("alice", kPass, "erin", kPass));
    }

    // Takes one pair through the request states: pending, withdrawn, asked again and declined,
    // asked once more and accepted, then unfriended. Each new request also proves that the
    // previous ending cleared the old one, since a second request while one is pending gives 409.
    // The pair ends as it began, not friends.
    void friendRequestFlow()
    {
        // dave asks carol; carol sees it incoming, dave outgoing.
        QJsonObject r = post("dave", "friends_request.php", {{"username", "carol"}});
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(r.value("status").toString(), QString("pending"));
        QCOMPARE(r.value("target").toObject().value("username").toString(), QString("carol"));
        QCOMPARE(post("dave", "friends_request.php", {{"username", "carol"}}).value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 409);

        // The request must show up once even though dave posted it twice, as the refused repeat
        // may not add a second entry.
        QJsonArray incoming = sync("carol").value("incomingRequests").toArray();
        QCOMPARE(incoming.size(), 1);
        const QJsonObject req = incoming.at(0).toObject();
        QCOMPARE(req.value("username").toString(), QString("dave"));
        QVERIFY(req.value("createdAt").toString().contains(' '));
        QVERIFY(req.contains("avatarUrl"));
        // Both sides see the same request id. The recipient answers and the sender withdraws with
        // it, so the two lists must not number requests separately.
        QCOMPARE(sync("dave").value("outgoingRequests").toArray().at(0).toObject().value("id"),
                 req.value("id"));

        // Only the recipient answers, only the sender withdraws.
        QCOMPARE(post("dave", "friends_respond.php",
                      {{"requestId", req.value("id")}, {"accept", true}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(post("carol", "friends_request_cancel.php", {{"requestId", req.value("id")}})
                         .value("ok"),
                 QJsonValue(false));
        // This succeeds only if the request is still pending, so it also shows that the two
        // refused attempts before it changed nothing.
        QVERIFY(post("dave", "friends_request_cancel.php", {{"requestId", req.value("id")}})
                        .value("ok")
                        .toBool());
        QVERIFY(sync("carol").value("incomingRequests").toArray().isEmpty());

        // Asked again and declined; then accepted (id as numeric text).
        post("dave", "friends_request.php", {{"username", "carol"}});
        // The id has to be read again, since the earlier request was withdrawn. If the list were
        // empty, at(0) would give an undefined value and the id would become 0, and the answer
        // below would then be refused.
        qint64 id = sync("carol")
                            .value("incomingRequests")
                            .toArray()
                            .at(0)
                            .toObject()
                            .value("id")
                            .toInteger();
        QVERIFY(post("carol", "friends_respond.php", {{"requestId", id}, {"accept", false}})
                        .value("ok")
                        .toBool());
        QVERIFY(findById(sync("carol").value("friends").toArray(), m_id["dave"]).isEmpty());
        // The name is written with a leading @ here and must still find carol. The lookup of the
        // incoming request that follows depends on it.
        post("dave", "friends_request.php", {{"username", "@carol"}});
        id = sync("carol")
                     .value("incomingRequests")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("id")
                     .toInteger();
        QVERIFY(post("carol", "friends_respond.php",
                     {{"requestId", QString::number(id)}, {"accept", true}})
                        .value("ok")
                        .toBool());
        QVERIFY(!findById(sync("carol").value("friends").toArray(), m_id["dave"]).isEmpty());

        // One side removes the friendship and it is gone for both: carol removes, and dave's list
        // is the one checked. A second removal finds nothing to remove and is refused.
        QVERIFY(post("carol", "friends_remove.php", {{"friendUserId", m_id["dave"]}})
                        .value("ok")
                        .toBool());
        QVERIFY(findById(sync("dave").value("friends").toArray(), m_id["carol"]).isEmpty());
        QCOMPARE(post("carol", "friends_remove.php", {{"friendUserId", m_id["dave"]}}).value("ok"),
                 QJsonValue(false));
    }

    // The rows for friendRequestRefusals, which Qt Test calls once per row. Bob is the sender in
    // each of them, so "bob" is the request to oneself, and "alice" counts as already a friend
    // because of initTestCase.
    void friendRequestRefusals_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown") << "nobody" << 404;
        QTest::newRow("self") << "bob" << 400;
        QTest::newRow("already friends") << "alice" << 409;
    }
    void friendRequestRefusals()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QCOMPARE(post("bob", "friends_request.php", {{"username", target}}).value("ok"),
                 QJsonValue(false));
        // lastStatus() speaks of the latest request, so it has to be read before anything else is
        // sent to the server.
        QCOMPARE(m_server.lastStatus(), status);
    }

    // Checks what alice's sync tells her about a friend and that the reply has its full set of
    // lists.
    void syncFriendFields()
    {
        QVERIFY(post("bob", "presence_heartbeat.php", {{"status", "away"}}).value("ok").toBool());
        // An unknown status is refused, and it must not touch the stored one: the sync below still
        // has to say "away".
        QCOMPARE(post("bob", "presence_heartbeat.php", {{"status", "sleeping"}}).value("ok"),
                 QJsonValue(false));
        const QJsonObject s = sync("alice");
        QVERIFY(s.value("ok").toBool());
        QCOMPARE(s.value("me").toObject().value("username").toString(), QString("alice"));
        const QJsonObject bob = findById(s.value("friends").toArray(), m_id["bob"]);
        QCOMPARE(bob.value("username").toString(), QString("bob"));
        // Bob never set a display name, so his username is expected in its place.
        QCOMPARE(bob.value("displayName").toString(), QString("bob"));
        QCOMPARE(bob.value("status").toString(), QString("away"));
        QCOMPARE(bob.value("publicKey").toString(), b64(32, 'b'));
        QVERIFY(bob.value("lastSeenAt").isString());
        // Only the presence of these keys is checked, not their type. Alice and bob have not
        // written to each other yet at this point, so there need not be a time to report.
        QVERIFY(bob.contains("lastMessageAt"));
        QVERIFY(bob.contains("bio"));
        QVERIFY(bob.contains("avatarUrl"));
        // The lists have to be arrays even when they have no entries. The key is passed as the
        // message so that a failure names the list that was wrong.
        for (const char *key : {"unread", "friends", "incomingRequests", "outgoingRequests",
                                "blockedUsers", "groupChats"})
            QVERIFY2(s.value(key).isArray(), key);
    }

    // Search is tested with names that match exactly one account, so the expected size of 1
    // depends on the accounts that exist at this point. A new account with "ca" in its name,
    // created before this test, would break it.
    void searchAndProfile()
    {
        QJsonArray users =
                m_server.get("users_search.php?q=ca", m_token["alice"]).value("users").toArray();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.at(0).toObject().value("username").toString(), QString("carol"));
        QVERIFY(users.at(0).toObject().contains("avatarUrl"));
        // Never the user, and LIKE wildcards are plain characters.
        QVERIFY(m_server.get("users_search.php?q=alice", m_token["alice"])
                        .value("users")
                        .toArray()
                        .isEmpty());
        // %25 is the URL form of a single percent sign. Used as a wildcard it would match every
        // name and return the other accounts; as a plain character it matches none of them.
        QVERIFY(m_server.get("users_search.php?q=%25", m_token["alice"])
                        .value("users")
                        .toArray()
                        .isEmpty());
        // An empty search is a valid request. Only its success is checked, not what it lists.
        QVERIFY(m_server.get("users_search.php?q=", m_token["alice"]).value("ok").toBool());

        QJsonObject p = m_server.get("user_profile.php?username=bob", m_token["alice"])
                                .value("user")
                                .toObject();
        QCOMPARE(p.value("isFriend"), QJsonValue(true));
        QCOMPARE(p.value("isSelf"), QJsonValue(false));
        QCOMPARE(p.value("id").toInteger(), m_id["bob"]);
        // Looking at one's own profile sets isSelf but not isFriend, so the two flags are
        // independent and a client cannot take "not a friend" to mean a stranger.
        p = m_server.get("user_profile.php?username=alice", m_token["alice"])
                    .value("user")
                    .toObject();
        QCOMPARE(p.value("isSelf"), QJsonValue(true));
        QCOMPARE(p.value("isFriend"), QJsonValue(false));
        QCOMPARE(m_server.get("user_profile.php?username=dave", m_token["bob"])
                         .value("user")
                         .toObject()
                         .value("isFriend"),
                 QJsonValue(false));
        m_server.get("user_profile.php?username=nobody", m_token["alice"]);
        QCOMPARE(m_server.lastStatus(), 404);
    }

    // Goes through the profile fields one at a time, then the refusals, then a real picture which
    // is fetched back over HTTP. Erin is used so that the changed display name does not disturb
    // the tests that expect "bob" as bob's.
    void profileAndAvatar()
    {
        // Three updates with one field each. All three values are read back afterwards, which
        // shows that an update leaves the fields it does not name as they were.
        QVERIFY(post("erin", "profile_update.php", {{"bio", "Hello there"}}).value("ok").toBool());
        QVERIFY(post("erin", "profile_update.php", {{"theme", "midnight"}}).value("ok").toBool());
        QVERIFY(post("erin", "profile_update.php", {{"displayName", "Erin E."}})
                        .value("ok")
                        .toBool());
        QJsonObject me = sync("erin").value("me").toObject();
        QCOMPARE(me.value("bio").toString(), QString("Hello there"));
        QCOMPARE(me.value("theme").toString(), QString("midnight"));
        QCOMPARE(me.value("displayName").toString(), QString("Erin E."));
        // The display name is then fixed for a while, and the reply says until when.
        const QDateTime until = QDateTime::fromString(
                me.value("displayNameChangeAvailableAt").toString(), Qt::ISODate);
        // Only a lower bound is tested: the waiting time must reach more than 23 hours ahead. This
        // keeps the test independent of its exact length.
        QVERIFY(until > QDateTime::currentDateTime().addSecs(23 * 3600));
        QCOMPARE(post("erin", "profile_update.php", {{"displayName", "Erin Again"}}).value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 409);
        // Both uploads claim to be image/png, so they can be refused only by looking at the bytes.
        // One is plain text, the other is an SVG with a script in it. Each must give 400.
        for (const QByteArray &notAllowed :
             {QByteArray("not a picture"),
              QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" "
                         "height=\"8\"><script>alert(1)</script></svg>")}) {
            QCOMPARE(post("erin", "profile_update.php",
                          {{"photo", QString::fromLatin1(notAllowed.toBase64())},
                           {"mimeType", "image/png"}})
                             .value("ok"),
                     QJsonValue(false));
            QCOMPARE(m_server.lastStatus(), 400);
        }

        // A small picture is encoded in memory, so the test needs no file. The bytes in png are
        // kept, because the download at the end is compared with them.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QVERIFY(post("erin", "profile_update.php",
                     {{"photo", QString::fromLatin1(png.toBase64())}, {"mimeType", "image/png"}})
                        .value("ok")
                        .toBool());
        // The address must be absolute and carry the port this server actually listens on, since a
        // client loads the picture from it directly. Alice must be given the same address for erin
        // as erin sees herself.
        const QString url = sync("erin").value("me").toObject().value("avatarUrl").toString();
        QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port())));
        QCOMPARE(findById(sync("alice").value("friends").toArray(), m_id["erin"])
                         .value("avatarUrl")
                         .toString(),
                 url);

        // A plain network manager is used instead of the test server's helpers, and no token is
        // set on the request. The picture must therefore be served without a session.
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url)));
        // The spy can be attached after get() because finished is delivered from the event loop,
        // which first runs inside wait().
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(20000));
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                 QString("image/png"));
        // The bytes must be identical to the upload, so the service may not encode the picture
        // again.
        QCOMPARE(reply->readAll(), png);
        delete reply;
    }

    // Blocking is tested with an extra account, so the friendships of the five shared accounts
    // stay as they are. Fred is not in m_token or m_id. His requests go straight to m_server with
    // his own token, while bob's use the helpers.
    void blocking()
    {
        QVERIFY(m_server.createAccount("fred", kPass));
        QVERIFY(m_server.makeFriends("fred", kPass, "bob", kPass));
        const QString fred = m_server.login("fred", kPass);
        const qint64 fredId = m_server.get("session_resume.php", fred)
                                      .value("user")
                                      .toObject()
                                      .value("id")
                                      .toInteger();
        QVERIFY(post("bob", "users_block.php", {{"userId", fredId}}).value("ok").toBool());
        // Blocking also ends the friendship: fred leaves the friend list and appears in the
        // blocked list instead.
        QVERIFY(findById(sync("bob").value("friends").toArray(), fredId).isEmpty());
        QCOMPARE(findById(sync("bob").value("blockedUsers").toArray(), fredId)
                         .value("username")
                         .toString(),
                 QString("fred"));
        // Blocked: no request either way, no search result for the blocked one.
        QCOMPARE(m_server.post("friends_request.php", {{"username", "bob"}}, fred).value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 403);
        QCOMPARE(post("bob", "friends_request.php", {{"username", "fred"}}).value("ok"),
                 QJsonValue(false));
        QVERIFY(m_server.get("users_search.php?q=bob", fred).value("users").toArray().isEmpty());

        // A blocked account can still be reported, and the report needs an account that exists.
        QVERIFY(post("bob", "users_report.php", {{"userId", fredId}, {"reason", "spam"}})
                        .value("ok")
                        .toBool());
        QCOMPARE(post("bob", "users_report.php", {{"userId", 999999}, {"reason", "spam"}})
                         .value("ok"),
                 QJsonValue(false));

        // Unblocking empties bob's list. Doing it again is answered with 404, as there is no block
        // left to lift.
        QVERIFY(post("bob", "users_unblock.php", {{"userId", fredId}}).value("ok").toBool());
        QVERIFY(sync("bob").value("blockedUsers").toArray().isEmpty());
        QCOMPARE(post("bob", "users_unblock.php", {{"userId", fredId}}).value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 404);
    }

    // Alice sends four messages and bob reads them in steps. The test follows three separate
    // things through this: which messages a page contains, bob's unread count, and the delivered
    // and read marks that alice sees. Because syncs and fetches move these marks differently, the
    // order of the calls matters.
    void directMessages()
    {
        const qint64 bob = m_id["bob"], alice = m_id["alice"];
        QList<qint64> ids;
        // Each message is recognisable by its length and its clientNonce: message i has 20 + i
        // bytes and "nonce-i". The last one, i = 3, thus has 23 bytes, which is what the check of
        // the voice message compares with.
        for (int i = 0; i < 4; ++i) {
            QJsonObject body{{"toUserId", bob},
                             {"ciphertext", b64(20 + i)},
                             {"nonce", b64(12)},
                             {"clientNonce", QStringLiteral("nonce-%1").arg(i)}};
            // Only the last message is a voice message. The others name no type, so that the
            // default can be checked too.
            if (i == 3) {
                body.insert("type", "voice");
                body.insert("mimeType", "audio/mp4");
                body.insert("durationMs", 1234);
            }
            const QJsonObject r = post("alice", "messages_send.php", body);
            QVERIFY(r.value("ok").toBool());
            ids.append(r.value("id").toInteger());
        }
        // Ids must grow in the order of sending, since sinceId and both marks compare messages by
        // id.
        QVERIFY(std::is_sorted(ids.begin(), ids.end()) && ids.first() < ids.last());
        // Unread counts are grouped by conversation, so four messages from alice give one entry
        // with the count 4.
        QJsonArray unread = sync("bob").value("unread").toArray();
        QCOMPARE(unread.size(), 1);
        QCOMPARE(unread.at(0).toObject().value("otherUserId").toInteger(), alice);
        QCOMPARE(unread.at(0).toObject().value("unread").toInt(), 4);
        QVERIFY(findById(sync("bob").value("friends").toArray(), alice)
                        .value("lastMessageAt")
                        .isString());

        // Before bob fetches, nothing is delivered.
        QJsonObject a = get(
                "alice",
                QStringLiteral("messages_get.php?userId=%1&limit=50&reactionsVersion=0").arg(bob));
        // Bob has already synced by now, and the mark is still 0. A sync tells him that messages
        // are waiting but does not count as delivery; only messages_get.php does.
        QCOMPARE(a.value("otherDeliveredUpTo").toInteger(), 0);
        QCOMPARE(a.value("messages").toArray().size(), 4);

        // limit: the newest ones, ascending.
        QJsonObject b = get(
                "bob",
                QStringLiteral("messages_get.php?userId=%1&limit=2&reactionsVersion=0").arg(alice));
        // With four messages and a limit of 2, bob gets the third and the fourth, in that order. A
        // page that started from the oldest would give the first two instead.
        QJsonArray msgs = b.value("messages").toArray();
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).toObject().value("id").toInteger(), ids[2]);
        QCOMPARE(msgs.at(1).toObject().value("id").toInteger(), ids[3]);
        const QJsonObject voice = msgs.at(1).toObject();
        QCOMPARE(voice.value("type").toString(), QString("voice"));
        QCOMPARE(voice.value("mimeType").toString(), QString("audio/mp4"));
        QCOMPARE(voice.value("durationMs").toInt(), 1234);
        QCOMPARE(voice.value("clientNonce").toString(), QString("nonce-3"));
        QCOMPARE(voice.value("senderId").toInteger(), alice);
        QCOMPARE(voice.value("ciphertext").toString(), b64(23));
        QVERIFY(voice.value("createdAt").isString());
        // The third message was sent without a type and comes back as "text". Its durationMs is
        // null rather than 0.
        QCOMPARE(msgs.at(0).toObject().value("type").toString(), QString("text"));
        QVERIFY(msgs.at(0).toObject().value("durationMs").isNull());

        // sinceId: the later ones, ascending.
        b = get("bob", QStringLiteral("messages_get.php?userId=%1&sinceId=%2&reactionsVersion=0")
                               .arg(alice)
                               .arg(ids[0]));
        msgs = b.value("messages").toArray();
        // sinceId is exclusive: after the first id there are three messages left, starting with
        // the second. Asking with the newest id gives an empty page.
        QCOMPARE(msgs.size(), 3);
        QCOMPARE(msgs.at(0).toObject().value("id").toInteger(), ids[1]);
        QVERIFY(get("bob",
                    QStringLiteral("messages_get.php?userId=%1&sinceId=%2").arg(alice).arg(ids[3]))
                        .value("messages")
                        .toArray()
                        .isEmpty());

        // Delivered on fetch, read on messages_read (never beyond what exists).
        a = get("alice",
                QStringLiteral("messages_get.php?userId=%1&sinceId=%2").arg(bob).arg(ids[3]));
        // Alice asks with sinceId set to the newest id, so she gets the marks without the
        // messages. Delivery has moved to the last id while the read mark is still 0, so fetching
        // alone does not mark anything as read.
        QCOMPARE(a.value("otherDeliveredUpTo").toInteger(), ids[3]);
        QCOMPARE(a.value("otherReadUpTo").toInteger(), 0);
        // Reading up to the second message leaves the third and fourth unread, which is the 2
        // expected in the next sync.
        QVERIFY(post("bob", "messages_read.php", {{"userId", alice}, {"lastReadMessageId", ids[1]}})
                        .value("ok")
                        .toBool());
        QCOMPARE(sync("bob").value("unread").toArray().at(0).toObject().value("unread").toInt(), 2);
        // Two marks that must not be taken literally. An id 1000 past the last message is cut down
        // to the last one, and the later, lower id does not move the mark back. Both are proved by
        // the single check that otherReadUpTo equals ids[3].
        QVERIFY(post("bob", "messages_read.php",
                     {{"userId", alice}, {"lastReadMessageId", ids[3] + 1000}})
                        .value("ok")
                        .toBool());
        QVERIFY(post("bob", "messages_read.php", {{"userId", alice}, {"lastReadMessageId", ids[0]}})
                        .value("ok")
                        .toBool());
        a = get("alice",
                QStringLiteral("messages_get.php?userId=%1&sinceId=%2").arg(bob).arg(ids[3]));
        QCOMPARE(a.value("otherReadUpTo").toInteger(), ids[3]);
        QVERIFY(sync("bob").value("unread").toArray().isEmpty());
        // Kept for reactions(), which needs a message between alice and bob. It stays 0 if this
        // test stops earlier.
        m_lastDirect = ids[3];
    }

    // Each ciphertext is 1,500,000 bytes, which is 2,000,000 characters of base64, so a page of
    // three is over six million characters. Different fills show that the replies are complete and
    // that the payloads are not mixed up or out of order.
    void largePayloadsComeBackExactly()
    {
        const qint64 erin = m_id["erin"], alice = m_id["alice"];
        QList<qint64> ids;
        for (char fill : {'p', 'q', 'r'}) {
            const QJsonObject r = post("alice", "messages_send.php",
                                       {{"toUserId", erin},
                                        {"ciphertext", b64(1500000, fill)},
                                        {"nonce", b64(12)},
                                        {"type", "image"},
                                        {"mimeType", "image/jpeg"},
                                        {"clientNonce", QString(QChar::fromLatin1(fill))}});
            QVERIFY(r.value("ok").toBool());
            ids.append(r.value("id").toInteger());
        }
        QJsonArray msgs =
                get("erin", QStringLiteral("messages_get.php?userId=%1&limit=2").arg(alice))
                        .value("messages")
                        .toArray();
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).toObject().value("ciphertext").toString(), b64(1500000, 'q'));
        QCOMPARE(msgs.at(1).toObject().value("ciphertext").toString(), b64(1500000, 'r'));
        QCOMPARE(msgs.at(1).toObject().value("clientNonce").toString(), QString("r"));
        // Since sinceId leaves out the id it is given, one less than the first id is needed to
        // include the first message.
        msgs = get("erin", QStringLiteral("messages_get.php?userId=%1&sinceId=%2")
                                   .arg(alice)
                                   .arg(ids[0] - 1))
                       .value("messages")
                       .toArray();
        QCOMPARE(msgs.size(), 3);
        QCOMPARE(msgs.at(0).toObject().value("ciphertext").toString(), b64(1500000, 'p'));
        QCOMPARE(msgs.at(2).toObject().value("id").toInteger(), ids[2]);
    }

    // The rows for directMessageRefusals. "extra" holds the fields that spoil an otherwise valid
    // message. The 403 rows need none, because there it is the pair of accounts that is refused.
    void directMessageRefusals_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("status");
        QTest::newRow("not friends") << "bob"
                                     << "dave" << QJsonObject() << 403;
        QTest::newRow("to self") << "bob"
                                 << "bob" << QJsonObject() << 403;
        QTest::newRow("bad nonce") << "alice"
                                   << "bob" << QJsonObject{{"nonce", b64(11)}} << 400;
        QTest::newRow("bad type") << "alice"
                                  << "bob" << QJsonObject{{"type", "sticker"}} << 400;
        QTest::newRow("ciphertext not base64")
                << "alice"
                << "bob" << QJsonObject{{"ciphertext", "***"}} << 400;
    }
    void directMessageRefusals()
    {
        QFETCH(QString, sender);
        QFETCH(QString, recipient);
        QFETCH(QJsonObject, extra);
        QFETCH(int, status);
        QJsonObject body{{"toUserId", m_id[recipient]},
                         {"ciphertext", b64(20)},
                         {"nonce", b64(12)},
                         {"clientNonce", "x"}};
        // insert() replaces a value that is already there, so a row's nonce, type or ciphertext
        // takes the place of the valid one.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        // Counts the conversation before and after the refused send, to show that nothing was
        // stored in it. This works as long as alice and bob have fewer than 200 messages; at the
        // limit, an extra message would not change the size of the page.
        const qint64 before =
                get("alice",
                    QStringLiteral("messages_get.php?userId=%1&limit=200").arg(m_id["bob"]))
                        .value("messages")
                        .toArray()
                        .size();
        QCOMPARE(post(sender, "messages_send.php", body).value("ok"), QJsonValue(false));
        // The status is read before the next get, which would overwrite it.
        QCOMPARE(m_server.lastStatus(), status);
        QCOMPARE(get("alice",
                     QStringLiteral("messages_get.php?userId=%1&limit=200").arg(m_id["bob"]))
                         .value("messages")
                         .toArray()
                         .size(),
                 before);
        // Accounts that are not friends may not read the conversation either. The row where bob
        // writes to himself also has status 403 and is left out by comparing the names.
        if (sender != recipient && status == 403) {
            get(sender, QStringLiteral("messages_get.php?userId=%1").arg(m_id[recipient]));
            QCOMPARE(m_server.lastStatus(), 403);
        }
    }

    void typing()
    {
        // The sinceId is far above any id in use here, so the reply has no messages and only the
        // state of the conversation matters. reactions() uses the same trick.
        const QString query =
                QStringLiteral("messages_get.php?userId=%1&sinceId=999999999").arg(m_id["alice"]);
        QCOMPARE(get("bob", query).value("otherTyping"), QJsonValue(false));
        // The state belongs to one direction. Alice types to bob, so bob's view turns true, while
        // alice's own view of bob stays false.
        QVERIFY(post("alice", "typing_heartbeat.php", {{"toUserId", m_id["bob"]}})
                        .value("ok")
                        .toBool());
        QCOMPARE(get("bob", query).value("otherTyping"), QJsonValue(true));
        // Only towards the friend it was meant for, and not to non-friends.
        QCOMPARE(
                get("alice",
                    QStringLiteral("messages_get.php?userId=%1&sinceId=999999999").arg(m_id["bob"]))
                        .value("otherTyping"),
                QJsonValue(false));
        QCOMPARE(post("bob", "typing_heartbeat.php", {{"toUserId", m_id["dave"]}}).value("ok"),
                 QJsonValue(false));
        // A sent message ends the typing state.
        post("alice", "messages_send.php",
             {{"toUserId", m_id["bob"]},
              {"ciphertext", b64(20)},
              {"nonce", b64(12)},
              {"clientNonce", "t"}});
        QCOMPARE(get("bob", query).value("otherTyping"), QJsonValue(false));
    }

    // Follows the reaction version of one conversation. The client sends the version it knows and
    // gets a snapshot only if something changed since; otherwise the snapshot is null. The
    // versions v0, v1 and v2 are each taken from a reply and passed on to the next request, so the
    // steps cannot be reordered. Bob ends with no reaction and alice with none.
    void reactions()
    {
        const qint64 bob = m_id["bob"], alice = m_id["alice"];
        // Has places for the other user's id and the known version, filled in this order by two
        // arg() calls.
        const QString bobView =
                QStringLiteral("messages_get.php?userId=%1&sinceId=999999999&reactionsVersion=%2");
        QJsonObject g = get("bob", bobView.arg(alice).arg(0));
        const qint64 v0 = g.value("reactionsVersion").toInteger();
        // Version 0 stands for a client that knows nothing yet. It may get a snapshot only if the
        // conversation already has a version above 0.
        QVERIFY(g.value("reactionsSnapshot").isNull() || v0 > 0);
        QVERIFY(get("bob", bobView.arg(alice).arg(v0)).value("reactionsSnapshot").isNull());

        QCOMPARE(post("bob", "messages_react.php",
                      {{"messageId", m_lastDirect}, {"emoji", QStringLiteral("👍")}})
                         .value("result")
                         .toString(),
                 QString("added"));
        // The reacted message is older than the sinceId and is not in the page, yet its reactions
        // are reported. A client thus learns of changes to messages it already has.
        g = get("bob", bobView.arg(alice).arg(v0));
        const qint64 v1 = g.value("reactionsVersion").toInteger();
        QVERIFY(v1 > v0);
        QJsonArray snap = g.value("reactionsSnapshot").toArray();
        QCOMPARE(snap.size(), 1);
        QCOMPARE(snap.at(0).toObject().value("messageId").toInteger(), m_lastDirect);
        QJsonArray list = snap.at(0).toObject().value("reactions").toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).toObject().value("userId").toInteger(), bob);
        QCOMPARE(list.at(0).toObject().value("emoji").toString(), QStringLiteral("👍"));
        QVERIFY(list.at(0).toObject().value("createdAt").isString());

        // Alice sees the same version; both react; one reaction per user (changed, not added).
        QCOMPARE(get("alice",
                     QStringLiteral(
                             "messages_get.php?userId=%1&sinceId=999999999&reactionsVersion=0")
                             .arg(bob))
                         .value("reactionsVersion")
                         .toInteger(),
                 v1);
        QVERIFY(post("alice", "messages_react.php",
                     {{"messageId", m_lastDirect}, {"emoji", QStringLiteral("❤️")}})
                        .value("ok")
                        .toBool());
        QCOMPARE(post("bob", "messages_react.php",
                      {{"messageId", m_lastDirect}, {"emoji", QStringLiteral("😂")}})
                         .value("result")
                         .toString(),
                 QString("changed"));
        g = get("bob", bobView.arg(alice).arg(v1));
        list = g.value("reactionsSnapshot").toArray().at(0).toObject().value("reactions").toArray();
        QCOMPARE(list.size(), 2);
        const qint64 v2 = g.value("reactionsVersion").toInteger();
        // Each change counts as one step: alice's new reaction and bob's change of emoji take the
        // version from v1 to v1 + 2. A changed emoji must raise it as well, or other clients would
        // not hear of it.
        QCOMPARE(v2, v1 + 2);

        // The same emoji again removes it; the snapshot then lists what is left.
        QCOMPARE(post("bob", "messages_react.php",
                      {{"messageId", m_lastDirect}, {"emoji", QStringLiteral("😂")}})
                         .value("result")
                         .toString(),
                 QString("removed"));
        QCOMPARE(post("alice", "messages_react.php",
                      {{"messageId", m_lastDirect}, {"emoji", QStringLiteral("❤️")}})
                         .value("result")
                         .toString(),
                 QString("removed"));
        g = get("bob", bobView.arg(alice).arg(v2));
        snap = g.value("reactionsSnapshot").toArray();
        // The message is still listed after its last reaction is gone, with an empty list. If it
        // were left out, a client could not tell that it has to clear the reactions it shows.
        QCOMPARE(snap.size(), 1);
        QVERIFY(snap.at(0).toObject().value("reactions").toArray().isEmpty());

        // Strangers cannot react; unknown messages are 404.
        QCOMPARE(post("dave", "messages_react.php", {{"messageId", m_lastDirect}, {"emoji", "x"}})
                         .value("ok"),
                 QJsonValue(false));
        // Dave gets the same 404 as for a message that does not exist, so the answer does not tell
        // him that this id is in use.
        QCOMPARE(m_server.lastStatus(), 404);
        QCOMPARE(post("bob", "messages_react.php", {{"messageId", 0}, {"emoji", "x"}}).value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 404);
    }

    // Clearing a chat is a matter of one side. Alice loses her view of the messages sent so far,
    // carol keeps hers, and later messages reach both. The counts of 1 rely on alice and carol not
    // having written to each other in earlier tests.
    void deleteChatHidesItForOneSide()
    {
        const qint64 alice = m_id["alice"], carol = m_id["carol"];
        post("carol", "messages_send.php",
             {{"toUserId", alice},
              {"ciphertext", b64(20)},
              {"nonce", b64(12)},
              {"clientNonce", "c1"}});
        QVERIFY(post("alice", "messages_delete_chat.php", {{"friendUserId", carol}})
                        .value("ok")
                        .toBool());
        QVERIFY(get("alice", QStringLiteral("messages_get.php?userId=%1&limit=50").arg(carol))
                        .value("messages")
                        .toArray()
                        .isEmpty());
        // The cleared message was never read by alice, so it must also leave her unread counts.
        // Other conversations may still be in the list, hence the loop.
        for (const QJsonValue &u : sync("alice").value("unread").toArray())
            QVERIFY(u.toObject().value("otherUserId").toInteger() != carol);
        QCOMPARE(get("carol", QStringLiteral("messages_get.php?userId=%1&limit=50").arg(alice))
                         .value("messages")
                         .toArray()
                         .size(),
                 1);
        // New messages after the clearing show again.
        post("carol", "messages_send.php",
             {{"toUserId", alice},
              {"ciphertext", b64(20)},
              {"nonce", b64(12)},
              {"clientNonce", "c2"}});
        const QJsonArray after =
                get("alice", QStringLiteral("messages_get.php?userId=%1&limit=50").arg(carol))
                        .value("messages")
                        .toArray();
        // Only the second message may appear. Seeing two here would mean that a new message brings
        // back the cleared history.
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.at(0).toObject().value("clientNonce").toString(), QString("c2"));
    }

    // One group goes through its whole life: created by alice with bob and carol, joined by erin,
    // left by carol, handed to bob, left by alice and deleted. The key version starts at 1 and
    // rises by one with each departure, to 2 and then 3, while adding erin leaves it at 1. Later
    // checks count on the members at that moment, so each step needs the ones before it.
    void groupsLifecycle()
    {
        // alice creates a group with bob and carol (friends); dave is not her friend.
        QCOMPARE(post("alice", "groups_chat_create.php",
                      {{"name", "Trip"}, {"keys", QJsonArray{keyCopy("alice"), keyCopy("dave")}}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 403);
        // Refused because the keys contain no copy for the creator, who would otherwise own a
        // group she cannot read.
        QCOMPARE(post("alice", "groups_chat_create.php",
                      {{"name", "Trip"}, {"keys", QJsonArray{keyCopy("bob")}}})
                         .value("ok"),
                 QJsonValue(false));
        // A name of spaces only counts as no name, although the keys are fine.
        QCOMPARE(post("alice", "groups_chat_create.php",
                      {{"name", "  "}, {"keys", QJsonArray{keyCopy("alice")}}})
                         .value("ok"),
                 QJsonValue(false));
        QJsonObject r = post("alice", "groups_chat_create.php",
                             {{"name", "Trip"},
                              {"keys", QJsonArray{keyCopy("alice", 'a'), keyCopy("bob", 'b'),
                                                  keyCopy("carol", 'c')}}});
        QVERIFY(r.value("ok").toBool());
        const qint64 gid = r.value("id").toInteger();
        QCOMPARE(r.value("name").toString(), QString("Trip"));
        QVERIFY(gid > 0);

        QJsonObject entry = findById(sync("bob").value("groupChats").toArray(), gid);
        QCOMPARE(entry.value("name").toString(), QString("Trip"));
        QCOMPARE(entry.value("creatorId").toInteger(), m_id["alice"]);
        QCOMPARE(entry.value("currentKeyVersion").toInt(), 1);
        QCOMPARE(entry.value("members").toArray().size(), 3);
        // The creator comes first in the member list: the key of 32 times 'a' is alice's.
        QCOMPARE(entry.value("members").toArray().at(0).toObject().value("publicKey").toString(),
                 b64(32, 'a'));
        QJsonArray keys = entry.value("myKeys").toArray();
        // Bob gets his own copy and not those of the others, which the fill 'b' confirms.
        // wrappedByUserId tells him whose public key he needs to open it.
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys.at(0).toObject().value("version").toInt(), 1);
        QCOMPARE(keys.at(0).toObject().value("encryptedGroupKey").toString(), b64(48, 'b'));
        QCOMPARE(keys.at(0).toObject().value("wrappedByUserId").toInteger(), m_id["alice"]);
        QVERIFY(!findById(entry.value("people").toArray(), m_id["alice"]).isEmpty());
        // No message has been sent in the group yet, so the time is null.
        QVERIFY(entry.value("lastMessageAt").isNull());
        QVERIFY(findById(sync("dave").value("groupChats").toArray(), gid).isEmpty());

        // Non-members and non-admins are refused.
        m_server.get(QStringLiteral("groups_chat_get.php?groupId=%1").arg(gid), m_token["dave"]);
        // An existing group answers 403 to someone outside it, while the unknown id below gives
        // 404.
        QCOMPARE(m_server.lastStatus(), 403);
        m_server.get(QStringLiteral("groups_chat_get.php?groupId=%1").arg(gid + 1000),
                     m_token["alice"]);
        QCOMPARE(m_server.lastStatus(), 404);
        QCOMPARE(post("dave", "groups_chat_rename.php", {{"groupId", gid}, {"name", "Mine"}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 403);
        // Bob is a member but not the admin, and adding, deleting, handing over and removing are
        // each refused to him. The same requests from alice, or later from bob as admin, succeed.
        QCOMPARE(post("bob", "groups_chat_add_member.php",
                      {{"groupId", gid},
                       {"username", "erin"},
                       {"encryptedGroupKey", b64(48)},
                       {"groupKeyNonce", b64(12)}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 403);
        QCOMPARE(post("bob", "groups_chat_delete.php", {{"groupId", gid}}).value("ok"),
                 QJsonValue(false));
        QCOMPARE(post("bob", "groups_chat_transfer_admin.php",
                      {{"groupId", gid}, {"userId", m_id["bob"]}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(post("bob", "groups_chat_remove_member.php",
                      {{"groupId", gid}, {"userId", m_id["carol"]}, {"rotatedKeys", QJsonArray()}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 403);

        // Any member may rename the group.
        QVERIFY(post("bob", "groups_chat_rename.php", {{"groupId", gid}, {"name", "Summer trip"}})
                        .value("ok")
                        .toBool());
        QCOMPARE(m_server.get(QStringLiteral("groups_chat_get.php?groupId=%1").arg(gid),
                              m_token["carol"])
                         .value("name")
                         .toString(),
                 QString("Summer trip"));

        // Group messages carry the current key version.
        r = post("bob", "group_messages_send.php",
                 {{"groupId", gid},
                  {"ciphertext", b64(30)},
                  {"nonce", b64(12)},
                  {"clientNonce", "g1"}});
        QVERIFY(r.value("ok").toBool());
        const qint64 m1 = r.value("id").toInteger();
        // The sender did not give a key version. The service sets it and returns it, so the client
        // learns under which version the message was filed.
        QCOMPARE(r.value("keyVersion").toInt(), 1);
        QCOMPARE(post("dave", "group_messages_send.php",
                      {{"groupId", gid}, {"ciphertext", b64(30)}, {"nonce", b64(12)}})
                         .value("ok"),
                 QJsonValue(false));
        // A message counts as unread for the other members but not for its sender.
        QCOMPARE(findById(sync("carol").value("groupChats").toArray(), gid).value("unread").toInt(),
                 1);
        QCOMPARE(findById(sync("bob").value("groupChats").toArray(), gid).value("unread").toInt(),
                 0);

        // Adding a member: a copy of the current version, wrapped by the admin.
        QCOMPARE(post("alice", "groups_chat_add_member.php",
                      {{"groupId", gid},
                       {"username", "bob"},
                       {"encryptedGroupKey", b64(48)},
                       {"groupKeyNonce", b64(12)}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 409);
        // Unlike a removal, adding a member does not change the key. Erin gets a copy of version
        // 1, so only one copy is sent and the others keep theirs.
        QVERIFY(post("alice", "groups_chat_add_member.php",
                     {{"groupId", gid},
                      {"username", "erin"},
                      {"encryptedGroupKey", b64(48, 'e')},
                      {"groupKeyNonce", b64(12, 'e')}})
                        .value("ok")
                        .toBool());
        entry = findById(sync("erin").value("groupChats").toArray(), gid);
        QCOMPARE(entry.value("members").toArray().size(), 4);
        QCOMPARE(entry.value("unread").toInt(), 0); // bob's earlier message is not new to erin
        keys = entry.value("myKeys").toArray();
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys.at(0).toObject().value("version").toInt(), 1);
        QCOMPARE(keys.at(0).toObject().value("wrappedByUserId").toInteger(), m_id["alice"]);
        // Bob's message makes bob one of the group's people.
        QVERIFY(!findById(entry.value("people").toArray(), m_id["bob"])
                         .value("publicKey")
                         .toString()
                         .isEmpty());

        // Removing carol: the new key must reach exactly the remaining members.
        QJsonObject removal{{"groupId", gid},
                            {"userId", m_id["carol"]},
                            {"rotatedKeys", QJsonArray{rotatedCopy(m_id["alice"], '1'),
                                                       rotatedCopy(m_id["bob"], '2')}}};
        QCOMPARE(post("alice", "groups_chat_remove_member.php", removal).value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 400);
        // The second attempt reaches everybody, but also carol, who is being removed and would
        // keep access through her copy. It is refused as well.
        removal["rotatedKeys"] =
                QJsonArray{rotatedCopy(m_id["alice"], '1'), rotatedCopy(m_id["bob"], '2'),
                           rotatedCopy(m_id["erin"], '3'), rotatedCopy(m_id["carol"], '4')};
        QCOMPARE(post("alice", "groups_chat_remove_member.php", removal).value("ok"),
                 QJsonValue(false));
        // Both refused attempts must leave the group untouched, so the version is still 1 and
        // carol is still a member for the third attempt, which has exactly alice, bob and erin.
        QCOMPARE(findById(sync("alice").value("groupChats").toArray(), gid)
                         .value("currentKeyVersion")
                         .toInt(),
                 1);
        removal["rotatedKeys"] =
                QJsonArray{rotatedCopy(m_id["alice"], '1'), rotatedCopy(m_id["bob"], '2'),
                           rotatedCopy(m_id["erin"], '3')};
        QVERIFY(post("alice", "groups_chat_remove_member.php", removal).value("ok").toBool());
        QVERIFY(findById(sync("carol").value("groupChats").toArray(), gid).isEmpty());
        m_server.get(QStringLiteral("group_messages_get.php?groupId=%1&limit=50").arg(gid),
                     m_token["carol"]);
        // Carol is now treated like any outsider and can no longer read even the messages from her
        // time in the group.
        QCOMPARE(m_server.lastStatus(), 403);
        entry = findById(sync("bob").value("groupChats").toArray(), gid);
        QCOMPARE(entry.value("currentKeyVersion").toInt(), 2);
        keys = entry.value("myKeys").toArray();
        // Bob keeps his old copy next to the new one, in order of version. He needs both, because
        // the earlier message still carries version 1.
        QCOMPARE(keys.size(), 2);
        QCOMPARE(keys.at(1).toObject().value("version").toInt(), 2);
        QCOMPARE(keys.at(1).toObject().value("encryptedGroupKey").toString(), b64(48, '2'));
        QCOMPARE(keys.at(1).toObject().value("wrappedByUserId").toInteger(), m_id["alice"]);

        r = post("erin", "group_messages_send.php",
                 {{"groupId", gid},
                  {"ciphertext", b64(31)},
                  {"nonce", b64(12)},
                  {"clientNonce", "g2"},
                  {"type", "image"},
                  {"mimeType", "image/png"}});
        // The first message after the rotation must be filed under the new version.
        QCOMPARE(r.value("keyVersion").toInt(), 2);
        const qint64 m2 = r.value("id").toInteger();
        QVERIFY(m2 > m1);

        QJsonObject page = m_server.get(
                QStringLiteral("group_messages_get.php?groupId=%1&limit=50&reactionsVersion=0")
                        .arg(gid),
                m_token["alice"]);
        QJsonArray msgs = page.value("messages").toArray();
        QCOMPARE(msgs.size(), 2);
        // Each message keeps the version it was sent with; the rotation does not renumber older
        // ones. A client picks the matching entry of myKeys by this number.
        QCOMPARE(msgs.at(0).toObject().value("keyVersion").toInt(), 1);
        QCOMPARE(msgs.at(1).toObject().value("keyVersion").toInt(), 2);
        QCOMPARE(msgs.at(1).toObject().value("type").toString(), QString("image"));
        QCOMPARE(msgs.at(1).toObject().value("mimeType").toString(), QString("image/png"));
        QCOMPARE(msgs.at(1).toObject().value("senderId").toInteger(), m_id["erin"]);
        QCOMPARE(msgs.at(1).toObject().value("clientNonce").toString(), QString("g2"));
        // sinceId and limit follow the same rules as for direct messages: after m1 only m2 is
        // left, and a limit of 1 gives the newest message, not the oldest.
        msgs = m_server.get(QStringLiteral("group_messages_get.php?groupId=%1&sinceId=%2")
                                    .arg(gid)
                                    .arg(m1),
                            m_token["alice"])
                       .value("messages")
                       .toArray();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.at(0).toObject().value("id").toInteger(), m2);
        msgs = m_server.get(QStringLiteral("group_messages_get.php?groupId=%1&limit=1").arg(gid),
                            m_token["alice"])
                       .value("messages")
                       .toArray();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.at(0).toObject().value("id").toInteger(), m2);

        // Group reactions: a version per group, the reactor's name and picture included.
        const qint64 gv0 = page.value("reactionsVersion").toInteger();
        QCOMPARE(post("bob", "group_messages_react.php",
                      {{"groupMessageId", m2}, {"emoji", QStringLiteral("🔥")}})
                         .value("result")
                         .toString(),
                 QString("added"));
        page = m_server.get(
                QStringLiteral("group_messages_get.php?groupId=%1&sinceId=%2&reactionsVersion=%3")
                        .arg(gid)
                        .arg(m2)
                        .arg(gv0),
                m_token["alice"]);
        QVERIFY(page.value("reactionsVersion").toInteger() > gv0);
        const QJsonObject reaction = page.value("reactionsSnapshot")
                                             .toArray()
                                             .at(0)
                                             .toObject()
                                             .value("reactions")
                                             .toArray()
                                             .at(0)
                                             .toObject();
        QCOMPARE(reaction.value("userId").toInteger(), m_id["bob"]);
        QCOMPARE(reaction.value("displayName").toString(), QString("bob"));
        QVERIFY(reaction.contains("avatarUrl"));
        // Asking again with the version just received gives no snapshot, so a client that polls
        // without changes is not sent the list each time.
        QVERIFY(m_server.get(QStringLiteral("group_messages_get.php?groupId=%1&sinceId=%2&"
                                            "reactionsVersion=%3")
                                     .arg(gid)
                                     .arg(m2)
                                     .arg(page.value("reactionsVersion").toInteger()),
                             m_token["alice"])
                        .value("reactionsSnapshot")
                        .isNull());
        QCOMPARE(post("bob", "group_messages_react.php",
                      {{"groupMessageId", m2}, {"emoji", QStringLiteral("🔥")}})
                         .value("result")
                         .toString(),
                 QString("removed"));
        QCOMPARE(post("carol", "group_messages_react.php", {{"groupMessageId", m2}, {"emoji", "x"}})
                         .value("ok"),
                 QJsonValue(false));
        // Carol knows the message id but has left the group. Here the answer is 403, unlike the
        // 404 that a stranger gets for a direct message.
        QCOMPARE(m_server.lastStatus(), 403);

        // Admin hand-over, then the old admin leaves (no copy for the leaver).
        QCOMPARE(post("alice", "groups_chat_transfer_admin.php",
                      {{"groupId", gid}, {"userId", m_id["carol"]}})
                         .value("ok"),
                 QJsonValue(false));
        QVERIFY(post("alice", "groups_chat_transfer_admin.php",
                     {{"groupId", gid}, {"userId", m_id["bob"]}})
                        .value("ok")
                        .toBool());
        // creatorId follows the hand-over: it names the current admin, not the account that once
        // created the group.
        QCOMPARE(findById(sync("erin").value("groupChats").toArray(), gid)
                         .value("creatorId")
                         .toInteger(),
                 m_id["bob"]);
        // Alice is an ordinary member by now and removes herself with the same script. The one who
        // leaves supplies the new key for those who stay, so only bob and erin get copies.
        QVERIFY(post("alice", "groups_chat_remove_member.php",
                     {{"groupId", gid},
                      {"userId", m_id["alice"]},
                      {"rotatedKeys",
                       QJsonArray{rotatedCopy(m_id["bob"], '5'), rotatedCopy(m_id["erin"], '6')}}})
                        .value("ok")
                        .toBool());
        entry = findById(sync("erin").value("groupChats").toArray(), gid);
        QCOMPARE(entry.value("currentKeyVersion").toInt(), 3);
        // The newest copy was wrapped by alice, who has just left. Erin still needs her public key
        // to open it, which is why alice has to remain among the people of the group.
        QCOMPARE(entry.value("myKeys")
                         .toArray()
                         .last()
                         .toObject()
                         .value("wrappedByUserId")
                         .toInteger(),
                 m_id["alice"]);
        QVERIFY(!findById(entry.value("people").toArray(), m_id["alice"])
                         .isEmpty()); // the wrapper stays known

        QVERIFY(post("bob", "groups_chat_delete.php", {{"groupId", gid}}).value("ok").toBool());
        QVERIFY(findById(sync("erin").value("groupChats").toArray(), gid).isEmpty());
        m_server.get(QStringLiteral("group_messages_get.php?groupId=%1&limit=50").arg(gid),
                     m_token["erin"]);
        // For erin, who was a member until the end, the deleted group is now unknown (404) rather
        // than forbidden.
        QCOMPARE(m_server.lastStatus(), 404);
    }

    // A send whose answer is lost is sent again by Qt's network access on its
    // own; the service stores it once and answers the re-send with the same id.
    void resentSendsAreStoredOnce()
    {
        const qint64 bob = m_id["bob"];
        const QJsonObject created =
                post("alice", "groups_chat_create.php",
                     {{"name", "Once"}, {"keys", QJsonArray{keyCopy("alice"), keyCopy("bob")}}});
        QVERIFY(created.value("ok").toBool());
        const qint64 gid = created.value("id").toInteger();

        // One kind of send: the script, the message body, and the query that lists the
        // conversation it ends up in. Direct and group messages run through the same steps below.
        struct Case
        {
            QString script;
            QJsonObject body;
            QString fetch;
        };
        const QList<Case> cases{
                {"messages_send.php",
                 {{"toUserId", bob},
                  {"ciphertext", b64(20)},
                  {"nonce", b64(12)},
                  {"clientNonce", "lost-1"}},
                 QStringLiteral("messages_get.php?userId=%1&limit=200&reactionsVersion=0")
                         .arg(bob)},
                {"group_messages_send.php",
                 {{"groupId", gid},
                  {"ciphertext", b64(20)},
                  {"nonce", b64(12)},
                  {"clientNonce", "lost-2"}},
                 QStringLiteral("group_messages_get.php?groupId=%1&limit=200&reactionsVersion=0")
                         .arg(gid)},
        };
        for (const Case &c : cases) {
            // The fault hits one request only, so the first try loses its answer and the repeated
            // one gets through. It is set for each case, as it is bound to one script.
            m_server.setFault({{"script", c.script}, {"mode", "lose-reply"}, {"count", 1}});
            const QJsonObject r = post("alice", c.script, c.body);
            // Faults are cleared before the checks, so that the later sends and fetches run
            // normally whatever happened to the first one.
            m_server.clearFaults();
            QVERIFY2(r.value("ok").toBool(), qPrintable(c.script)); // the re-send's answer
            const qint64 id = r.value("id").toInteger();
            // Collects the ids of the stored messages with this clientNonce. The list must hold
            // exactly the id from the answer: two entries would mean the message was stored twice,
            // and another id would mean the client was told about the wrong one.
            QList<qint64> stored;
            for (const QJsonValue &m : get("alice", c.fetch).value("messages").toArray())
                if (m.toObject().value("clientNonce").toString()
                    == c.body.value("clientNonce").toString())
                    stored << m.toObject().value("id").toInteger();
            QCOMPARE(stored, QList<qint64>{id});
            // The same clientNonce on a message sealed anew (another device) is
            // another message.
            QJsonObject again = c.body;
            // Only the nonce differs now, filled with 'n' instead of 'x'. Since this must give a
            // new, higher id, the service may not recognise a repeat by clientNonce alone.
            again.insert("nonce", b64(12, 'n'));
            const QJsonObject other = post("alice", c.script, again);
            QVERIFY(other.value("ok").toBool());
            QVERIFY(other.value("id").toInteger() > id);
        }
    }

    // A dropped request's re-send gets no answer either, however late it comes
    // and whatever the same client sends in between; the request after it is
    // answered, and clearing the faults ends the watch. Raw sockets stand in
    // for the client here, so nothing re-sends behind the test's back.
    void droppedRequestsStayUnanswered()
    {
        const QByteArray body = R"({"displayName":"Alice"})";
        // The count of 1 covers one request from the client's point of view. The repeat with the
        // same content belongs to it, so two posts stay without an answer and the third gets one.
        m_server.setFault({{"script", "profile_update.php"}, {"mode", "drop"}, {"count", 1}});
        QVERIFY(rawPost("profile_update.php", body).isEmpty()); // dropped
        QVERIFY(sync("alice").value("ok").toBool()); // the same client, in between
        QVERIFY(rawPost("profile_update.php", body).isEmpty()); // its re-send, late
        QVERIFY(rawPost("profile_update.php", body).startsWith("HTTP/1.1 200"));

        // The same start, but the faults are cleared before the repeat arrives. It is then
        // answered at once, whereas without clearing it would have been silent like the second
        // post above. The name was already set by then, and sending it unchanged still gives 200,
        // although erin's different name was refused with 409.
        m_server.setFault({{"script", "profile_update.php"}, {"mode", "drop"}, {"count", 1}});
        QVERIFY(rawPost("profile_update.php", body).isEmpty());
        m_server.clearFaults();
        QVERIFY(rawPost("profile_update.php", body).startsWith("HTTP/1.1 200"));
    }

    // Here the admin leaves without handing over first, as opposed to the end of groupsLifecycle.
    // The only other member, bob, must take over, or the group would have nobody to manage it.
    void adminLeavingHandsOver()
    {
        QJsonObject r =
                post("alice", "groups_chat_create.php",
                     {{"name", "Pair"}, {"keys", QJsonArray{keyCopy("alice"), keyCopy("bob")}}});
        const qint64 gid = r.value("id").toInteger();
        QVERIFY(post("alice", "groups_chat_remove_member.php",
                     {{"groupId", gid},
                      {"userId", m_id["alice"]},
                      {"rotatedKeys", QJsonArray{rotatedCopy(m_id["bob"], '7')}}})
                        .value("ok")
                        .toBool());
        QCOMPARE(findById(sync("bob").value("groupChats").toArray(), gid)
                         .value("creatorId")
                         .toInteger(),
                 m_id["bob"]);
        // Bob is the last member, so there is nobody left to receive a new key and an empty list
        // is the right one. Afterwards the group is no longer in his list.
        r = post("bob", "groups_chat_remove_member.php",
                 {{"groupId", gid}, {"userId", m_id["bob"]}, {"rotatedKeys", QJsonArray()}});
        QVERIFY(r.value("ok").toBool());
        QVERIFY(findById(sync("bob").value("groupChats").toArray(), gid).isEmpty());
    }

    // Writes a message and a group, restarts the server and reads both back. The tokens from
    // initTestCase are used on both sides of the restart, so the sessions have to survive it as
    // well.
    void conversationsSurviveRestart()
    {
        const QJsonObject before = post("alice", "messages_send.php",
                                        {{"toUserId", m_id["bob"]},
                                         {"ciphertext", b64(20)},
                                         {"nonce", b64(12)},
                                         {"clientNonce", "r1"}});
        QVERIFY(before.value("ok").toBool());
        const QJsonObject group =
                post("alice", "groups_chat_create.php",
                     {{"name", "Kept"}, {"keys", QJsonArray{keyCopy("alice"), keyCopy("bob")}}});
        QVERIFY(m_server.restart());
        const QJsonArray msgs =
                get("bob", QStringLiteral("messages_get.php?userId=%1&limit=1").arg(m_id["alice"]))
                        .value("messages")
                        .toArray();
        QCOMPARE(msgs.at(0).toObject().value("clientNonce").toString(), QString("r1"));
        QCOMPARE(findById(sync("bob").value("groupChats").toArray(), group.value("id").toInteger())
                         .value("name")
                         .toString(),
                 QString("Kept"));
        const QJsonObject after = post("alice", "messages_send.php",
                                       {{"toUserId", m_id["bob"]},
                                        {"ciphertext", b64(20)},
                                        {"nonce", b64(12)},
                                        {"clientNonce", "r2"}});
        // Numbering must continue after a restart. If ids started again from a low value, clients
        // that ask with sinceId would never see the new messages.
        QVERIFY(after.value("id").toInteger() > before.value("id").toInteger());
    }

private:
    // Sends as the named account. A name that is not in m_token gives an empty token, so an
    // account created inside a test, such as fred, has to use m_server directly.
    QJsonObject post(const QString &who, const QString &script, const QJsonObject &body)
    {
        return m_server.post(script, body, m_token.value(who));
    }
    // The second argument is the script together with its query, already filled in and URL-encoded
    // where needed.
    QJsonObject get(const QString &who, const QString &scriptWithQuery)
    {
        return m_server.get(scriptWithQuery, m_token.value(who));
    }
    // Asks for the whole state of an account as the server has it now. Nothing is cached, so a
    // test calls it again after each change.
    QJsonObject sync(const QString &who) { return get(who, "sync.php"); }
    // One request on a connection of its own, as alice; what came back before
    // the service closed the connection (empty when it answered nothing).
    QByteArray rawPost(const QString &script, const QByteArray &body)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_server.port()));
        // This text is neither empty nor the start of an HTTP answer, so a failed connection fails
        // both kinds of check and is not mistaken for a dropped request.
        if (!socket.waitForConnected(10000))
            return "not connected";
        // The request is written out by hand. Content-Length must match the body, or the service
        // would wait for more or cut it short, and "Connection: close" asks it to close when done,
        // which ends the loop below.
        socket.write("POST /api/" + script.toLatin1()
                     + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Authorization: Bearer "
                     + m_token.value("alice").toLatin1()
                     + "\r\n"
                       "Content-Type: application/json\r\nConnection: close\r\n"
                       "Content-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        // The wait functions drive the socket, since no event loop runs here. The loop ends when
        // the connection closes or when nothing arrives for ten seconds.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        // Bytes that came in together with the close may still be in the buffer after the loop has
        // ended, so they are read here.
        return answer + socket.readAll();
    }

    // One server for the whole run. Its accounts, messages and groups stay until the end, which is
    // why the tests depend on each other.
    KavloTestServer m_server;
    // Session tokens by username, filled in initTestCase and not renewed later.
    QHash<QString, QString> m_token;
    // User ids by username. The tests read it with [], which adds an unknown name with the id 0
    // instead of failing.
    QHash<QString, qint64> m_id;
    // The id of the last message sent in directMessages(), used by reactions().
    qint64 m_lastDirect = 0;
};

// Runs the tests without a window system. The network code needs the event loop this provides, and
// QImage can encode the test picture without a GUI application. The generated file included below
// is needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServerSocial)
#include "tst_server_social.moc"
