// The periodic sync against the local chat service: the first sync after
// sign-in, later syncs that bring changes, sounds, the new-message preview,
// the in-flight guard and a reply that outlives its session.

#include "synctest.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace synctest;

// Drives one AuthClient against a local server and checks what syncs do to its lists and which
// events, sounds and notifications a Recorder collects. Other accounts change the server's state
// by posting straight to its scripts with their own tokens, and syncUntil then waits until the
// client has caught up. The slots run in declaration order and share the client, the accounts and
// the friendships, so the counts in one test rest on what earlier ones left behind; moving or
// dropping a test shifts the numbers after it.
class TestSyncService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstSync();
    void newRequestAndNewFriend();
    void presenceChanges();
    void unreadCounts();
    void previewWhileInactive_data();
    void previewWhileInactive();
    void noPreviewForOpenConversation();
    void awaySilencesSounds();
    void groupChanges();
    void droppedFriend();
    void inFlightGuard();
    void replyOfEndedSession();

private:
    QString token(const QString &name) const { return m_tokens.value(name); }
    // Asks the server as the named account itself, not through m_client. It is a sync.php request
    // of its own, so keep it out of tests that count or delay calls to that script.
    QString displayNameOf(const QString &name)
    {
        return server.get("sync.php", token(name))
                .value("me")
                .toObject()
                .value("displayName")
                .toString();
    }

    QTemporaryDir m_config;
    KavloTestServer server;
    QHash<QString, QString> m_tokens;
    QHash<QString, qint64> m_ids;
    // The private half seals bob's messages in the preview test; the public half is what alice's
    // friend list must show.
    KavloCrypto::KeyPair m_bobKeys;
    // A pointer, because the client may only be built once initTestCase has redirected paths and
    // settings.
    AuthClient *m_client = nullptr;
    Recorder *m_rec = nullptr;
};

void TestSyncService::initTestCase()
{
    // Has to come before the client is created, so that the standard paths already point to the
    // test locations and not to the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    isolateSettings(m_config.path(), "tst_syncservice");
    QVERIFY(server.start());
    for (const QString name : {"alice", "bob", "cleo", "dan", "eve", "gus"}) {
        QVERIFY2(server.createAccount(name, kPassword), qPrintable(name));
        m_tokens.insert(name, server.login(name, kPassword));
        m_ids.insert(name, userIdOf(server, token(name)));
    }
    // Gives alice one entry of each kind before she first signs in: bob as a friend, cleo as an
    // incoming request and dan as an outgoing one.
    QVERIFY(server.makeFriends("alice", kPassword, "bob", kPassword));
    QVERIFY(server.post("friends_request.php", {{"username", "alice"}}, token("cleo"))
                    .value("ok")
                    .toBool());
    QVERIFY(server.post("friends_request.php", {{"username", "dan"}}, token("alice"))
                    .value("ok")
                    .toBool());
    m_bobKeys = registerKeys(server, token("bob"));
    QCOMPARE(m_bobKeys.publicKey.size(), 32);

    m_client = new AuthClient;
    // 1 stands for an active window and 0 for an inactive one; message previews are expected only
    // while it is inactive.
    m_client->setApplicationActiveForTesting(1);
    m_rec = new Recorder(*m_client);
}

void TestSyncService::cleanupTestCase()
{
    // The recorder was built on the client, so it goes first. Both are still null if initTestCase
    // stopped early, and deleting null does nothing.
    delete m_rec;
    delete m_client;
}

void TestSyncService::firstSync()
{
    QVERIFY(signIn(*m_client, server, "alice"));
    const QString cleo = displayNameOf("cleo");
    QVERIFY(m_rec->events.size() >= 4);
    // Only the first four events are compared, as further syncs may already have added more. The
    // request to dan causes no event; it shows up only in outgoingRequests().
    QCOMPARE(m_rec->events.mid(0, 4),
             (QStringList{"friendAdded:bob", "friendRequestIncoming:cleo:" + cleo, "friendsChanged",
                          "groupChatsChanged"}));
    // Friends and requests found by the first sync are announced but make no sound, unlike the
    // same changes in later syncs.
    QVERIFY2(m_rec->sounds.isEmpty(), qPrintable(m_rec->sounds.join(',')));

    QCOMPARE(m_client->friends().size(), 1);
    const QVariantMap bob = m_client->friends().at(0).toMap();
    QCOMPARE(bob.value("id").toLongLong(), m_ids.value("bob"));
    QCOMPARE(bob.value("publicKey").toString(),
             QString::fromLatin1(m_bobKeys.publicKey.toBase64()));
    QCOMPARE(bob.value("unreadCount").toInt(), 0);
    QCOMPARE(m_client->pendingRequests().size(), 1);
    QCOMPARE(m_client->outgoingRequests().size(), 1);
    QCOMPARE(m_client->outgoingRequests().at(0).toMap().value("username").toString(),
             QString("dan"));
    QCOMPARE(m_client->myUsername(), QString("alice"));

    // Later syncs of an unchanged account announce nothing.
    m_rec->clear();
    // groupChatsChanged comes even when nothing has changed, so it serves as the count of handled
    // replies. Two are awaited because the first may answer a sync that was under way before the
    // recorder was cleared.
    QVERIFY(syncUntil(*m_client, [&] { return m_rec->events.count("groupChatsChanged") >= 2; }));
    QCOMPARE(m_rec->announcements(), QStringList());
    QCOMPARE(m_rec->sounds, QStringList());
}

void TestSyncService::newRequestAndNewFriend()
{
    m_rec->clear();
    QVERIFY(server.post("friends_request.php", {{"username", "alice"}}, token("eve"))
                    .value("ok")
                    .toBool());
    // Two requests: cleo's from the setup and the new one from eve.
    QVERIFY(syncUntil(*m_client, [&] { return m_client->pendingRequests().size() == 2; }));
    QCOMPARE(m_rec->announcements(),
             QStringList{"friendRequestIncoming:eve:" + displayNameOf("eve")});
    QCOMPARE(m_rec->sounds, QStringList{"friend_request"});

    // dan answers alice's request by asking back: friends at once.
    m_rec->clear();
    const QJsonObject back =
            server.post("friends_request.php", {{"username", "alice"}}, token("dan"));
    QCOMPARE(back.value("status").toString(), QString("auto_accepted"));
    // bob and now dan. The friendship comes from the server's auto_accepted answer, with no accept
    // call from alice's client.
    QVERIFY(syncUntil(*m_client, [&] { return m_client->friends().size() == 2; }));
    QCOMPARE(m_rec->announcements(), QStringList{"friendAdded:dan"});
    QCOMPARE(m_rec->sounds, QStringList{"friend_added"});
    QCOMPARE(m_client->outgoingRequests().size(), 0); // the sent request is gone, silently
}

void TestSyncService::presenceChanges()
{
    m_rec->clear();
    QVERIFY(server.post("presence_heartbeat.php", {{"status", "away"}}, token("bob"))
                    .value("ok")
                    .toBool());
    QVERIFY(syncUntil(*m_client, [&] {
        return findByName(m_client->friends(), "bob").value("status").toString() == "away";
    }));
    // One more sync with the status unchanged.
    const int replies = m_rec->events.count("groupChatsChanged");
    // Without this extra reply the check below could not tell one announcement per change from one
    // per sync.
    QVERIFY(syncUntil(*m_client,
                      [&] { return m_rec->events.count("groupChatsChanged") > replies; }));
    QCOMPARE(m_rec->announcements(), QStringList{"presenceChanged:bob:away"});
    QCOMPARE(m_rec->sounds, QStringList());
}

void TestSyncService::unreadCounts()
{
    // Drops the requests of earlier tests, so that the search for preview fetches below sees only
    // this test's traffic.
    server.clearRequests();
    m_rec->clear();
    QVERIFY(sendMessage(server, token("bob"), m_ids.value("alice"), "text", "one", {}));
    QVERIFY(sendMessage(server, token("bob"), m_ids.value("alice"), "text", "two", {}));
    QVERIFY(syncUntil(*m_client, [&] {
        return findByName(m_client->friends(), "bob").value("unreadCount").toInt() == 2;
    }));
    QCOMPARE(m_rec->sounds, QStringList{"message"}); // one sound however many arrived

    // Unchanged over further syncs: no sound.
    const int replies = m_rec->events.count("groupChatsChanged");
    QVERIFY(syncUntil(*m_client,
                      [&] { return m_rec->events.count("groupChatsChanged") >= replies + 2; }));
    QCOMPARE(m_rec->sounds, QStringList{"message"});
    // The window is active: no preview was fetched.
    QVERIFY(m_rec->notifications.isEmpty());
    // A preview fetch is recognised by limit=1 in its query; other calls to this script are
    // allowed.
    for (const QJsonObject &r : server.requestsTo("messages_get.php"))
        QVERIFY(!r.value("query").toString().contains("limit=1"));

    // Reading the conversation elsewhere drops the count: no sound either.
    QVERIFY(server.post("messages_read.php",
                        {{"userId", m_ids.value("bob")}, {"lastReadMessageId", 1000000}},
                        token("alice"))
                    .value("ok")
                    .toBool());
    // The read mark was posted with alice's token but not through m_client, so the client can
    // learn of the lower count only from a sync.
    QVERIFY(syncUntil(*m_client, [&] {
        return findByName(m_client->friends(), "bob").value("unreadCount").toInt() == 0;
    }));
    QCOMPARE(m_rec->sounds, QStringList{"message"});
}

void TestSyncService::previewWhileInactive_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    // When false, the message is sent without a shared secret, so alice's client cannot open it.
    QTest::addColumn<bool>("sealedForAlice");
    QTest::addColumn<QString>("preview");

    // The longest text that is shown whole. With 81 units the preview keeps the first 80 and adds
    // an ellipsis, so it is itself 81 units long.
    const QString eighty(80, QChar('a'));
    QTest::newRow("text") << "text"
                          << "See you at 8?" << true << "See you at 8?";
    QTest::newRow("80 units, whole") << "text" << eighty << true << eighty;
    QTest::newRow("81 units, cut") << "text" << eighty + "b" << true << eighty + QChar(0x2026);
    // An empty text gets the same wording as a message that cannot be opened.
    QTest::newRow("empty text") << "text"
                                << "" << true << "New message";
    // The media rows carry bytes that are no valid media, which shows that the label depends on
    // the message type and not on decoding the content.
    QTest::newRow("image") << "image"
                           << "not really a png" << true << QString::fromUtf8("📷 Photo");
    QTest::newRow("voice") << "voice"
                           << "not really audio" << true << QString::fromUtf8("🎤 Voice message");
    QTest::newRow("video") << "video"
                           << "not really video" << true << QString::fromUtf8("🎥 Video");
    QTest::newRow("does not open") << "text"
                                   << "secret" << false << "New message";
}

void TestSyncService::previewWhileInactive()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(bool, sealedForAlice);
    QFETCH(QString, preview);

    // Takes alice's public key from bob's own friend list, the way a sender would obtain it.
    // Combined with bob's private key it gives the secret alice can derive from her private key
    // and bob's public one.
    const QJsonArray bobFriends = server.get("sync.php", token("bob")).value("friends").toArray();
    QByteArray alicePublic;
    for (const QJsonValue &f : bobFriends)
        if (f.toObject().value("username").toString() == "alice")
            alicePublic =
                    QByteArray::fromBase64(f.toObject().value("publicKey").toString().toLatin1());
    // Also fails when alice is missing from the list, since the key is then empty.
    QCOMPARE(alicePublic.size(), 32);
    const QByteArray secret =
            sealedForAlice ? KavloCrypto::deriveSharedSecret(m_bobKeys.privateKey, alicePublic)
                           : QByteArray();

    const QString mediaDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                             + QStringLiteral("/media");
    // Compared with a second listing at the end. If the directory does not exist, both listings
    // are empty and still match.
    const QStringList mediaBefore = QDir(mediaDir).entryList(QDir::Files);

    // Must happen before the message is sent; a sync that picks it up while the window is active
    // produces no notification.
    m_client->setApplicationActiveForTesting(0);
    server.clearRequests();
    m_rec->clear();
    QVERIFY(sendMessage(server, token("bob"), m_ids.value("alice"), type, text.toUtf8(), secret));
    QVERIFY(syncUntil(*m_client, [&] { return !m_rec->notifications.isEmpty(); }));
    // Set back before the comparisons, because a failed one returns at once and would leave the
    // window inactive for the next row.
    m_client->setApplicationActiveForTesting(1);

    QCOMPARE(m_rec->notifications.size(), 1);
    // The fields are display name, preview text, username and user id as a string.
    QCOMPARE(m_rec->notifications.at(0), (QStringList{displayNameOf("bob"), preview, "bob",
                                                      QString::number(m_ids.value("bob"))}));
    QCOMPARE(m_rec->sounds, QStringList{"message"});
    const QList<QJsonObject> fetches = server.requestsTo("messages_get.php");
    // One new message costs one fetch of one message, even though bob's unread messages from
    // earlier rows are still there.
    QCOMPARE(fetches.size(), 1);
    QCOMPARE(fetches.at(0).value("query").toString(),
             QStringLiteral("userId=%1&limit=1").arg(m_ids.value("bob")));
    // Nothing opened for a preview is written to disk.
    QCOMPARE(QDir(mediaDir).entryList(QDir::Files), mediaBefore);
}

void TestSyncService::noPreviewForOpenConversation()
{
    m_client->setApplicationActiveForTesting(0);
    // Makes bob's the open conversation until stopMessagePolling() below. That alone must suppress
    // the preview, as the window is inactive here.
    m_client->loadMessages("bob");
    // Earlier tests may have left unread messages, so the wait below looks for a rise and not for
    // a fixed number.
    const int before = findByName(m_client->friends(), "bob").value("unreadCount").toInt();
    server.clearRequests();
    m_rec->clear();
    QVERIFY(sendMessage(server, token("bob"), m_ids.value("alice"), "text", "open", {}));
    QVERIFY(syncUntil(*m_client, [&] {
        return findByName(m_client->friends(), "bob").value("unreadCount").toInt() > before;
    }));
    m_client->stopMessagePolling();
    m_client->setApplicationActiveForTesting(1);
    QVERIFY(m_rec->notifications.isEmpty());
    // The open conversation may fetch messages on its own account; only the preview's limit=1 is
    // ruled out.
    for (const QJsonObject &r : server.requestsTo("messages_get.php"))
        QVERIFY(!r.value("query").toString().contains("limit=1"));
}

void TestSyncService::awaySilencesSounds()
{
    m_client->setPresence("away");
    m_client->setApplicationActiveForTesting(0);
    m_rec->clear();
    QVERIFY(sendMessage(server, token("bob"), m_ids.value("alice"), "text", "psst", {}));
    QVERIFY(server.post("friends_request.php", {{"username", "alice"}}, token("gus"))
                    .value("ok")
                    .toBool());
    // Waits for both effects, as the message and the request may arrive in different syncs. The
    // three requests are those of cleo, eve and gus.
    QVERIFY(syncUntil(*m_client, [&] {
        return !m_rec->notifications.isEmpty() && m_client->pendingRequests().size() == 3;
    }));
    // Announced and previewed, but not heard; sending is silent too.
    QVERIFY(m_rec->announcements().contains("friendRequestIncoming:gus:" + displayNameOf("gus")));
    QVERIFY(!m_client->sendChatMessage("bob", "quietly").isEmpty());
    QCOMPARE(m_rec->sounds, QStringList());

    // The comparison is exact: capitals do not mute.
    m_client->setPresence("AWAY");
    m_rec->clear();
    QVERIFY(sendMessage(server, token("bob"), m_ids.value("alice"), "text", "loud", {}));
    QVERIFY(syncUntil(*m_client, [&] { return !m_rec->notifications.isEmpty(); }));
    QCOMPARE(m_rec->sounds, QStringList{"message"});
    QVERIFY(!m_client->sendChatMessage("bob", "out loud").isEmpty());
    // The order matters: the sound for the received message was recorded before sending added its
    // own.
    QCOMPARE(m_rec->sounds, (QStringList{"message", "sent"}));

    m_client->setPresence("online");
    m_client->setApplicationActiveForTesting(1);
}

void TestSyncService::groupChanges()
{
    // Builds one member's entry for the key list. Random bytes will do, because the checks below
    // look at the key's version and sender and never unwrap it.
    const auto copy = [](const QString &username) {
        return QJsonObject{
                {"username", username},
                {"encryptedGroupKey", QString::fromLatin1(KavloCrypto::randomBytes(48).toBase64())},
                {"groupKeyNonce", QString::fromLatin1(KavloCrypto::randomBytes(12).toBase64())}};
    };
    m_rec->clear();
    const QJsonObject created = server.post(
            "groups_chat_create.php",
            {{"name", "Team"}, {"keys", QJsonArray{copy("dan"), copy("alice")}}}, token("dan"));
    QVERIFY(created.value("ok").toBool());
    const int groupId = created.value("id").toInt();

    QVERIFY(syncUntil(*m_client, [&] { return m_client->groupChats().size() == 1; }));
    QVariantMap chat = m_client->groupChats().at(0).toMap();
    QCOMPARE(chat.value("id").toInt(), groupId);
    QCOMPARE(chat.value("name").toString(), QString("Team"));
    QCOMPARE(chat.value("creatorId").toLongLong(), m_ids.value("dan"));
    QCOMPARE(chat.value("members").toList().size(), 2);
    // dan sent two copies of the key, but alice's list holds only the one meant for her.
    QCOMPARE(chat.value("myKeys").toList().size(), 1);
    const QVariantMap key = chat.value("myKeys").toList().at(0).toMap();
    QCOMPARE(key.value("version").toInt(), 1);
    QCOMPARE(key.value("wrappedByUserId").toLongLong(), m_ids.value("dan"));
    QVERIFY(!findByName(chat.value("people").toList(), "dan").isEmpty());

    QVERIFY(server.post("groups_chat_rename.php", {{"groupId", groupId}, {"name", "Crew"}},
                        token("dan"))
                    .value("ok")
                    .toBool());
    QVERIFY(syncUntil(*m_client, [&] {
        // value(0) yields an empty entry if the list has none while waiting, where at(0) would be
        // out of range.
        return m_client->groupChats().value(0).toMap().value("name").toString() == "Crew";
    }));
    QVERIFY(server.post("groups_chat_delete.php", {{"groupId", groupId}}, token("dan"))
                    .value("ok")
                    .toBool());
    QVERIFY(syncUntil(*m_client, [&] { return m_client->groupChats().isEmpty(); }));
    // Groups never announce anything of their own, nor make a sound.
    QCOMPARE(m_rec->announcements(), QStringList());
    // The recorder was cleared before the group was created, so this covers creating, renaming and
    // deleting together.
    QCOMPARE(m_rec->sounds, QStringList());
}

void TestSyncService::droppedFriend()
{
    m_rec->clear();
    QVERIFY(server.post("friends_remove.php", {{"friendUserId", m_ids.value("alice")}},
                        token("bob"))
                    .value("ok")
                    .toBool());
    // Leaves dan as alice's only friend, which the last test relies on.
    QVERIFY(syncUntil(*m_client, [&] { return findByName(m_client->friends(), "bob").isEmpty(); }));
    QCOMPARE(m_rec->announcements(), QStringList());
    QCOMPARE(m_rec->sounds, QStringList());

    // The name is no longer known: operations addressed to it send nothing.
    server.clearRequests();
    m_client->removeFriend("bob");
    m_client->sendTypingHeartbeat("bob");
    // That nothing was sent can only be seen after giving a request time to arrive.
    QTest::qWait(300);
    QVERIFY(server.requestsTo("friends_remove.php").isEmpty());
    QVERIFY(server.requestsTo("typing_heartbeat.php").isEmpty());
}

void TestSyncService::inFlightGuard()
{
    // Short enough to let the unanswered sync expire within the test, yet longer than the quiet
    // period checked below.
    m_client->setTransferTimeoutForTesting(2500);
    server.setFault({{"script", "sync.php"}, {"mode", "silence"}});
    server.clearRequests();
    const int friendsBefore = m_client->friends().size();
    QVERIFY(QTest::qWaitFor(
            [&] {
                // Triggered again on each poll, because a sync from before the fault may still be
                // running and the guard then drops the trigger.
                m_client->refreshFriends();
                return server.requestsTo("sync.php").size() == 1;
            },
            20000));
    m_rec->clear();

    // While it is outstanding, neither triggers nor timer ticks send another.
    for (int i = 0; i < 5; ++i) {
        m_client->refreshFriends();
        QTest::qWait(20);
    }
    // Five rounds of 20 ms plus 1600 ms make about 1.7 s, which stays below the 2.5 s timeout, so
    // the first request is still outstanding when counted.
    QTest::qWait(1600);
    QCOMPARE(server.requestsTo("sync.php").size(), 1);

    // The transfer times out: nothing changed, and the next trigger goes out.
    QVERIFY(QTest::qWaitFor([&] { return server.requestsTo("sync.php").size() == 2; }, 20000));
    // The second request goes unanswered as well, so an event here could only stem from the
    // timeout of the first.
    QCOMPARE(m_rec->events, QStringList());
    QCOMPARE(m_client->friends().size(), friendsBefore);

    server.clearFaults();
    m_client->setTransferTimeoutForTesting(15000);
    // The limit exceeds both timeouts set in this test, which leaves room for the held request to
    // expire before a sync succeeds.
    QVERIFY(QTest::qWaitFor([&] { return m_rec->events.contains("friendsChanged"); }, 20000));
}

// A sync that is still outstanding at logout belongs to the ended session:
// it must not fill the next session's lists or spoil its silent first sync.
void TestSyncService::replyOfEndedSession()
{
    // With a count of 1 only alice's sync is delayed; dan's after the new sign-in is answered
    // normally.
    server.setFault({{"script", "sync.php"}, {"mode", "delay"}, {"ms", 1500}, {"count", 1}});
    server.clearRequests();
    QVERIFY(QTest::qWaitFor(
            [&] {
                m_client->refreshFriends();
                return server.requestsTo("sync.php").size() == 1;
            },
            20000));
    // Has to fall within the 1500 ms delay, otherwise the reply would still belong to a running
    // session.
    m_client->logout();
    QVERIFY(m_client->friends().isEmpty());

    m_rec->clear();
    QVERIFY(signIn(*m_client, server, "dan"));
    QTest::qWait(1800); // the delayed reply of alice's session has arrived by now
    QCOMPARE(m_client->myUsername(), QString("dan"));
    QCOMPARE(m_client->friends().size(), 1);
    // The size alone proves little: alice's list would also hold one friend, namely dan. The name
    // shows whose list it is.
    QCOMPARE(findByName(m_client->friends(), "alice").value("id").toLongLong(),
             m_ids.value("alice"));
    // alice has three pending requests by now, so a late reply that was let in would show here.
    QVERIFY(m_client->pendingRequests().isEmpty());
    QCOMPARE(m_rec->announcements(), QStringList{"friendAdded:alice"});
    // If the old reply had counted as the first sync, dan's real one would be a later sync and
    // friendAdded would be heard.
    QCOMPARE(m_rec->sounds, QStringList());
}

QTEST_MAIN(TestSyncService)
#include "tst_syncservice.moc"
