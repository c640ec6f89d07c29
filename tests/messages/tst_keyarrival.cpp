// Messages sealed under a key that has not reached the receiver yet, against
// the local chat service: a friend's first keys or new keys after a password
// reset, and a group key re-issued while members are sending. Nothing may be
// lost; a message that no key opens is still reported exactly once.
#include "../common/clienthelpers.h"
#include "../groups/groupprobe.h"
#include "crypto.h"

#include <QJsonArray>
#include <QtTest>

namespace {
const QString kPassword = QStringLiteral("Secret-pass1");
const QString kNewPassword = QStringLiteral("Other-pass2");

qint64 idOf(const AuthClient &client, const QString &username)
{
    for (const QVariant &v : client.friends())
        if (v.toMap().value("username").toString() == username)
            return v.toMap().value("id").toLongLong();
    return 0;
}

bool knowsKeyOf(const AuthClient &client, const QString &username)
{
    for (const QVariant &v : client.friends())
        if (v.toMap().value("username").toString() == username)
            return !v.toMap().value("publicKey").toString().isEmpty();
    return false;
}

QString fakeBase64(int bytes)
{
    return QString::fromLatin1(KavloCrypto::randomBytes(bytes).toBase64());
}

// The texts of messageReceived (argument 3) or groupMessageReceived (argument 6).
QStringList texts(const QSignalSpy &spy, int column)
{
    QStringList out;
    for (const QVariantList &args : spy)
        out << args.at(column).toString();
    return out;
}

// Reported in the order the service stored them (concurrent sends reach it
// in any order): ids (argument 1) rising.
bool idsRise(const QSignalSpy &spy)
{
    qint64 last = 0;
    for (const QVariantList &args : spy) {
        if (args.at(1).toLongLong() <= last)
            return false;
        last = args.at(1).toLongLong();
    }
    return true;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList numbered(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out;
}
} // namespace

class KeyArrivalTest : public QObject
{
    Q_OBJECT

    KavloTestServer server;
    int accounts = 0;

    std::unique_ptr<AuthClient> signIn(const QString &name, const QString &password = kPassword)
    {
        auto client = KavloClient::signIn(server, name, password);
        if (client)
            client->soundObserver = [](const QUrl &) {};
        return client;
    }

    QString newName(const char *stem)
    {
        return QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(++accounts);
    }

    // Two new accounts (no keys yet) that are friends.
    bool newFriends(const QString &a, const QString &c)
    {
        return server.createAccount(a, kPassword) && server.createAccount(c, kPassword)
               && server.makeFriends(a, kPassword, c, kPassword);
    }

    // Opens the conversation and waits for its first fetch.
    static bool openChat(AuthClient &client, const QString &with)
    {
        QSignalSpy statuses(&client, &AuthClient::messageStatusesUpdated);
        client.loadMessages(with);
        return statuses.wait(10000);
    }

    bool resetPassword(const QString &name)
    {
        if (!server.post("password_reset_request.php", {{"username", name}}).value("ok").toBool())
            return false;
        const QString token =
                server.post("password_reset_verify.php",
                            {{"username", name}, {"code", server.lastCode("reset", name)}})
                        .value("resetToken")
                        .toString();
        return server
                .post("password_reset_complete.php",
                      {{"resetToken", token}, {"newPassword", kNewPassword}})
                .value("ok")
                .toBool();
    }

private slots:
    void initTestCase()
    {
        KavloClient::isolateUserFolders();
        QVERIFY(server.start());
    }

    void cleanup() { server.clearFaults(); }

    // A polls the conversation while C's keys are unknown to A (C has never
    // signed in, or has reset the password since A's copy); C signs in and
    // sends 200 texts at once. A's sync timer is stopped, so the texts
    // arrive before A's copy of C's key: A must hold, sync, and open them all.
    void friendWithNewKeysSendsAtOnce_data()
    {
        QTest::addColumn<bool>("afterReset");
        QTest::newRow("first sign-in") << false;
        QTest::newRow("after a password reset") << true;
    }

    void friendWithNewKeysSendsAtOnce()
    {
        QFETCH(bool, afterReset);
        const QString a = newName("ka"), c = newName("kc");
        QVERIFY(newFriends(a, c));
        if (afterReset)
            QVERIFY(signIn(c)); // keys registered; the reset below replaces them
        auto alice = signIn(a);
        QVERIFY(alice);
        QCOMPARE(knowsKeyOf(*alice, c), afterReset); // the old key, or none
        GroupProbe(*alice).stopSync(); // only what the poll asks for from now on
        QVERIFY(openChat(*alice, c));
        QSignalSpy received(alice.get(), &AuthClient::messageReceived);
        QSignalSpy errors(alice.get(), &AuthClient::chatError);

        if (afterReset)
            QVERIFY(resetPassword(c));
        auto carol = signIn(c, afterReset ? kNewPassword : kPassword);
        QVERIFY(carol);
        QVERIFY(knowsKeyOf(*carol, a));
        const QStringList sent = numbered(QStringLiteral("hello"), 200);
        QSignalSpy sendErrors(carol.get(), &AuthClient::chatError);
        for (const QString &text : sent)
            carol->sendChatMessage(a, text);

        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 200, 30000);
        QVERIFY(idsRise(received));
        QCOMPARE(sorted(texts(received, 3)), sorted(sent));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
        QVERIFY(sendErrors.isEmpty());
        alice->stopMessagePolling();
    }

    // A message that no key opens is reported once, one sync later, and
    // passed over; the conversation goes on behind it. With every sync
    // failing the poll still moves on, once the hold has run out.
    void unopenableMessageReportedOnce_data()
    {
        QTest::addColumn<bool>("syncFails");
        QTest::newRow("sync answers") << false;
        QTest::newRow("sync answers 500") << true;
    }

    void unopenableMessageReportedOnce()
    {
        QFETCH(bool, syncFails);
        const QString a = newName("wa"), c = newName("wc");
        QVERIFY(newFriends(a, c));
        auto carol = signIn(c);
        auto alice = signIn(a);
        QVERIFY(carol && alice);
        QVERIFY(KavloClient::syncNow(*carol));
        QVERIFY(knowsKeyOf(*alice, c) && knowsKeyOf(*carol, a));
        constexpr int kHoldLimitMs = 3000;
        alice->setHeldMessageLimitForTesting(kHoldLimitMs);
        QVERIFY(openChat(*alice, c));
        QSignalSpy received(alice.get(), &AuthClient::messageReceived);
        QSignalSpy errors(alice.get(), &AuthClient::chatError);
        QSignalSpy polls(alice.get(), &AuthClient::messageStatusesUpdated);
        if (syncFails)
            server.setFault({{"script", "sync.php"}, {"mode", "status"}, {"status", 500}});

        QElapsedTimer clock;
        clock.start();
        const QJsonObject bad = server.post("messages_send.php",
                                            {{"toUserId", idOf(*carol, a)},
                                             {"ciphertext", fakeBase64(40)},
                                             {"nonce", fakeBase64(12)}},
                                            server.login(c, kPassword));
        QVERIFY(bad.value("ok").toBool());
        carol->sendChatMessage(a, QStringLiteral("after the bad one"));

        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 20000);
        QCOMPARE(received.at(0).at(3).toString(), QStringLiteral("after the bad one"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Couldn't decrypt a message from %1.").arg(c));
        if (syncFails) // no sync ever brought anything: only the hold's end moved the poll on
            QVERIFY2(clock.elapsed() >= kHoldLimitMs - 500,
                     qPrintable(QString::number(clock.elapsed())));
        const int pollsSoFar = polls.size();
        QTRY_VERIFY_WITH_TIMEOUT(polls.size() >= pollsSoFar + 3, 10000);
        QCOMPARE(errors.size(), 1); // passed over for good
        alice->stopMessagePolling();
    }

    // The same friend's texts, already waiting when A opens the conversation
    // before any sync has brought C's new key: the first fetch holds, syncs
    // and asks again, so the list shows them opened; a message that no key
    // opens is listed once as the placeholder, the texts after it opened.
    void firstOpeningUnderNewKey_data()
    {
        QTest::addColumn<bool>("afterReset");
        QTest::newRow("first sign-in") << false;
        QTest::newRow("after a password reset") << true;
    }

    void firstOpeningUnderNewKey()
    {
        QFETCH(bool, afterReset);
        const QString a = newName("fa"), c = newName("fc");
        QVERIFY(newFriends(a, c));
        if (afterReset)
            QVERIFY(signIn(c));
        auto alice = signIn(a);
        QVERIFY(alice);
        QCOMPARE(knowsKeyOf(*alice, c), afterReset);
        GroupProbe(*alice).stopSync();

        if (afterReset)
            QVERIFY(resetPassword(c));
        auto carol = signIn(c, afterReset ? kNewPassword : kPassword);
        QVERIFY(carol);
        QVERIFY(KavloClient::syncNow(*carol));
        QSignalSpy assigned(carol.get(), &AuthClient::ownMessageIdAssigned);
        carol->sendChatMessage(a, QStringLiteral("one"));
        QVERIFY(assigned.wait(10000));
        carol->sendChatMessage(a, QStringLiteral("two"));
        QVERIFY(assigned.wait(10000));
        const QJsonObject bad = server.post("messages_send.php",
                                            {{"toUserId", idOf(*carol, a)},
                                             {"ciphertext", fakeBase64(40)},
                                             {"nonce", fakeBase64(12)}},
                                            server.login(c, afterReset ? kNewPassword : kPassword));
        QVERIFY(bad.value("ok").toBool());
        carol->sendChatMessage(a, QStringLiteral("three"));
        QVERIFY(assigned.wait(10000));

        QSignalSpy loaded(alice.get(), &AuthClient::messagesLoaded);
        QSignalSpy errors(alice.get(), &AuthClient::chatError);
        QVERIFY(openChat(*alice, c));
        QCOMPARE(loaded.size(), 1);
        QStringList shown;
        for (const QVariant &entry : loaded.at(0).at(1).toList())
            shown << entry.toMap().value("text").toString();
        QCOMPARE(shown, (QStringList{"one", "two", "[couldn't decrypt]", "three"}));
        QVERIFY(errors.isEmpty());
        alice->stopMessagePolling();
    }

    // A group whose key was re-issued before C's sync brought the new copy:
    // C's first opening waits for a sync and shows the texts opened.
    void firstGroupOpeningUnderNewKey()
    {
        const QString b = newName("ob"), c = newName("oc"), d = newName("od");
        for (const QString &name : {b, c, d})
            QVERIFY(server.createAccount(name, kPassword));
        for (const QString &name : {c, d})
            QVERIFY(server.makeFriends(b, kPassword, name, kPassword));
        auto bob = signIn(b), carol = signIn(c), dave = signIn(d);
        QVERIFY(bob && carol && dave);
        QVERIFY(KavloClient::syncNow(*bob));
        QSignalSpy created(bob.get(), &AuthClient::groupChatCreated);
        bob->createGroupChat(QStringLiteral("late key"), {c, d});
        QVERIFY(created.wait(10000));
        const int groupId = created.at(0).at(0).toInt();
        QVERIFY(KavloClient::syncNow(*carol));
        GroupProbe(*carol).stopSync();

        QSignalSpy removed(bob.get(), &AuthClient::groupMemberRemoved);
        QSignalSpy bobSynced(bob.get(), &AuthClient::groupChatsChanged);
        bob->removeGroupChatMember(groupId, int(idOf(*bob, d)));
        QVERIFY(removed.wait(10000));
        QVERIFY(bobSynced.wait(10000)); // version 2 is current for B
        QSignalSpy assigned(bob.get(), &AuthClient::ownGroupMessageIdAssigned);
        for (const QString &text : {QStringLiteral("one"), QStringLiteral("two")}) {
            bob->sendGroupTextMessage(groupId, text);
            QVERIFY(assigned.wait(10000));
        }

        QSignalSpy loaded(carol.get(), &AuthClient::groupMessagesLoaded);
        QSignalSpy errors(carol.get(), &AuthClient::groupChatError);
        carol->loadGroupMessages(groupId);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(loaded.size(), 1);
        QStringList shown;
        for (const QVariant &entry : loaded.at(0).at(1).toList())
            shown << entry.toMap().value("text").toString();
        QCOMPARE(shown, (QStringList{"one", "two"}));
        QVERIFY(errors.isEmpty());
        carol->stopGroupMessagePolling();
    }

    // B (the admin) removes a member; C, whose sync has not brought the new
    // version, sends 50 texts at once (sealed under the old key, stamped with
    // the new version), and B, once synced, sends 10 under the new key, whose
    // copy C and D have not fetched (their sync timers are stopped). Every
    // remaining member opens every message.
    void groupKeyReissuedWhileSending()
    {
        const QString b = newName("gb"), c = newName("gc"), d = newName("gd"), e = newName("ge");
        for (const QString &name : {b, c, d, e})
            QVERIFY(server.createAccount(name, kPassword));
        for (const QString &name : {c, d, e})
            QVERIFY(server.makeFriends(b, kPassword, name, kPassword));
        auto bob = signIn(b), carol = signIn(c), dave = signIn(d), erin = signIn(e);
        QVERIFY(bob && carol && dave && erin);
        QVERIFY(KavloClient::syncNow(*bob));

        QSignalSpy created(bob.get(), &AuthClient::groupChatCreated);
        bob->createGroupChat(QStringLiteral("keys"), {c, d, e});
        QVERIFY(created.wait(10000));
        const int groupId = created.at(0).at(0).toInt();
        for (AuthClient *member : {carol.get(), dave.get()}) {
            QVERIFY(KavloClient::syncNow(*member));
            QVERIFY(KavloClient::syncNow(*member));
        }

        struct Member
        {
            AuthClient *client;
            std::unique_ptr<QSignalSpy> received, errors;
        };
        std::vector<Member> members;
        for (AuthClient *client : {bob.get(), carol.get(), dave.get()}) {
            QSignalSpy loaded(client, &AuthClient::groupMessagesLoaded);
            client->loadGroupMessages(groupId);
            QVERIFY(loaded.wait(10000));
            members.push_back(
                    {client,
                     std::make_unique<QSignalSpy>(client, &AuthClient::groupMessageReceived),
                     std::make_unique<QSignalSpy>(client, &AuthClient::groupChatError)});
        }

        const QStringList fromCarol = numbered(QStringLiteral("carol"), 50);
        const QStringList fromBob = numbered(QStringLiteral("bob"), 10);
        GroupProbe(*carol).stopSync();
        GroupProbe(*dave).stopSync();
        QSignalSpy removed(bob.get(), &AuthClient::groupMemberRemoved);
        connect(bob.get(), &AuthClient::groupMemberRemoved, this, [&] {
            for (const QString &text : fromCarol)
                carol->sendGroupTextMessage(groupId, text);
        });
        QSignalSpy bobSynced(bob.get(), &AuthClient::groupChatsChanged);
        bob->removeGroupChatMember(groupId, int(idOf(*bob, e)));
        QVERIFY(removed.wait(10000));
        QVERIFY(bobSynced.wait(10000)); // the removal's own sync: version 2 is current for B
        for (const QString &text : fromBob)
            bob->sendGroupTextMessage(groupId, text);

        const int expected[] = {50, 10, 60}; // own sends are not reported
        for (size_t i = 0; i < members.size(); ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(members[i].received->size(), expected[i], 30000);
            const QStringList got = texts(*members[i].received, 6);
            QStringList carols, bobs;
            for (const QString &text : got)
                (text.startsWith(QLatin1String("carol")) ? carols : bobs) << text;
            QVERIFY(idsRise(*members[i].received));
            if (members[i].client != carol.get())
                QCOMPARE(sorted(carols), sorted(fromCarol));
            if (members[i].client != bob.get())
                QCOMPARE(sorted(bobs), sorted(fromBob));
            QVERIFY2(members[i].errors->isEmpty(),
                     qPrintable(members[i].errors->value(0).value(0).toString()));
        }

        // A message stamped with the current version that no key opens is
        // reported once by each member, and the group goes on behind it.
        const QJsonObject bad = server.post(
                "group_messages_send.php",
                {{"groupId", groupId}, {"ciphertext", fakeBase64(40)}, {"nonce", fakeBase64(12)}},
                server.login(c, kPassword));
        QVERIFY(bad.value("ok").toBool());
        carol->sendGroupTextMessage(groupId, QStringLiteral("after the bad one"));
        for (size_t i = 0; i < members.size(); i += 2) { // bob and dave
            QTRY_COMPARE_WITH_TIMEOUT(members[i].received->size(), expected[i] + 1, 20000);
            QCOMPARE(members[i].received->constLast().at(6).toString(),
                     QStringLiteral("after the bad one"));
            QCOMPARE(members[i].errors->size(), 1);
            QCOMPARE(members[i].errors->at(0).at(0).toString(),
                     QStringLiteral("Couldn't decrypt a message in this group."));
        }
        QTRY_COMPARE_WITH_TIMEOUT(members[1].errors->size(), 1,
                                  20000); // carol, whose own login sent it
        for (AuthClient *client : {bob.get(), carol.get(), dave.get()})
            client->stopGroupMessagePolling();
    }
};

QTEST_MAIN(KeyArrivalTest)
#include "tst_keyarrival.moc"
