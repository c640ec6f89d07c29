// People operations against the local chat service: what each one sends,
// what it announces on success, its failure texts, and the names that are
// not friends (which send nothing).

#include "synctest.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace synctest;

namespace {
// Drives a signed-in AuthClient for alice through friend, block, report, chat, search, profile and
// presence calls, and checks the traffic a local server logs. A test usually clears the server
// log, makes one call, reads the request body back from the log, then waits for a signal, a
// recorded error or a sync that shows the new state. Accounts, tokens, ids and key pairs are set
// up once and shared, so a test starts from the friendships and cached messages its predecessors
// left. The list below names the scripts that have to stay silent when a call names someone who is
// not a friend.
const QStringList kPeopleScripts{"friends_request.php", "friends_request_cancel.php",
                                 "friends_respond.php", "friends_remove.php",
                                 "users_block.php",     "users_unblock.php",
                                 "users_report.php",    "messages_delete_chat.php",
                                 "typing_heartbeat.php"};
}

// Qt Test runs the private slots in declaration order, and that order matters: friendOperations
// waits for gus, who only becomes a friend in friendRequests, and the failure rows need bob to be
// a friend still. The helpers return values instead of using QVERIFY, because that macro leaves
// the enclosing function with a plain return.
class TestPeople : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase()
    {
        // The recorder was built on a reference to the client, so it goes first. The server is a
        // member and is destroyed after this slot has run, so it outlives both.
        delete m_rec;
        delete m_client;
    }
    void friendRequests();
    void friendOperations();
    void namesThatAreNotFriendsSendNothing();
    void failureTexts_data();
    void failureTexts();
    void largeUserIdTravelsWhole();
    void search();
    void userProfile();
    void presence();
    void platformHooks();

private:
    // The body of the single request to `script` since the log was cleared.
    QJsonObject onlyBodyTo(const QString &script)
    {
        // Failures come back as marker objects, so the caller's QCOMPARE fails and prints the
        // cause: {"missing": script} when no request came, {"count": 2} when two were logged. The
        // count is taken once the first request is there, so a duplicate sent later is not seen.
        QJsonObject body;
        if (!waitForRequest(server, script, &body))
            return {{"missing", script}};
        const QList<QJsonObject> all = server.requestsTo(script);
        return all.size() == 1 ? body : QJsonObject{{"count", int(all.size())}};
    }
    // Whether a sync request follows the request to `script` in the log.
    bool syncFollows(const QString &script)
    {
        // Walks the log in arrival order on every poll. Only a sync logged after the request
        // counts: [sync, request] keeps waiting, [sync, request, sync] succeeds. Without the flag,
        // a sync that happened to run earlier would pass as the follow-up.
        return QTest::qWaitFor(
                [&] {
                    const QJsonArray all = server.requests();
                    bool seen = false;
                    for (const QJsonValue &v : all) {
                        const QString s = v.toObject().value("script").toString();
                        if (s == script)
                            seen = true;
                        else if (seen && s == QLatin1String("sync.php"))
                            return true;
                    }
                    return false;
                },
                20000);
    }
    // An unknown name gives 0, the default value of the hash, not an error.
    qint64 id(const QString &name) const { return m_ids.value(name); }
    // Cached records of alice's conversation with `name`, read from the cache file.
    int cachedRows(const QString &name)
    {
        // This has to resolve to the same directory the client uses, which is why test mode is
        // switched on before the client exists.
        const QString file = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                             + QStringLiteral("/msgcache_alice.db");
        // Stays -1 when the file cannot be opened or the query fails, so callers can tell "no
        // readable table" from "table present, no rows", which is 0. Checks for a cleared
        // conversation compare with 0 and therefore also prove that the cache could be read.
        int rows = -1;
        {
            // The inner block ends the life of the database handle and the query before
            // removeDatabase runs. Qt warns that the connection is still in use if either of them
            // is alive at that point. A named connection also keeps the probe apart from the
            // default one.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe");
            db.setDatabaseName(file);
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare("SELECT COUNT(*) FROM messages WHERE conversation = ?");
                q.addBindValue(name);
                if (q.exec() && q.next())
                    rows = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase("probe");
        return rows;
    }
    // A message from `name` to alice, opened and cached by loading the conversation.
    bool cacheOneMessageFrom(const QString &name)
    {
        // Plays the sender's side without a second client: alice's public key is taken from the
        // sender's own friend list, combined with the sender's private key, and the resulting
        // secret is used to send the text. It therefore works only for names that are friends of
        // alice and have an entry in m_keys.
        QByteArray alicePublic;
        for (const QJsonValue &f :
             server.get("sync.php", m_tokens.value(name)).value("friends").toArray())
            if (f.toObject().value("username").toString() == "alice")
                alicePublic = QByteArray::fromBase64(
                        f.toObject().value("publicKey").toString().toLatin1());
        const QByteArray secret =
                KavloCrypto::deriveSharedSecret(m_keys.value(name).privateKey, alicePublic);
        // An empty secret covers a missing or unusable key, for instance when alice is not in the
        // friend list and alicePublic stayed empty. Nothing is sent then.
        if (secret.isEmpty()
            || !sendMessage(server, m_tokens.value(name), id("alice"), "text", "hello", secret))
            return false;
        QSignalSpy loaded(m_client, &AuthClient::messagesLoaded);
        m_client->loadMessages(name);
        const bool ok = QTest::qWaitFor(
                [&] {
                    // Looks through every emission so far, because a load may first report an
                    // empty list. Only a non-empty list in the second argument ends the wait.
                    for (const QList<QVariant> &args : loaded)
                        if (!args.at(1).toList().isEmpty())
                            return true;
                    return false;
                },
                20000);
        // Runs on success and on timeout alike, so this conversation's polling does not go on into
        // the steps that follow.
        m_client->stopMessagePolling();
        // Arrival of the message is not enough: the callers need it in the cache file, since they
        // later check that the rows vanish or survive.
        return ok && cachedRows(name) >= 1;
    }

    QTemporaryDir m_config;
    KavloTestServer server;
    QHash<QString, QString> m_tokens;
    QHash<QString, qint64> m_ids;
    // Filled for bob, cleo and dan only, the three friends made during setup. cacheOneMessageFrom
    // depends on an entry here.
    QHash<QString, KavloCrypto::KeyPair> m_keys;
    AuthClient *m_client = nullptr;
    Recorder *m_rec = nullptr;
};

void TestPeople::initTestCase()
{
    // Both redirections come before the client is created, so its cache file and settings land in
    // test locations and not in those of the user running the test.
    QStandardPaths::setTestModeEnabled(true);
    isolateSettings(m_config.path(), "tst_people");
    QVERIFY(server.start());
    for (const QString name : {"alice", "bob", "cleo", "dan", "eve", "fay", "gus", "hal"}) {
        QVERIFY2(server.createAccount(name, kPassword), qPrintable(name));
        m_tokens.insert(name, server.login(name, kPassword));
        m_ids.insert(name, userIdOf(server, m_tokens.value(name)));
    }
    // Three friends, because friendOperations uses them up: dan is removed and cleo is blocked,
    // while bob stays for the failure and profile tests. The remaining accounts start as
    // strangers, and hal has to stay one.
    for (const QString name : {"bob", "cleo", "dan"}) {
        QVERIFY(server.makeFriends("alice", kPassword, name, kPassword));
        m_keys.insert(name, registerKeys(server, m_tokens.value(name)));
    }
    // Eve asks before alice signs in, so the request is already waiting on the service when
    // friendRequests comes to answer it.
    QVERIFY(server.post("friends_request.php", {{"username", "alice"}}, m_tokens.value("eve"))
                    .value("ok")
                    .toBool());

    m_client = new AuthClient;
    m_client->setApplicationActiveForTesting(1);
    m_rec = new Recorder(*m_client);
    QVERIFY(signIn(*m_client, server, "alice"));
    QCOMPARE(m_client->friends().size(), 3);
}

void TestPeople::friendRequests()
{
    // Send: the service's target and status come back in the signal, then a sync.
    QSignalSpy sent(m_client, &AuthClient::friendRequestSent);
    server.clearRequests();
    m_client->sendFriendRequest("fay");
    QCOMPARE(onlyBodyTo("friends_request.php"), (QJsonObject{{"username", "fay"}}));
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 20000);
    QCOMPARE(sent.at(0).at(0).toString(), QString("fay"));
    QVERIFY(!sent.at(0).at(1).toString().isEmpty());
    // The third argument tells whether the request turned into a friendship immediately. It is
    // false here and true for gus below, who had asked first.
    QCOMPARE(sent.at(0).at(2).toBool(), false);
    QVERIFY(syncFollows("friends_request.php"));
    // The signal reports only the service's reply. The list of outgoing requests changes with a
    // sync, so it has to be waited for before the id can be read from it.
    QVERIFY(syncUntil(*m_client, [&] { return m_client->outgoingRequests().size() == 1; }));

    // Withdraw it: the id travels as text and goes out as a number.
    const QVariant requestIdValue = m_client->outgoingRequests().at(0).toMap().value("id");
    QCOMPARE(requestIdValue.typeId(), QMetaType::QString);
    const QString requestId = requestIdValue.toString();
    // Cleared after the id has been read, so that syncFollows cannot be satisfied by the sync that
    // delivered the request.
    server.clearRequests();
    m_client->cancelFriendRequest(requestId);
    QCOMPARE(onlyBodyTo("friends_request_cancel.php"),
             (QJsonObject{{"requestId", requestId.toLongLong()}}));
    QVERIFY(syncFollows("friends_request_cancel.php"));
    QVERIFY(syncUntil(*m_client, [&] { return m_client->outgoingRequests().isEmpty(); }));

    // A request to someone who had already asked is accepted at once.
    QVERIFY(server.post("friends_request.php", {{"username", "alice"}}, m_tokens.value("gus"))
                    .value("ok")
                    .toBool());
    sent.clear();
    m_client->sendFriendRequest("gus");
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 20000);
    QCOMPARE(sent.at(0).at(0).toString(), QString("gus"));
    QCOMPARE(sent.at(0).at(2).toBool(), true);

    // Answer eve's request.
    QVERIFY(syncUntil(*m_client,
                      [&] { return !findByName(m_client->pendingRequests(), "eve").isEmpty(); }));
    const QString eveRequest =
            findByName(m_client->pendingRequests(), "eve").value("id").toString();
    server.clearRequests();
    m_client->respondToFriendRequest(eveRequest, true);
    QCOMPARE(onlyBodyTo("friends_respond.php"),
             (QJsonObject{{"requestId", eveRequest.toLongLong()}, {"accept", true}}));
    QVERIFY(syncFollows("friends_respond.php"));
    QVERIFY(syncUntil(*m_client,
                      [&] { return !findByName(m_client->friends(), "eve").isEmpty(); }));
    QVERIFY(m_rec->errors.isEmpty());
}

void TestPeople::friendOperations()
{
    // The previous test saw gus accepted but did not wait for the friend list to show it. Waiting
    // here gives the operations below a settled list.
    QVERIFY(syncUntil(*m_client,
                      [&] { return !findByName(m_client->friends(), "gus").isEmpty(); }));
    // Each conversation needs at least one stored row first. Otherwise a count of 0 after a
    // delete, removal or block would prove nothing.
    for (const QString name : {"bob", "cleo", "dan"})
        QVERIFY2(cacheOneMessageFrom(name), qPrintable(name));

    // Report: sent as given, and nothing follows.
    server.clearRequests();
    QSignalSpy changed(m_client, &AuthClient::friendsChanged);
    m_client->reportUser("bob", "spam, again\nand again");
    QCOMPARE(onlyBodyTo("users_report.php"),
             (QJsonObject{{"userId", id("bob")}, {"reason", "spam, again\nand again"}}));
    QTest::qWait(200);

    // Delete the conversation: chatCleared comes before the follow-up sync goes out.
    QSignalSpy cleared(m_client, &AuthClient::chatCleared);
    int syncsAtClear = -1;
    connect(m_client, &AuthClient::chatCleared, this,
            [&] { syncsAtClear = int(server.requestsTo("sync.php").size()); });
    server.clearRequests();
    m_client->deleteChat("bob");
    QCOMPARE(onlyBodyTo("messages_delete_chat.php"), (QJsonObject{{"friendUserId", id("bob")}}));
    QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 1, 20000);
    QCOMPARE(cleared.at(0).at(0).toString(), QString("bob"));
    QCOMPARE(cachedRows("bob"), 0);
    QVERIFY(syncFollows("messages_delete_chat.php"));
    const QJsonArray log = server.requests();
    int deleteAt = -1, syncAfter = -1;
    // Finds the delete request and the first sync logged after it. With the log [delete, sync] the
    // result is 0 and 1. If no sync follows, syncAfter stays -1 and the check below fails.
    for (int i = 0; i < log.size(); ++i) {
        const QString s = log.at(i).toObject().value("script").toString();
        if (s == "messages_delete_chat.php")
            deleteAt = i;
        else if (deleteAt >= 0 && syncAfter < 0 && s == "sync.php")
            syncAfter = i;
    }
    QVERIFY(syncAfter > deleteAt);
    QVERIFY(syncsAtClear <= syncAfter);

    // Typing heartbeat: fire and forget.
    server.clearRequests();
    m_client->sendTypingHeartbeat("bob");
    QCOMPARE(onlyBodyTo("typing_heartbeat.php"), (QJsonObject{{"toUserId", id("bob")}}));

    // Remove, block, unblock: each followed by a sync that shows the result.
    server.clearRequests();
    m_client->removeFriend("dan");
    QCOMPARE(onlyBodyTo("friends_remove.php"), (QJsonObject{{"friendUserId", id("dan")}}));
    QVERIFY(syncFollows("friends_remove.php"));
    // The friend list is replaced by a sync, not by the reply to the removal, so the name may
    // still be listed for a while after the request went out.
    QVERIFY(syncUntil(*m_client, [&] { return findByName(m_client->friends(), "dan").isEmpty(); }));
    QCOMPARE(cachedRows("dan"), 0);

    server.clearRequests();
    m_client->blockUser("cleo");
    QCOMPARE(onlyBodyTo("users_block.php"), (QJsonObject{{"userId", id("cleo")}}));
    QVERIFY(syncFollows("users_block.php"));
    QVERIFY(syncUntil(*m_client, [&] { return m_client->blockedUsers().size() == 1; }));
    const QVariantMap blocked = m_client->blockedUsers().at(0).toMap();
    // QVariantMap returns its keys sorted, so this list has to be alphabetical. It also fails if
    // an entry gains a field.
    QCOMPARE(blocked.keys(), (QStringList{"avatarUrl", "displayName", "id", "username"}));
    QCOMPARE(blocked.value("id").toLongLong(), id("cleo"));
    QVERIFY(findByName(m_client->friends(), "cleo").isEmpty());
    QCOMPARE(cachedRows("cleo"), 0);

    server.clearRequests();
    // Unblocking takes the id from the blocked entry, not a name: the person has just dropped out
    // of the friend list, where names are looked up.
    m_client->unblockUser(blocked.value("id").toLongLong());
    QCOMPARE(onlyBodyTo("users_unblock.php"), (QJsonObject{{"userId", id("cleo")}}));
    QVERIFY(syncFollows("users_unblock.php"));
    QVERIFY(syncUntil(*m_client, [&] { return m_client->blockedUsers().isEmpty(); }));
    QCOMPARE(m_rec->errors, QStringList());
}

void TestPeople::namesThatAreNotFriendsSendNothing()
{
    server.clearRequests();
    m_rec->clear();
    QSignalSpy cleared(m_client, &AuthClient::chatCleared);
    // Three kinds of stranger: hal has an account but is no friend, "nobody" has no account, and
    // the last name is empty. All of them have to be stopped in the client, without a request, an
    // error or a chatCleared signal.
    for (const QString &name : {QString("hal"), QString("nobody"), QString()}) {
        m_client->removeFriend(name);
        m_client->blockUser(name);
        m_client->reportUser(name, "why");
        m_client->deleteChat(name);
        m_client->sendTypingHeartbeat(name);
    }
    m_client->removeFriend("Bob"); // names are compared exactly
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // sent request time to reach the log.
    QTest::qWait(400);
    for (const QString &script : kPeopleScripts)
        QVERIFY2(server.requestsTo(script).isEmpty(), qPrintable(script));
    QCOMPARE(m_rec->errors, QStringList());
    QCOMPARE(cleared.count(), 0);
}

void TestPeople::failureTexts_data()
{
    // The operation is written as "verb:argument" and split in failureTexts. A named fault spoils
    // one reply, while an empty one lets the service refuse by itself, so the rows separate the
    // service's wording from the client's fallback sentence.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("fault"); // "" = the service's own refusal
    QTest::addColumn<QString>("message");

    QTest::newRow("request, service text") << "request:nobody_here"
                                           << "friends_request.php"
                                           << ""
                                           << "No user with that username.";
    QTest::newRow("request, no reply") << "request:hal"
                                       << "friends_request.php"
                                       << "drop"
                                       << "Couldn't send that friend request.";
    // The text "abc" converts to the number 0, so a request still goes out with requestId 0, and
    // the message shown is the service's refusal of that id.
    QTest::newRow("cancel, id not a number") << "cancel:abc"
                                             << "friends_request_cancel.php"
                                             << ""
                                             << "That friend request doesn't exist any more.";
    QTest::newRow("cancel, html") << "cancel:1"
                                  << "friends_request_cancel.php"
                                  << "html"
                                  << "Couldn't withdraw that request.";
    QTest::newRow("respond, html") << "respond:1"
                                   << "friends_respond.php"
                                   << "html"
                                   << "Couldn't handle that friend request.";
    QTest::newRow("remove, status") << "remove:bob"
                                    << "friends_remove.php"
                                    << "status"
                                    << "Couldn't remove that friend.";
    QTest::newRow("block, no reply") << "block:bob"
                                     << "users_block.php"
                                     << "drop"
                                     << "Couldn't block that user.";
    // Bob was never blocked, only cleo was, so the service has a reason of its own to refuse. The
    // next row makes the same call with a spoiled reply and gets the client's sentence.
    QTest::newRow("unblock, service text") << "unblock:bob"
                                           << "users_unblock.php"
                                           << ""
                                           << "That user isn't blocked.";
    QTest::newRow("unblock, status") << "unblock:bob"
                                     << "users_unblock.php"
                                     << "status"
                                     << "Couldn't unblock that user.";
    QTest::newRow("report, html") << "report:bob"
                                  << "users_report.php"
                                  << "html"
                                  << "Couldn't submit that report.";
    QTest::newRow("delete chat, status") << "delete:bob"
                                         << "messages_delete_chat.php"
                                         << "status"
                                         << "Couldn't delete that chat.";
}

void TestPeople::failureTexts()
{
    QFETCH(QString, operation);
    QFETCH(QString, script);
    QFETCH(QString, fault);
    QFETCH(QString, message);

    // "request:nobody_here" gives the verb "request" and the argument "nobody_here". The second
    // call takes everything after the first colon, so an argument could contain colons itself.
    const QString verb = operation.section(':', 0, 0);
    const QString arg = operation.section(':', 1);
    const bool clears = verb == "remove" || verb == "block" || verb == "delete";
    // Operations that would empty the conversation need rows to lose. friendOperations deleted
    // bob's, so the first such row stores a new message, and later rows reuse it as long as it
    // survives.
    if (clears && cachedRows(arg) < 1)
        QVERIFY(cacheOneMessageFrom(arg));
    const int rowsBefore = cachedRows(arg);

    // Armed only after the message has been cached and limited to one use, so the operation under
    // test meets the fault and the preparation does not.
    if (!fault.isEmpty())
        server.setFault({{"script", script}, {"mode", fault}, {"count", 1}});
    server.clearRequests();
    m_rec->clear();
    QSignalSpy cleared(m_client, &AuthClient::chatCleared);
    QSignalSpy sent(m_client, &AuthClient::friendRequestSent);
    if (verb == "request")
        m_client->sendFriendRequest(arg);
    else if (verb == "cancel")
        m_client->cancelFriendRequest(arg);
    else if (verb == "respond")
        m_client->respondToFriendRequest(arg, false);
    else if (verb == "remove")
        m_client->removeFriend(arg);
    else if (verb == "block")
        m_client->blockUser(arg);
    else if (verb == "unblock")
        m_client->unblockUser(id(arg));
    else if (verb == "report")
        m_client->reportUser(arg, "because");
    else if (verb == "delete")
        m_client->deleteChat(arg);

    QVERIFY(QTest::qWaitFor([&] { return !m_rec->errors.isEmpty(); }, 20000));
    // Comparing the whole list also rejects a second error for the same failure.
    QCOMPARE(m_rec->errors, QStringList{message});
    QVERIFY(!server.requestsTo(script).isEmpty());
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(sent.count(), 0);
    if (verb == "cancel" && arg == "abc")
        QCOMPARE(bodyOf(server.requestsTo(script).at(0)), (QJsonObject{{"requestId", 0}}));
    // No row may cost alice her friend, including the remove and block rows. The rows that follow
    // rely on it as well.
    QVERIFY(!findByName(m_client->friends(), "bob").isEmpty());
    if (clears)
        QCOMPARE(cachedRows(arg), rowsBefore); // nothing cleared after a failure
    server.clearFaults();
}

void TestPeople::largeUserIdTravelsWhole()
{
    // The cast comes first because shifting a plain int by 40 would overflow. 2^40 is
    // 1099511627776, plus 5 gives the 1099511627781 expected below, a value that does not fit in
    // 32 bits.
    const qint64 large = (qint64(1) << 40) + 5;
    server.clearRequests();
    m_rec->clear();
    m_client->unblockUser(large);
    QCOMPARE(onlyBodyTo("users_unblock.php"), (QJsonObject{{"userId", large}}));
    // The raw text is compared as well, since a parsed number would not show whether it was
    // written in full or in exponent form.
    QCOMPARE(server.requestsTo("users_unblock.php").at(0).value("body").toString(),
             QStringLiteral("{\"userId\":1099511627781}"));
    // Nobody with this id is blocked, so an error is due. Waiting for it keeps it from turning up
    // after the next clear of the recorder.
    QVERIFY(QTest::qWaitFor([&] { return !m_rec->errors.isEmpty(); }, 20000));

    // A request id above 2^53 goes out with every digit.
    server.clearRequests();
    m_rec->clear();
    // This is 2^53 + 1, the first whole number a double cannot hold. Passing through one would
    // turn the final 3 into a 2, and comparing parsed values could hide that, hence the raw body.
    m_client->cancelFriendRequest("9007199254740993");
    QVERIFY(waitForRequest(server, "friends_request_cancel.php"));
    QCOMPARE(server.requestsTo("friends_request_cancel.php").at(0).value("body").toString(),
             QStringLiteral("{\"requestId\":9007199254740993}"));
    QVERIFY(QTest::qWaitFor([&] { return !m_rec->errors.isEmpty(); }, 20000));
}

void TestPeople::search()
{
    QSignalSpy results(m_client, &AuthClient::userSearchResults);
    server.clearRequests();
    m_client->searchUsers(" \t ");
    // No event loop has run between the call and this check, so the empty result must have been
    // emitted from inside searchUsers.
    QCOMPARE(results.count(), 1); // at once, before returning
    QVERIFY(results.at(0).at(0).toList().isEmpty());
    QTest::qWait(200);
    QVERIFY(server.requestsTo("users_search.php").isEmpty());

    results.clear();
    m_client->searchUsers(" ha ");
    QVERIFY(results.wait(20000));
    // The blanks around the text are sent, not trimmed, although a query of blanks alone is never
    // sent. They are percent-encoded as %20.
    QCOMPARE(server.requestsTo("users_search.php").at(0).value("query").toString(),
             QString("q=%20ha%20"));

    results.clear();
    m_client->searchUsers("ha&l");
    QVERIFY(results.wait(20000));
    // An unencoded ampersand would end the value and the service would search for "ha" alone. This
    // is the second search in the log, hence last().
    QCOMPARE(server.requestsTo("users_search.php").last().value("query").toString(),
             QString("q=ha%26l"));

    results.clear();
    m_client->searchUsers("hal");
    QVERIFY(results.wait(20000));
    const QVariantList found = results.at(0).at(0).toList();
    QCOMPARE(found.size(), 1);
    const QVariantMap hal = found.at(0).toMap();
    QCOMPARE(hal.keys(), (QStringList{"avatarUrl", "displayName", "id", "username"}));
    QCOMPARE(hal.value("id").toLongLong(), id("hal"));

    // A failed search says nothing.
    for (const QString mode : {"html", "drop"}) {
        server.setFault({{"script", "users_search.php"}, {"mode", mode}, {"count", 1}});
        results.clear();
        m_client->searchUsers("hal");
        QVERIFY(waitForRequest(server, "users_search.php"));
        QTest::qWait(300);
        QCOMPARE(results.count(), 0);
    }
    server.clearFaults();
}

void TestPeople::userProfile()
{
    QSignalSpy loaded(m_client, &AuthClient::userProfileLoaded);
    QSignalSpy failed(m_client, &AuthClient::userProfileFailed);

    m_client->fetchUserProfile("bob");
    QVERIFY(loaded.wait(20000));
    QVariantMap profile = loaded.at(0).at(0).toMap();
    QCOMPARE(profile.keys(), (QStringList{"avatarUrl", "bio", "displayName", "id", "isFriend",
                                          "isSelf", "username"}));
    QCOMPARE(profile.value("id").toLongLong(), id("bob"));
    QCOMPARE(profile.value("isFriend").toBool(), true);
    QCOMPARE(profile.value("isSelf").toBool(), false);

    loaded.clear();
    m_client->fetchUserProfile("alice");
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.at(0).at(0).toMap().value("isSelf").toBool(), true);

    server.clearRequests();
    m_client->fetchUserProfile("no one&me");
    QVERIFY(failed.wait(20000));
    // Both the blank and the ampersand must be encoded, or the service would look up a different
    // name.
    QCOMPARE(server.requestsTo("user_profile.php").at(0).value("query").toString(),
             QString("username=no%20one%26me"));
    QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    // The service's own refusal is passed on. The fixed sentence is kept for replies that cannot
    // be used, as the "html" case below shows, and a dropped connection has a third text.
    QVERIFY(failed.at(0).at(0).toString() != "Couldn't load that profile.");

    const QList<QPair<QString, QString>> faults{{"html", "Couldn't load that profile."},
                                                {"drop", "Can't reach the Kavlo server."}};
    for (const auto &[mode, text] : faults) {
        server.setFault({{"script", "user_profile.php"}, {"mode", mode}, {"count", 1}});
        failed.clear();
        m_client->fetchUserProfile("bob");
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.at(0).at(0).toString(), text);
    }
    server.clearFaults();
}

void TestPeople::presence()
{
    QSignalSpy changed(m_client, &AuthClient::myPresenceStatusChanged);
    server.clearRequests();
    m_client->setPresence("away");
    m_client->setPresence("away");
    // Setting a status emits and sends each time, with no comparison against the current one, so
    // two equal calls give two signals here and two heartbeats below.
    QCOMPARE(changed.count(), 2); // at once, also when unchanged
    QCOMPARE(m_client->myPresenceStatus(), QString("away"));
    QVERIFY(QTest::qWaitFor([&] { return server.requestsTo("presence_heartbeat.php").size() == 2; },
                            20000));
    for (const QJsonObject &r : server.requestsTo("presence_heartbeat.php"))
        QCOMPARE(bodyOf(r), (QJsonObject{{"status", "away"}}));

    // A refusal with the service's own text still reports the fixed sentence.
    m_rec->clear();
    m_client->setPresence("sleepy");
    QVERIFY(QTest::qWaitFor([&] { return !m_rec->errors.isEmpty(); }, 20000));
    QCOMPARE(m_rec->errors, QStringList{"Couldn't update your status."});
    // The local status is set before the service answers and is not taken back on refusal, so the
    // rejected word remains until the next call replaces it.
    QCOMPARE(m_client->myPresenceStatus(), QString("sleepy"));
    m_client->setPresence("online");
}

void TestPeople::platformHooks()
{
    QSignalSpy granted(m_client, &AuthClient::mediaPermissionResult);
    // Here the answer arrives within the call itself, so the count can be checked without waiting.
    m_client->requestMediaPermissions();
    QCOMPARE(granted.count(), 1); // at once
    QCOMPARE(granted.at(0).at(0).toBool(), true);
    QCOMPARE(m_client->consumePendingNotificationChat(), QString(""));
    m_client->requestNotificationPermission();

    // The pattern of a random (version 4) UUID in lower case: the third group starts with 4 and
    // the fourth with 8, 9, a or b.
    static const QRegularExpression uuid(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString nonce = AuthClient::generateNonce();
        QVERIFY2(uuid.match(nonce).hasMatch(), qPrintable(nonce));
        seen.insert(nonce);
    }
    // A set drops duplicates, so one repeated value would leave 99.
    QCOMPARE(seen.size(), 100);
}

// Supplies main() with an application object and runs the slots. The generated moc file has to be
// included below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestPeople)
#include "tst_people.moc"
