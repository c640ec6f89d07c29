// Sign-in completion, the own keys, the remembered session and logout,
// against the local chat service (with a Secret Service when one is there).
#include "../common/clienthelpers.h"
#include "../common/privatesecretservice.h"
#include "crypto.h"
#include "securestore.h"
#include "sessionprobe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

namespace {
// Shared by the accounts newAccount creates, so a test can sign the same user in again knowing
// only the name.
const QString kPassword = QStringLiteral("Secret-pass1");
// Compared in full with the text chatError carries, so a change of wording in the client must be
// made here too.
const QString kUnlockText =
        QStringLiteral("Couldn't unlock your keys -- messages won't decrypt right.");

// A logged request keeps its body as text, so it is parsed again here. A missing or malformed body
// gives an empty object, and the field checks in the test then fail instead of crashing.
QJsonObject bodyOf(const QJsonObject &logged)
{
    return QJsonDocument::fromJson(logged.value("body").toString().toUtf8()).object();
}

// Tries the store out rather than asking about it: a throwaway item is stored and the out
// parameter tells whether it was kept securely. The flag starts false, so a store that leaves it
// untouched counts as no service. The item is removed again before returning.
bool secretServiceAvailable()
{
    bool secure = false;
    SecureStore::store(QStringLiteral("kavlo-test-probe"), "probe", &secure);
    SecureStore::remove(QStringLiteral("kavlo-test-probe"));
    return secure;
}

// True as soon as one of the three items is left. Negated, it therefore proves that all three are
// gone; on its own it doesn't prove that the remembered session is complete.
bool somethingRemembered()
{
    return !SecureStore::retrieve(QStringLiteral("session-token")).isEmpty()
           || !SecureStore::retrieve(QStringLiteral("session-private-key")).isEmpty()
           || QSettings().contains(QStringLiteral("session/publicKey"));
}

// Returns a client that knows the service but hasn't signed in, so that a test can attach its
// spies before the first request. KavloClient::signIn is for tests that only need the finished
// session.
std::unique_ptr<AuthClient> newClient(KavloTestServer &server)
{
    auto client = std::make_unique<AuthClient>();
    client->setBaseUrl(server.baseUrl());
    return client;
}
} // namespace

// Each test makes its own accounts, but the service, the settings and the secret store are common
// to all of them. staleResumeReplyIsDropped, for one, ends with its session still remembered, so a
// new test can't assume that nothing is stored when it begins.
class LifecycleTest : public QObject
{
    Q_OBJECT

private:
    PrivateSecretService secrets; // what these tests remember stays theirs
    KavloTestServer server;
    // Never reset, so tests and data rows get different names: life1, life2 and so on.
    int accounts = 0;
    // Stays false unless the private service starts and the probe item is kept securely. Tests
    // about remembered items skip themselves then, and logoutClearsTheSession signs in without
    // "remember me".
    bool haveSecretService = false;

    // Returns an empty name when the service refuses the account. The check is left to the caller
    // because QVERIFY returns from the function it stands in, which here would be this helper and
    // not the test.
    QString newAccount()
    {
        const QString name = QStringLiteral("life%1").arg(++accounts);
        return server.createAccount(name, kPassword) ? name : QString();
    }

private slots:
    void initTestCase()
    {
        // Has to come before the probe below and before any client, since both may write to the
        // user's settings or secret store.
        KavloClient::isolateUserFolders();
        QVERIFY(server.start());
        // The short circuit matters: the probe item is stored only once the private service has
        // started. A failure here is no test failure, since the tests that need the service skip
        // themselves.
        haveSecretService = secrets.start() && secretServiceAvailable();
    }

    // Qt Test runs this before each test function and each data row, so a fault set by one row
    // can't reach the next, and request counts start from an empty log.
    void init()
    {
        server.clearFaults();
        server.clearRequests();
    }

    // Follows one account through both ways of getting keys. The first client finds none on the
    // service, makes a pair and registers it wrapped; the second fetches that wrapped copy and
    // opens it with the same password. Both clients stay alive to the end, so their keys can be
    // compared directly.
    void firstSignInRegistersKeysLaterOnesUnwrapThem()
    {
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());

        auto first = KavloClient::signIn(server, name, kPassword);
        QVERIFY(first);
        const auto registered = server.requestsTo("keys_register.php");
        QCOMPARE(registered.size(), 1);
        // An account without keys goes straight to registration, with no fetch tried first.
        QVERIFY(server.requestsTo("keys_get.php").isEmpty());
        const QJsonObject body = bodyOf(registered.first());
        // Base64 turns every 3 bytes, or part of 3, into 4 characters: a 16-byte salt takes 24 and
        // a 32-byte public key 44. The 64 characters of the wrapped private key hold more than the
        // 32 bytes of the key itself, which alone would take 44.
        QCOMPARE(body.value("keySalt").toString().size(), 24);
        QCOMPARE(body.value("privateKeyNonce").toString().size(), 16);
        QCOMPARE(body.value("encryptedPrivateKey").toString().size(), 64);
        QCOMPARE(body.value("publicKey").toString().size(), 44);
        // QJsonValue::toInt gives 0 for text instead of converting it, so this check tells a count
        // sent as text apart from a wrong count.
        QVERIFY(body.value("keyKdfIterations").isDouble());
        QCOMPARE(body.value("keyKdfIterations").toInt(), 200000);
        QCOMPARE(registered.first().value("headers").toObject().value("authorization").toString(),
                 "Bearer " + SessionProbe::token(*first));
        // The service never sees the raw private key or the password.
        const QByteArray privateKey = SessionProbe::privateKey(*first);
        QCOMPARE(privateKey.size(), 32);
        // The Base64 form is searched for because that is how the body carries binary values; raw
        // key bytes could not appear in JSON text as they are.
        QVERIFY(!registered.first().value("body").toString().contains(
                QString::fromLatin1(privateKey.toBase64())));
        QVERIFY(!registered.first().value("body").toString().contains(kPassword));
        QCOMPARE(SessionProbe::publicKey(*first).toBase64(),
                 body.value("publicKey").toString().toLatin1());
        // Key setup is over: the password is forgotten and the session is on.
        QVERIFY(SessionProbe::pendingPassword(*first).isEmpty());
        // False after a sign-in with "remember me" as well, as
        // rememberedSessionResumesWithoutKeyRequest checks, so a finished key setup leaves no
        // request to remember behind.
        QVERIFY(!SessionProbe::rememberSession(*first));
        QVERIFY(SessionProbe::cacheOpen(*first));
        QCOMPARE(first->myPresenceStatus(), QStringLiteral("online"));
        // The heartbeat goes out in its own time, so the log is polled. The 20 seconds are only an
        // upper limit; the check passes as soon as the request shows up.
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsTo("presence_heartbeat.php").isEmpty(), 20000);

        // Another device, same password: the same private key comes back.
        server.clearRequests();
        auto second = KavloClient::signIn(server, name, kPassword);
        QVERIFY(second);
        QVERIFY(server.requestsTo("keys_register.php").isEmpty());
        QCOMPARE(server.requestsTo("keys_get.php").size(), 1);
        // Equal bytes show that the fetched copy was really unwrapped, since a newly made pair
        // would differ.
        QCOMPARE(SessionProbe::privateKey(*second), privateKey);
        QCOMPARE(SessionProbe::publicKey(*second), SessionProbe::publicKey(*first));
    }

    // The mismatched keys are registered by hand through the service's own scripts, because the
    // client would wrap them under the password it signs in with. Sign-in itself must still
    // succeed, with one error reported and only the private key missing.
    void keyWrappedUnderAnotherPasswordStillSignsIn()
    {
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        // Keys wrapped under a password the account no longer has.
        const KavloCrypto::KeyPair pair = KavloCrypto::generateKeyPair();
        const QByteArray salt = KavloCrypto::randomBytes(16);
        // The salt, nonce and count of 1000 posted below all belong to this wrapping, so the
        // password is the only thing that doesn't fit when the client tries to open the key.
        const QByteArray wrapping = KavloCrypto::deriveWrappingKey("Other-pass9", salt, 1000);
        const KavloCrypto::Sealed sealed = KavloCrypto::seal(pair.privateKey, wrapping);
        const QString token = server.login(name, kPassword);
        QVERIFY(!token.isEmpty());
        QVERIFY(server.post("keys_register.php",
                            {{"publicKey", QString::fromLatin1(pair.publicKey.toBase64())},
                             {"encryptedPrivateKey",
                              QString::fromLatin1(sealed.ciphertext.toBase64())},
                             {"privateKeyNonce", QString::fromLatin1(sealed.nonce.toBase64())},
                             {"keySalt", QString::fromLatin1(salt.toBase64())},
                             {"keyKdfIterations", 1000}},
                            token)
                        .value("ok")
                        .toBool());

        auto client = newClient(server);
        QSignalSpy errors(client.get(), &AuthClient::chatError);
        QSignalSpy synced(client.get(), &AuthClient::friendsChanged);
        // "Remember me" without a usable key remembers nothing.
        QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                        "^SecureStore: no OS-level secret protection available on this system"));
        client->login(name, kPassword, true);
        QVERIFY(KavloClient::waitForSessionReady(*client));
        QVERIFY(!somethingRemembered());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), kUnlockText);
        QVERIFY(SessionProbe::privateKey(*client).isEmpty());
        // The public key is stored on the service unwrapped, so the client has it even when it
        // can't open the private half. The cache, in contrast, stays closed.
        QCOMPARE(SessionProbe::publicKey(*client), pair.publicKey);
        QVERIFY(!SessionProbe::cacheOpen(*client));
        QVERIFY(synced.wait(20000)); // signed in all the same: the sync runs
    }

    void keyProblemsAreReportedAndSignInGoesOn_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("hasKeys");
        QTest::addColumn<QString>("text");
        QTest::newRow("register refused")
                << "keys_register.php"
                << "status" << false << "Couldn't set up your encryption keys.";
        QTest::newRow("fetch unanswered")
                << "keys_get.php"
                << "drop" << true << "Couldn't fetch your encryption keys.";
        QTest::newRow("fetch html") << "keys_get.php"
                                    << "html" << true << "Couldn't fetch your encryption keys.";
    }

    // Whichever way key setup fails, the session must still become ready, with exactly one error
    // for the user. The fault is set just before the login under test, after any sign-in that
    // prepares the account.
    void keyProblemsAreReportedAndSignInGoesOn()
    {
        QFETCH(QString, script);
        QFETCH(QString, mode);
        QFETCH(bool, hasKeys);
        QFETCH(QString, text);
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        // A complete sign-in beforehand registers keys, so the login under test has to fetch them
        // from keys_get.php. Without it the account has none, and the login goes to
        // keys_register.php instead.
        if (hasKeys)
            QVERIFY(KavloClient::signIn(server, name, kPassword));

        server.setFault({{"script", script}, {"mode", mode}, {"status", 500}});
        auto client = newClient(server);
        QSignalSpy errors(client.get(), &AuthClient::chatError);
        client->login(name, kPassword, false);
        QVERIFY(KavloClient::waitForSessionReady(*client));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), text);
        // A refused registration keeps the new pair; a failed fetch leaves none.
        QCOMPARE(SessionProbe::privateKey(*client).size(), hasKeys ? 0 : 32);
        // The password is kept only for the key setup, so it has to be dropped on the failing
        // paths too.
        QVERIFY(SessionProbe::pendingPassword(*client).isEmpty());
    }

    void rememberedSessionResumesWithoutKeyRequest()
    {
        if (!haveSecretService)
            QSKIP("no Secret Service on this bus");
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        auto first = KavloClient::signIn(server, name, kPassword, true);
        QVERIFY(first);
        // The token and the private key go through SecureStore as raw bytes, while the public key
        // lies in the ordinary settings as Base64. A resume needs all three, so a change of format
        // on one side breaks sessions remembered before it.
        QCOMPARE(SecureStore::retrieve("session-token"), SessionProbe::token(*first).toUtf8());
        QCOMPARE(SecureStore::retrieve("session-private-key"), SessionProbe::privateKey(*first));
        QCOMPARE(QSettings().value("session/publicKey").toString().toLatin1(),
                 SessionProbe::publicKey(*first).toBase64());
        QVERIFY(!SessionProbe::rememberSession(*first));

        // A restart: a new session object resumes from the remembered items.
        server.clearRequests();
        auto resumed = newClient(server);
        // The state is noted at the moment loginSucceeded fires. A check made after the wait would
        // also pass if the cache opened later, too late for a listener that reads it on the
        // greeting.
        bool cacheOpenAtGreeting = false;
        connect(resumed.get(), &AuthClient::loginSucceeded, this,
                [&] { cacheOpenAtGreeting = SessionProbe::cacheOpen(*resumed); });
        QSignalSpy greeted(resumed.get(), &AuthClient::loginSucceeded);
        resumed->tryResumeSession();
        QVERIFY(greeted.wait(20000));
        QCOMPARE(greeted.first().at(0).toString(), first->myDisplayName());
        // The signal carries the display name and then the token. A resumed session goes on with
        // the remembered token and gets no new one.
        QCOMPARE(greeted.first().at(1).toString(), SessionProbe::token(*first));
        QVERIFY(cacheOpenAtGreeting);
        QVERIFY(resumed->sessionReady());
        QCOMPARE(resumed->myUsername(), name);
        QCOMPARE(SessionProbe::userId(*resumed), SessionProbe::userId(*first));
        QCOMPARE(SessionProbe::privateKey(*resumed), SessionProbe::privateKey(*first));
        QCOMPARE(SessionProbe::publicKey(*resumed), SessionProbe::publicKey(*first));
        QCOMPARE(server.requestsTo("session_resume.php").size(), 1);
        // No key request at all means that the keys compared above came from the remembered items.
        QVERIFY(server.requestsTo("keys_get.php").isEmpty());
        QVERIFY(server.requestsTo("keys_register.php").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsTo("sync.php").isEmpty(), 20000);

        // A later sign-in without "remember me" forgets it again.
        QVERIFY(KavloClient::signIn(server, name, kPassword, false));
        QVERIFY(!somethingRemembered());
    }

    void failedResumeForgetsTheSession_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("no reply") << "drop";
        QTest::newRow("refused") << "status";
    }

    // No answer and a refusal are treated alike: the remembered items are deleted, no greeting is
    // sent, and the user has to sign in again.
    void failedResumeForgetsTheSession()
    {
        if (!haveSecretService)
            QSKIP("no Secret Service on this bus");
        QFETCH(QString, mode);
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        QVERIFY(KavloClient::signIn(server, name, kPassword, true));
        // Without this the wait below would pass at once if nothing had been remembered in the
        // first place, and the test would prove nothing.
        QVERIFY(somethingRemembered());

        server.setFault({{"script", "session_resume.php"}, {"mode", mode}, {"status", 401}});
        auto client = newClient(server);
        QSignalSpy greeted(client.get(), &AuthClient::loginSucceeded);
        client->tryResumeSession();
        // No signal is awaited for a failed resume here, so the stores are polled. Only once they
        // are empty is the resume known to have been handled, and the checks that follow depend on
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(!somethingRemembered(), 20000);
        QVERIFY(SessionProbe::token(*client).isEmpty());
        QVERIFY(greeted.isEmpty());
        QVERIFY(!client->sessionReady());

        // The next start finds nothing and sends nothing.
        server.clearRequests();
        auto next = newClient(server);
        next->tryResumeSession();
        // A request that must not happen can't be waited for, so a fixed pause gives one the time
        // to reach the log.
        QTest::qWait(200);
        QVERIFY(server.requestsTo("session_resume.php").isEmpty());
    }

    // A slow resume that fails must not undo a sign-in made meanwhile.
    void staleResumeReplyIsDropped()
    {
        if (!haveSecretService)
            QSKIP("no Secret Service on this bus");
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        QVERIFY(KavloClient::signIn(server, name, kPassword, true));

        // The service holds the resume without an answer, so the sign-in
        // started after it finishes first, whatever the machine's load.
        server.setFault({{"script", "session_resume.php"}, {"mode", "silence"}});
        auto client = newClient(server);
        QSignalSpy greeted(client.get(), &AuthClient::loginSucceeded);
        QSignalSpy errors(client.get(), &AuthClient::chatError);
        client->tryResumeSession();
        client->login(name, kPassword, true);
        QVERIFY(KavloClient::waitForSessionReady(*client));
        QVERIFY(errors.isEmpty());
        // Taken after the sign-in and before the late failure, so the checks at the end can tell
        // whether the failure changed anything.
        const QString token = SessionProbe::token(*client);
        const QByteArray privateKey = SessionProbe::privateKey(*client);
        QCOMPARE(privateKey.size(), 32);
        QCOMPARE(SecureStore::retrieve("session-token"), token.toUtf8());

        // Then the resume fails without a reply, as a transfer time-out ends it.
        QNetworkReply *resume = SessionProbe::outstandingReply(*client, "session_resume.php");
        // Also proves that the resume is still outstanding. Had it ended earlier, aborting it
        // would test nothing.
        QVERIFY(resume);
        QSignalSpy resumeEnded(resume, &QNetworkReply::finished);
        resume->abort();
        // abort() may emit finished before it returns, and a wait begun after that would run into
        // its time-out. So the spy is attached before the abort and its count is looked at first.
        QVERIFY(!resumeEnded.isEmpty() || resumeEnded.wait(20000));

        // The one greeting is the sign-in's own; a second would mean that the resume had been
        // acted on as well.
        QCOMPARE(greeted.size(), 1);
        QCOMPARE(SessionProbe::token(*client), token);
        QCOMPARE(SessionProbe::privateKey(*client), privateKey);
        QVERIFY(client->sessionReady());
        QCOMPARE(SecureStore::retrieve("session-token"), token.toUtf8());
        QCOMPARE(SecureStore::retrieve("session-private-key"), privateKey);
        QCOMPARE(QSettings().value("session/publicKey").toString().toLatin1(),
                 SessionProbe::publicKey(*client).toBase64());
    }

    // Replies of a session that has ended act on nothing.
    void logoutDuringKeySetupStartsNothing()
    {
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        server.setFault({{"script", "keys_register.php"}, {"mode", "delay"}, {"ms", 400}});
        auto client = newClient(server);
        // Queued, so logout runs from the event loop after the code that emits loginSucceeded has
        // finished, and not in the middle of it.
        connect(client.get(), &AuthClient::loginSucceeded, client.get(), &AuthClient::logout,
                Qt::QueuedConnection);
        QSignalSpy loggedOut(client.get(), &AuthClient::loggedOut);
        client->login(name, kPassword, false);
        QVERIFY(loggedOut.wait(20000));
        server.clearRequests();
        // The registration is held for 400 ms, so a pause of 800 ms covers the arrival of its late
        // reply. The log was cleared after the logout, which means that any sync or heartbeat
        // found now was started by the ended session.
        QTest::qWait(800);
        QVERIFY(!client->sessionReady());
        QVERIFY(SessionProbe::privateKey(*client).isEmpty());
        QVERIFY(server.requestsTo("sync.php").isEmpty());
        QVERIFY(server.requestsTo("presence_heartbeat.php").isEmpty());
    }

    // A sync still outstanding at logout must not hold back the next
    // session's syncs (its reply is dropped, so it never clears its flag).
    void syncOutstandingAtLogoutDoesNotBlockTheNextSession()
    {
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        auto client = KavloClient::signIn(server, name, kPassword);
        QVERIFY(client);
        server.setFault({{"script", "sync.php"}, {"mode", "silence"}});
        server.clearRequests();
        client->refreshFriends();
        // The request has to have reached the service before the logout, or no sync would be
        // outstanding and the test would pass for the wrong reason.
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsTo("sync.php").isEmpty(), 20000);
        client->logout();
        // Lifted before the next sign-in, whose own sync would otherwise be held without an answer
        // too.
        server.clearFaults();

        // Created only after the logout, because logout itself emits friendsChanged and that would
        // satisfy the wait below without any sync.
        QSignalSpy synced(client.get(), &AuthClient::friendsChanged);
        client->login(name, kPassword, false);
        QVERIFY(KavloClient::waitForSessionReady(*client));
        QVERIFY(synced.wait(20000));
        QCOMPARE(client->myUsername(), name);
    }

    void logoutClearsTheSession()
    {
        const QString name = newAccount();
        const QString other = newAccount();
        const QString asker = newAccount();
        QVERIFY(!name.isEmpty() && !other.isEmpty() && !asker.isEmpty());
        // Gives the account one friend, one incoming request, a theme and a bio, so that the empty
        // values after logout show real clearing and not fields that never held anything.
        QVERIFY(server.makeFriends(name, kPassword, other, kPassword));
        const QString askerToken = server.login(asker, kPassword);
        QVERIFY(server.post("friends_request.php", {{"username", name}}, askerToken)
                        .value("ok")
                        .toBool());
        const QString ownToken = server.login(name, kPassword);
        QVERIFY(server.post("profile_update.php", {{"theme", "midnight"}, {"bio", "hello"}},
                            ownToken)
                        .value("ok")
                        .toBool());

        auto client = KavloClient::signIn(server, name, kPassword, haveSecretService);
        QVERIFY(client);
        QCOMPARE(client->myTheme(), QStringLiteral("midnight"));
        QCOMPARE(QSettings().value("appearance/theme").toString(), QStringLiteral("midnight"));
        QCOMPARE(client->myBio(), QStringLiteral("hello"));
        QCOMPARE(client->friends().size(), 1);
        QCOMPARE(client->pendingRequests().size(), 1);
        QVERIFY(SessionProbe::cacheOpen(*client));

        QStringList order;
        // The braced list deduces a single pointer type, so only signals with the same signature
        // can be added here. Each one appends its own name to the list when it fires.
        for (auto sig : {&AuthClient::friendsChanged, &AuthClient::groupChatsChanged,
                         &AuthClient::profileChanged, &AuthClient::loggedOut}) {
            const QMetaMethod m = QMetaMethod::fromSignal(sig);
            connect(client.get(), sig, this,
                    [&order, m] { order << QString::fromLatin1(m.name()); });
        }
        server.clearRequests();
        client->logout();
        // Checked with no wait in between: logout emits all four before it returns. loggedOut
        // comes last, so a listener to it finds the other changes already announced.
        QCOMPARE(order, QStringList({"friendsChanged", "groupChatsChanged", "profileChanged",
                                     "loggedOut"}));

        QVERIFY(client->friends().isEmpty());
        QVERIFY(client->pendingRequests().isEmpty());
        QVERIFY(client->outgoingRequests().isEmpty());
        QVERIFY(client->blockedUsers().isEmpty());
        QVERIFY(client->groupChats().isEmpty());
        QVERIFY(client->myUsername().isEmpty());
        QVERIFY(client->myDisplayName().isEmpty());
        QVERIFY(client->myBio().isEmpty());
        QVERIFY(client->myAvatarUrl().isEmpty());
        QCOMPARE(SessionProbe::userId(*client), qint64(0));
        QVERIFY(SessionProbe::token(*client).isEmpty());
        QVERIFY(SessionProbe::privateKey(*client).isEmpty());
        QVERIFY(SessionProbe::publicKey(*client).isEmpty());
        QVERIFY(!SessionProbe::cacheOpen(*client));
        QVERIFY(!client->sessionReady());
        QVERIFY(!somethingRemembered());
        // What stays until the next sign-in.
        QCOMPARE(client->myTheme(), QStringLiteral("midnight"));
        QCOMPARE(QSettings().value("appearance/theme").toString(), QStringLiteral("midnight"));
        QCOMPARE(client->myPresenceStatus(), QStringLiteral("online"));
        // Logout tells the service nothing, and no sync follows (requests
        // sent before it may still be on their way at first).
        QTest::qWait(300);
        server.clearRequests();
        // Together with the 300 ms before, the client is watched for 2 seconds after logout. The
        // log is read unfiltered, so a request to any script fails the test.
        QTest::qWait(1700);
        QVERIFY(server.requests().isEmpty());
    }

    // Works without a service, feeding profile objects straight to the client. The first has no
    // theme, so "ocean" stays and the name becomes "Al"; the second brings "forest" but no name,
    // so the theme changes and the name is emptied. Each call emits profileChanged once.
    void profileFieldsKeepThemeWhenAbsent()
    {
        // Set before the client is constructed, since a new client takes its theme from the
        // settings.
        QSettings().setValue("appearance/theme", "ocean");
        AuthClient client;
        QCOMPARE(client.myTheme(), QStringLiteral("ocean"));
        QSignalSpy changed(&client, &AuthClient::profileChanged);
        SessionProbe::applyProfileFields(client,
                                         {{"displayName", "Al"}, {"twoFactorEnabled", true}});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(client.myTheme(), QStringLiteral("ocean"));
        QCOMPARE(client.myDisplayName(), QStringLiteral("Al"));
        QVERIFY(client.myTwoFactorEnabled());
        SessionProbe::applyProfileFields(client,
                                         {{"theme", "forest"}, {"avatarUrl", QJsonValue::Null}});
        QCOMPARE(changed.size(), 2);
        QCOMPARE(client.myTheme(), QStringLiteral("forest"));
        QCOMPARE(QSettings().value("appearance/theme").toString(), QStringLiteral("forest"));
        QVERIFY(client.myDisplayName().isEmpty()); // every other field is overwritten
        QVERIFY(!client.myTwoFactorEnabled());
        // With the setting gone a new client falls back to the default theme. It also keeps
        // "forest" from reaching the tests that follow.
        QSettings().remove("appearance/theme");
        AuthClient fresh;
        QCOMPARE(fresh.myTheme(), QStringLiteral("kavlo"));
    }

    void sharedSecretUsesTheFirstFriendWithAUsableKey()
    {
        AuthClient client;
        const KavloCrypto::KeyPair mine = KavloCrypto::generateKeyPair();
        const KavloCrypto::KeyPair bob = KavloCrypto::generateKeyPair();
        const KavloCrypto::KeyPair other = KavloCrypto::generateKeyPair();
        auto entry = [](const QString &name, const QByteArray &key) {
            return QVariantMap{{"username", name},
                               {"publicKey", QString::fromLatin1(key.toBase64())}};
        };
        // "bob" is listed twice with two valid keys, so the secret matches bob.publicKey only if
        // the first entry wins. "short" has 31 bytes, one fewer than a key needs, and "none" has
        // no key at all.
        SessionProbe::setFriends(client,
                                 {entry("bob", bob.publicKey), entry("bob", other.publicKey),
                                  entry("short", bob.publicKey.left(31)), entry("none", {})});
        QCOMPARE(SessionProbe::sharedSecretWith(client, "bob"), QByteArray()); // no own key yet
        SessionProbe::setPrivateKey(client, mine.privateKey);
        QCOMPARE(SessionProbe::sharedSecretWith(client, "bob"),
                 KavloCrypto::deriveSharedSecret(mine.privateKey, bob.publicKey));
        QCOMPARE(SessionProbe::sharedSecretWith(client, "bob").size(), 32);
        // Names are compared with their case, and an unknown name gives an empty secret just as an
        // unusable key does. Callers have to check for empty before they encrypt with the result.
        QCOMPARE(SessionProbe::sharedSecretWith(client, "Bob"), QByteArray());
        QCOMPARE(SessionProbe::sharedSecretWith(client, "short"), QByteArray());
        QCOMPARE(SessionProbe::sharedSecretWith(client, "none"), QByteArray());
    }
};

QTEST_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
