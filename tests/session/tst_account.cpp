// Sign-in, two-factor code, first password, password reset, CAPTCHA and
// sign-up, against the local chat service and a canned responder.
#include "../common/clienthelpers.h"
#include "../common/privatesecretservice.h"
#include "cannedhttp.h"
#include "securestore.h"
#include "sessionprobe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

#include <functional>

namespace {
// Password of the accounts newAccount() creates. loginRules() also sends it and compares the
// posted body with a literal that spells it out, so the two have to change together.
const QString kPassword = QStringLiteral("Secret-pass1");
// The client's exact sentence when no reply arrives. failureTexts() uses it both ways: it must
// appear when the port is closed and must not appear when the service did answer.
const QString kUnreachable = QStringLiteral("Can't reach the Kavlo server.");

// Parses the body of the newest request the test server recorded for a script. With no such
// request the result is an empty object, so value() gives an undefined value that differs from
// true, while a check that a key is absent holds as well.
QJsonObject lastBodyTo(KavloTestServer &server, const QString &script)
{
    const auto all = server.requestsTo(script);
    if (all.isEmpty())
        return {};
    return QJsonDocument::fromJson(all.last().value("body").toString().toUtf8()).object();
}

// A base URL where nothing listens.
QString closedBaseUrl()
{
    // Port 0 lets the system pick a free port. Closing the socket afterwards leaves an address
    // that was just valid and now refuses connections, which is quicker than waiting for a
    // timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), because a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(port);
}

// One account flow: what it calls, which script it posts, and the signal
// (with the index of its message argument) that reports its failure.
struct Flow
{
    const char *script;
    // Holds the SIGNAL() text, which is the form QSignalSpy's string constructor takes. Signals
    // with different signatures can therefore sit in one table.
    const char *signal;
    // 0 where the signal carries just a message, 1 where a success flag comes first, as in
    // passwordResetRequested(bool, QString). failureTexts() also reads 1 as a sign that argument 0
    // is a flag to check.
    int messageArg;
    // The sentence expected when the reply holds no usable error text, such as an HTML page.
    const char *fixedText;
    // Starts the flow with input the service refuses, such as an unknown user or a wrong code, so
    // a plain call already ends in the failure signal. The CAPTCHA request has no input to refuse
    // and needs a fault instead.
    std::function<void(AuthClient &)> call;
};

// failureTexts_data() passes positions in this array as its flow column, so a new entry gets its
// three rows without further changes. Ten flows times three outcomes make 30 rows.
const Flow kFlows[] = {
        {"login.php", SIGNAL(loginFailed(QString)), 0, "Login failed.",
         [](AuthClient &c) { c.login("nobody", "Wrong-pass1", false); }},
        {"login_2fa_verify.php", SIGNAL(loginFailed(QString)), 0, "Invalid code.",
         [](AuthClient &c) { c.submitTwoFactorCode("nobody", "000000"); }},
        {"password_setup.php", SIGNAL(passwordSetupFailed(QString)), 0,
         "Couldn't set your password.",
         [](AuthClient &c) { c.completeInitialPasswordSetup("nobody", "New-pass12"); }},
        {"password_reset_request.php", SIGNAL(passwordResetRequested(bool, QString)), 1,
         "Couldn't send the code.", [](AuthClient &c) { c.requestPasswordReset("nobody"); }},
        {"password_reset_verify.php", SIGNAL(passwordResetCodeVerified(bool, QString)), 1,
         "Invalid or expired code.",
         [](AuthClient &c) { c.verifyPasswordResetCode("nobody", "000000"); }},
        {"password_reset_complete.php", SIGNAL(passwordResetCompleted(bool, QString)), 1,
         "Couldn't reset your password.",
         [](AuthClient &c) { c.completePasswordReset("New-pass12"); }},
        {"captcha_new.php", SIGNAL(captchaFailed(QString)), 0, "Couldn't load a CAPTCHA.",
         [](AuthClient &c) { c.requestCaptcha(); }},
        {"signup.php", SIGNAL(signupFailed(QString)), 0, "Couldn't create your account.",
         [](AuthClient &c) {
             // "x" and "y" stand for a CAPTCHA id and answer that were never issued, which gives
             // the service a reason to refuse the sign-up.
             c.signUp("newbie", "newbie@example.org", "New-pass12", "x", "y", false);
         }},
        {"signup_verify.php", SIGNAL(signupVerifyFailed(QString)), 0, "Invalid or expired code.",
         [](AuthClient &c) { c.verifySignupCode("nobody", "000000"); }},
        {"signup_resend.php", SIGNAL(signupCodeResent(bool, QString)), 1,
         "Couldn't resend the code.", [](AuthClient &c) { c.resendSignupCode("nobody"); }},
};
} // namespace

// Drives AuthClient through its account flows and checks three things: the signals it emits, the
// requests the server recorded, and the private state that SessionProbe exposes. Most tests talk
// to one shared KavloTestServer, while loginRules() uses CannedHttp to dictate exact replies and
// passwordPolicy() needs no server. A recurring theme is how long the typed password is held: it
// must survive intermediate steps, because the private key is unwrapped with it, and be gone after
// certain refusals.
class AccountTest : public QObject
{
    Q_OBJECT

private:
    PrivateSecretService secrets; // what these tests remember stays theirs
    // Started once and shared by the tests. init() resets its faults and request log but not its
    // accounts, so each test needs user names of its own.
    KavloTestServer server;
    int accounts = 0;

    // Returns an empty string when the account can't be created. QVERIFY can't be used in a
    // function that returns a value, so the callers check the name themselves.
    QString newAccount()
    {
        // The counter goes up before use, giving acct1, acct2 and so on without repeats within a
        // run.
        const QString name = QStringLiteral("acct%1").arg(++accounts);
        return server.createAccount(name, kPassword) ? name : QString();
    }
    // The base URL is set before the client is handed out, so its first request already goes to
    // the test server. The unreachable case replaces it before calling anything.
    std::unique_ptr<AuthClient> newClient()
    {
        auto client = std::make_unique<AuthClient>();
        client->setBaseUrl(server.baseUrl());
        return client;
    }

private slots:
    // Runs once, before the first test. The folders are isolated and the secret service started
    // before any client exists, and a server that fails to start fails the whole run here instead
    // of in each test.
    void initTestCase()
    {
        KavloClient::isolateUserFolders();
        secrets.start();
        QVERIFY(server.start());
    }

    // Runs before each test function and each data row. Without it a fault set for one
    // failureTexts() row would spoil the next, and counts such as the single keys_register.php
    // request in the sign-up test would include earlier traffic.
    void init()
    {
        server.clearFaults();
        server.clearRequests();
    }

    // Every flow's failure: the service's own text, the fixed sentence when
    // the reply says nothing usable, "Can't reach" when no reply came.
    void failureTexts_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("outcome");
        for (int i = 0; i < int(std::size(kFlows)); ++i) {
            // failureTexts() compares these strings literally. A name it doesn't recognise would
            // be handled as a service error.
            for (const char *outcome : {"service error", "html page", "unreachable"})
                QTest::addRow("%s %s", kFlows[i].script, outcome)
                        << i << QString::fromLatin1(outcome);
        }
    }

    // Sets up one outcome, runs one flow and reads the message from the position the table gives.
    void failureTexts()
    {
        QFETCH(int, flow);
        QFETCH(QString, outcome);
        const Flow &f = kFlows[flow];
        auto client = newClient();
        // A fault is tied to the script under test. In the "service error" case most flows need
        // none, since their own arguments get refused; the CAPTCHA request is made to fail with a
        // 503.
        if (outcome == "html page")
            server.setFault({{"script", f.script}, {"mode", "html"}});
        else if (outcome == "unreachable")
            client->setBaseUrl(closedBaseUrl());
        else if (QByteArray(f.script) == "captcha_new.php")
            server.setFault({{"script", f.script}, {"mode", "status"}, {"status", 503}});

        // The spy is attached before the call so that the signal can't be missed.
        QSignalSpy failed(client.get(), f.signal);
        f.call(*client);
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.size(), 1);
        const QList<QVariant> args = failed.first();
        // Here one signal reports both success and failure, so its arrival alone proves nothing
        // and the flag has to be false.
        if (f.messageArg == 1)
            QCOMPARE(args.at(0).toBool(), false);
        const QString message = args.at(f.messageArg).toString();
        // Returns early because no request reached the test server, so the header checks below
        // would find an empty list.
        if (outcome == "unreachable") {
            QCOMPARE(message, kUnreachable);
            return;
        }
        // The forced 503 counts as a reply without usable text, so the CAPTCHA flow expects its
        // fixed sentence in both cases. For the other flows the wording belongs to the service,
        // and the test asks just for some text that isn't the connection error.
        if (outcome == "html page" || QByteArray(f.script) == "captcha_new.php")
            QCOMPARE(message, QString::fromLatin1(f.fixedText));
        else
            QVERIFY2(!message.isEmpty() && message != kUnreachable, qPrintable(message));
        // None of the account scripts carries the bearer token.
        const auto sent = server.requestsTo(f.script);
        QVERIFY(!sent.isEmpty());
        QVERIFY(!sent.last().value("headers").toObject().contains("authorization"));
    }

    // The sign-in reply's rules, in their order, from canned replies.
    void loginRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected"); // signal name
        QTest::addColumn<QString>("argument");
        // Whether the typed password is still held after the reply. It is for replies that ask for
        // a further step and is not for a failed sign-in.
        QTest::addColumn<bool>("keepsPassword");
        // Both flags are true and setup must win. The client signs in as "ann" while the reply
        // says "Ann", so the expected argument also shows that the name is taken from the reply.
        QTest::newRow("setup before two-factor")
                << 200
                << QByteArray(
                           R"({"ok":false,"needsSetup":true,"needsTwoFactor":true,"username":"Ann"})")
                << "passwordSetupRequired"
                << "Ann" << true;
        QTest::newRow("verification before two-factor")
                << 200
                << QByteArray(
                           R"({"ok":false,"needsVerification":true,"needsTwoFactor":true,"username":"ann"})")
                << "verificationRequired"
                << "ann" << true;
        // "ok" is false here, yet the reply is a request for a code and must not end in
        // loginFailed.
        QTest::newRow("two-factor with ok false")
                << 200 << QByteArray(R"({"ok":false,"needsTwoFactor":true,"username":"ann"})")
                << "twoFactorRequired"
                << "ann" << true;
        // "yes" is a JSON string, not true, so the setup flag is ignored and the reply's own error
        // text is reported.
        QTest::newRow("flags only count when true")
                << 401
                << QByteArray(
                           R"({"ok":false,"needsSetup":"yes","error":"Wrong username or password."})")
                << "loginFailed"
                << "Wrong username or password." << false;
        // The text "true" doesn't count as success even with a token and a user beside it. The
        // reply has no error text, so the fixed sentence is used.
        QTest::newRow("ok as text")
                << 200 << QByteArray(R"({"ok":"true","token":"t","user":{"displayName":"Ann"}})")
                << "loginFailed"
                << "Login failed." << false;
        // The error is an object, which can't be shown as a message, so the fixed sentence
        // replaces it.
        QTest::newRow("error that is not text")
                << 400 << QByteArray(R"({"ok":false,"error":{"code":3}})") << "loginFailed"
                << "Login failed." << false;
        QTest::newRow("html error page")
                << 500 << QByteArray("<html><body>Internal error</body></html>") << "loginFailed"
                << "Login failed." << false;
    }

    // Feeds one canned reply to login() and checks that exactly one outcome signal fires, with the
    // right argument, and what the client keeps afterwards.
    void loginRules()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QFETCH(QString, argument);
        QFETCH(bool, keepsPassword);
        CannedHttp canned;
        canned.answerJson(status, reply);
        AuthClient client;
        client.setBaseUrl(canned.baseUrl());
        // Signatures in normalized form, without spaces, as the string lookup needs them.
        // seenSignals() cuts each at the bracket to get the bare name used in the expected column.
        const QByteArray outcomes[] = {"loginFailed(QString)", "passwordSetupRequired(QString)",
                                       "verificationRequired(QString)",
                                       "twoFactorRequired(QString)",
                                       "loginSucceeded(QString,QString)"};
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // The "2" is the prefix the SIGNAL() macro adds, so "loginFailed(QString)" becomes
        // "2loginFailed(QString)". The spies are built in the order of outcomes, since
        // seenSignals() pairs the two by index.
        for (const QByteArray &signature : outcomes)
            spies.push_back(
                    std::make_unique<QSignalSpy>(&client, QByteArray("2" + signature).constData()));
        auto seenSignals = [&] {
            QStringList seen;
            for (size_t i = 0; i < spies.size(); ++i)
                if (!spies[i]->isEmpty())
                    seen << QString::fromLatin1(outcomes[i].left(outcomes[i].indexOf('(')));
            return seen;
        };
        client.login("ann", kPassword, true);
        QTRY_VERIFY_WITH_TIMEOUT(!seenSignals().isEmpty(), 20000);
        // Leaves time for a second signal to arrive, so a reply that triggered two outcomes would
        // show up in the list compared below.
        QTest::qWait(50);
        const QStringList seen = seenSignals();
        QString seenArgument;
        for (const auto &spy : spies)
            if (!spy->isEmpty())
                seenArgument = spy->first().first().toString();
        // Comparing with a one-element list fails on a wrong signal and on an extra one. It also
        // makes seenArgument unambiguous, as just one spy can hold an emission by then.
        QCOMPARE(seen, QStringList{expected});
        QCOMPARE(seenArgument, argument);
        QCOMPARE(SessionProbe::pendingPassword(client).isEmpty(), !keepsPassword);
        QCOMPARE(SessionProbe::rememberSession(client), true); // kept until key setup ends
        // No row is a valid sign-in, so no token may be stored, not even the "t" from the "ok as
        // text" row.
        QVERIFY(SessionProbe::token(client).isEmpty());
        // The request: a compact JSON body with a boolean "remember".
        QCOMPARE(canned.requests.size(), 1);
        // The canned server keeps the raw request. The headers end at the blank line, and adding 4
        // skips its "\r\n\r\n".
        const QByteArray body =
                canned.requests.first().mid(canned.requests.first().indexOf("\r\n\r\n") + 4);
        // Comparing bytes works because QJsonObject writes its keys in sorted order: password,
        // remember, username.
        QCOMPARE(body,
                 QByteArray(R"({"password":"Secret-pass1","remember":true,"username":"ann"})"));
    }

    // Signs in with a plain account and checks that the signal's token is the one the client
    // holds, and that name and user id were taken over.
    void signInSucceeds()
    {
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        auto client = newClient();
        QSignalSpy succeeded(client.get(), &AuthClient::loginSucceeded);
        QSignalSpy profile(client.get(), &AuthClient::profileChanged);
        client->login(name, kPassword, false);
        QVERIFY(succeeded.wait(20000));
        QCOMPARE(succeeded.first().at(0).toString(), name); // display name starts as the user name
        QCOMPARE(succeeded.first().at(1).toString(), SessionProbe::token(*client));
        QVERIFY(!SessionProbe::token(*client).isEmpty());
        QVERIFY(SessionProbe::userId(*client) > 0);
        QCOMPARE(client->myUsername(), name);
        QVERIFY(!profile.isEmpty()); // the profile is adopted before the greeting
        QVERIFY(KavloClient::waitForSessionReady(*client));
    }

    // The password typed at login() has to last through a wrong code, because it is needed to
    // unwrap the private key once the right code is accepted.
    void twoFactorCodeKeepsPasswordUntilRight()
    {
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        // Signs in once while two-factor is still off, so that a wrapped key already exists for
        // the later sign-in to open.
        QVERIFY(KavloClient::signIn(server, name, kPassword)); // keys registered
        const QString token = server.login(name, kPassword);
        // Two-factor is switched on by talking to the service directly: the first call issues a
        // code, and the second confirms it with the code read back from the server.
        QVERIFY(server.post("settings_2fa_request_enable.php", {}, token).value("ok").toBool());
        QVERIFY(server.post("settings_2fa_confirm_enable.php",
                            {{"code", server.lastCode("2fa", name)}}, token)
                        .value("ok")
                        .toBool());

        auto client = newClient();
        QSignalSpy twoFactor(client.get(), &AuthClient::twoFactorRequired);
        QSignalSpy failed(client.get(), &AuthClient::loginFailed);
        QSignalSpy succeeded(client.get(), &AuthClient::loginSucceeded);
        QSignalSpy errors(client.get(), &AuthClient::chatError);
        // Upper case on purpose, for instance "ACCT2" for "acct2", so the next check can tell the
        // service's spelling from the typed one.
        client->login(name.toUpper(), kPassword, true);
        QVERIFY(twoFactor.wait(20000));
        QCOMPARE(twoFactor.first().first().toString(), name); // the service's spelling
        QVERIFY(failed.isEmpty());

        client->submitTwoFactorCode(name, "000000");
        QVERIFY(failed.wait(20000));
        QCOMPARE(SessionProbe::pendingPassword(*client), kPassword);
        // submitTwoFactorCode() has no remember argument, so the client must have carried the
        // choice over from login().
        QCOMPARE(lastBodyTo(server, "login_2fa_verify.php").value("remember"), QJsonValue(true));

        // The code is read after the client's own sign-in, so it is the one issued for that and
        // not the one used to switch two-factor on.
        client->submitTwoFactorCode(name, server.lastCode("2fa", name));
        QVERIFY(succeeded.wait(20000));
        QVERIFY(KavloClient::waitForSessionReady(*client));
        QCOMPARE(SessionProbe::privateKey(*client).size(), 32); // unwrapped with the kept password
        QVERIFY(errors.isEmpty());
        QVERIFY(client->myTwoFactorEnabled());
        // Signing in with remember set stores the session. Its entries are removed so that they
        // don't outlive this test.
        SecureStore::remove("session-token");
        SecureStore::remove("session-private-key");
    }

    // An account without a password answers any sign-in with a setup request. Completing the setup
    // signs the user in directly, with no second login() call.
    void firstPasswordOfAdministratorCreatedAccount()
    {
        const QString name = QStringLiteral("adminmade");
        QVERIFY(server.createUserWithoutPassword(name, "adminmade@example.org"));
        auto client = newClient();
        QSignalSpy setup(client.get(), &AuthClient::passwordSetupRequired);
        QSignalSpy setupFailed(client.get(), &AuthClient::passwordSetupFailed);
        QSignalSpy succeeded(client.get(), &AuthClient::loginSucceeded);
        QSignalSpy errors(client.get(), &AuthClient::chatError);
        client->login(name, "anything", false);
        QVERIFY(setup.wait(20000));
        QCOMPARE(setup.first().first().toString(), name);

        client->completeInitialPasswordSetup(name, "weak");
        QVERIFY(setupFailed.wait(20000));
        QVERIFY(!setupFailed.first().first().toString().isEmpty());
        // A refused new password is dropped, so it can't be used for the keys later.
        QVERIFY(SessionProbe::pendingPassword(*client).isEmpty());

        client->completeInitialPasswordSetup(name, "First-pass1");
        QVERIFY(succeeded.wait(20000));
        QVERIFY(KavloClient::waitForSessionReady(*client));
        QVERIFY(errors.isEmpty());
        // The keys were wrapped under the new password: another device opens them.
        auto second = KavloClient::signIn(server, name, "First-pass1");
        QVERIFY(second);
        // Equal keys show that the second client unwrapped the registered key; had it generated
        // its own, the two would differ.
        QCOMPARE(SessionProbe::privateKey(*second), SessionProbe::privateKey(*client));
    }

    // Walks through the reset with a failure before each success. takeFirst() empties the spies
    // between steps, so each check sees the newest emission and not an older one.
    void passwordReset()
    {
        const QString name = newAccount();
        QVERIFY(!name.isEmpty());
        auto client = newClient();
        QSignalSpy requested(client.get(), &AuthClient::passwordResetRequested);
        QSignalSpy verified(client.get(), &AuthClient::passwordResetCodeVerified);
        QSignalSpy completed(client.get(), &AuthClient::passwordResetCompleted);

        // Before any verified code the token sent is empty.
        client->completePasswordReset("New-pass12");
        QVERIFY(completed.wait(20000));
        QCOMPARE(completed.takeFirst().first().toBool(), false);
        QCOMPARE(lastBodyTo(server, "password_reset_complete.php").value("resetToken"),
                 QJsonValue(""));

        client->requestPasswordReset(name);
        QVERIFY(requested.wait(20000));
        QCOMPARE(requested.first(), (QVariantList{true, QString()}));

        client->verifyPasswordResetCode(name, "000000");
        QVERIFY(verified.wait(20000));
        QCOMPARE(verified.takeFirst().first().toBool(), false);
        // A wrong code must not leave a token behind.
        QVERIFY(SessionProbe::resetToken(*client).isEmpty());

        client->verifyPasswordResetCode(name, server.lastCode("reset", name));
        QVERIFY(verified.wait(20000));
        QCOMPARE(verified.takeFirst(), (QVariantList{true, QString()}));
        const QString resetToken = SessionProbe::resetToken(*client);
        QVERIFY(!resetToken.isEmpty());

        // A refused new password keeps the token for another attempt.
        client->completePasswordReset("weak");
        QVERIFY(completed.wait(20000));
        QCOMPARE(completed.takeFirst().first().toBool(), false);
        QCOMPARE(SessionProbe::resetToken(*client), resetToken);

        client->completePasswordReset("New-pass12");
        QVERIFY(completed.wait(20000));
        QCOMPARE(completed.takeFirst(), (QVariantList{true, QString()}));
        QCOMPARE(lastBodyTo(server, "password_reset_complete.php").value("resetToken").toString(),
                 resetToken);
        // The token and the password are both dropped after success. The sign-in below goes
        // straight to the service, which shows that the password really changed there.
        QVERIFY(SessionProbe::resetToken(*client).isEmpty());
        QVERIFY(SessionProbe::pendingPassword(*client).isEmpty());
        QVERIFY(!server.login(name, "New-pass12").isEmpty());
    }

    // Follows a new user from a wrong CAPTCHA answer to a ready session, with a wrong confirmation
    // code on the way.
    void signUpWithCaptchaAndCode()
    {
        auto client = newClient();
        QSignalSpy captcha(client.get(), &AuthClient::captchaReady);
        QSignalSpy created(client.get(), &AuthClient::signupSucceeded);
        QSignalSpy createFailed(client.get(), &AuthClient::signupFailed);
        QSignalSpy resent(client.get(), &AuthClient::signupCodeResent);
        QSignalSpy verifyFailed(client.get(), &AuthClient::signupVerifyFailed);
        QSignalSpy verificationNeeded(client.get(), &AuthClient::verificationRequired);
        // Separate spies can't tell which of two signals came first, so both handlers append to
        // one list.
        QStringList order;
        connect(client.get(), &AuthClient::signupVerified, this,
                [&] { order << "signupVerified"; });
        connect(client.get(), &AuthClient::loginSucceeded, this,
                [&] { order << "loginSucceeded"; });

        client->requestCaptcha();
        QVERIFY(captcha.wait(20000));
        QString captchaId = captcha.first().at(0).toString();
        QVERIFY(!captchaId.isEmpty());
        QVERIFY(captcha.first().at(1).toString().startsWith("data:image/"));

        client->signUp("newcomer", "newcomer@example.org", "Join-pass1", captchaId, "wrong!", true);
        QVERIFY(createFailed.wait(20000));
        QVERIFY(!createFailed.first().first().toString().isEmpty());
        QVERIFY(SessionProbe::pendingPassword(*client).isEmpty());

        client->requestCaptcha();
        QVERIFY(captcha.wait(20000));
        // last() is needed because the spy still holds the first CAPTCHA, whose id belongs to the
        // failed attempt.
        captchaId = captcha.last().at(0).toString();
        client->signUp("newcomer", "newcomer@example.org", "Join-pass1", captchaId,
                       server.captchaAnswer(captchaId), true);
        QVERIFY(created.wait(20000));
        QCOMPARE(created.first().first().toString(), QStringLiteral("newcomer"));
        // The remember choice isn't sent with the sign-up. The client holds it and sends it with
        // the confirmation code, as checked further down.
        QVERIFY(!lastBodyTo(server, "signup.php").contains("remember"));
        QCOMPARE(SessionProbe::pendingPassword(*client), QStringLiteral("Join-pass1"));

        // Signing in before the code is confirmed asks for the code.
        auto other = newClient();
        QSignalSpy otherNeeds(other.get(), &AuthClient::verificationRequired);
        // A second client is used so that this sign-in doesn't disturb the password and remember
        // choice the first one is holding.
        other->login("newcomer", "Join-pass1", false);
        QVERIFY(otherNeeds.wait(20000));
        QCOMPARE(otherNeeds.first().first().toString(), QStringLiteral("newcomer"));

        client->resendSignupCode("newcomer");
        QVERIFY(resent.wait(20000));
        QCOMPARE(resent.first(), (QVariantList{true, QString()}));

        client->verifySignupCode("newcomer", "000000");
        QVERIFY(verifyFailed.wait(20000));
        // Unlike a refused sign-up, a wrong code keeps the password, since the next attempt may
        // succeed and need it for the keys.
        QCOMPARE(SessionProbe::pendingPassword(*client), QStringLiteral("Join-pass1"));

        // Read after the resend, so the newest code is used.
        client->verifySignupCode("newcomer", server.lastCode("signup", "newcomer"));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 20000);
        QCOMPARE(order, QStringList({"signupVerified", "loginSucceeded"}));
        QCOMPARE(lastBodyTo(server, "signup_verify.php").value("remember"), QJsonValue(true));
        QVERIFY(KavloClient::waitForSessionReady(*client));
        QCOMPARE(SessionProbe::privateKey(*client).size(), 32);
        // init() emptied the log, so this covers the whole sign-up: the keys were registered once
        // and not again by the sign-in that followed.
        QCOMPARE(server.requestsTo("keys_register.php").size(), 1);
        QVERIFY(verificationNeeded.isEmpty());
        SecureStore::remove("session-token");
        SecureStore::remove("session-private-key");
    }

    void passwordPolicy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected"); // length upper lower digit special all
        QTest::newRow("empty") << ""
                               << "000000";
        QTest::newRow("eight with a space") << "Ab1 cdef"
                                            << "111111";
        // Seven characters fail the length rule, and with it the overall result, while the four
        // character rules pass: 0, 1111, 0.
        QTest::newRow("seven with a space") << "Ab1 cde"
                                            << "011110";
        QTest::newRow("no upper") << "ab1!cdef"
                                  << "101110";
        QTest::newRow("no lower") << "AB1!CDEF"
                                  << "110110";
        QTest::newRow("no digit") << "Abc!cdef"
                                  << "111010";
        QTest::newRow("no special") << "Abc1cdef"
                                    << "111100";
        // The accented letter is the one character here that can satisfy the special rule.
        QTest::newRow("accented letter is special") << "Abcdefg1\u00e9"
                                                    << "111111";
        // Length is counted in UTF-16 units: four plain characters plus two emoji of two units
        // each make 8, though just six are visible.
        QTest::newRow("astral counts twice") << "Ab1!\U0001F600\U0001F600"
                                             << "111111";
        // Four plain characters, one emoji of two units and the "x" make 7, one short of the
        // minimum.
        QTest::newRow("astral, seven units") << "Ab1!\U0001F600x"
                                             << "011110";
    }

    // Joins the six results into a string of digits, so a mismatch shows at a glance which rule
    // differs.
    void passwordPolicy()
    {
        QFETCH(QString, password);
        QFETCH(QString, expected);
        AuthClient client;
        const QVariantMap r = client.checkPasswordPolicy(password);
        QCOMPARE(r.size(), 6);
        QString got;
        // This order gives each digit its position and must match the column comment in
        // passwordPolicy_data().
        for (const char *key :
             {"lengthOk", "upperOk", "lowerOk", "digitOk", "specialOk", "allOk"}) {
            // toBool() would also accept numbers or text, so the type is checked first. A missing
            // key fails here too, as its value is invalid.
            QVERIFY(r.value(key).typeId() == QMetaType::Bool);
            got += r.value(key).toBool() ? '1' : '0';
        }
        QCOMPARE(got, expected);
    }
};

QTEST_MAIN(AccountTest)
#include "tst_account.moc"
