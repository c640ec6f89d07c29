// The local chat service on its own: sign-up, sign-in and its answers,
// two-factor, first password, password reset, keys, administration, the
// access rule, bad input, persistence, and the test control endpoint.
#include "../common/kavlotestserver.h"

#include <QImage>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QtTest>

namespace {
// A password the service accepts. token() signs in with it, so an account meant for token() has to
// be created with it.
const QString kPass = QStringLiteral("Secret-pass1");

// A body that keys_register.php accepts: raw lengths of 32, 48, 12 and 16 bytes, each sent as
// base64, so the 32-byte public key becomes 44 characters. Another fill character gives a second,
// different key set.
QJsonObject keysBody(char fill = 'k')
{
    return {{"publicKey", QString::fromLatin1(QByteArray(32, fill).toBase64())},
            {"encryptedPrivateKey", QString::fromLatin1(QByteArray(48, fill).toBase64())},
            {"privateKeyNonce", QString::fromLatin1(QByteArray(12, fill).toBase64())},
            {"keySalt", QString::fromLatin1(QByteArray(16, fill).toBase64())},
            {"keyKdfIterations", 200000}};
}
} // namespace

// The tests share one running service, and Qt Test calls the slots in the order they are declared,
// so accounts made by one test are still there for the next. A test that creates an account
// therefore needs a name no other test uses. requestLog() signs in as gina, made in
// loginAnswers(), and has to stay after it. Tests that need special start options or a restart run
// a service of their own, which leaves the shared one alone.
class TestServerAccounts : public QObject
{
    Q_OBJECT

private slots:
    // If this fails, Qt Test runs none of the test functions. The account made here is the one
    // that the duplicate-name rows of signupRefusals() collide with.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), "kavlo-server did not start");
        QVERIFY(m_server.createAccount("taken", kPass));
    }

    void captchaIsAPicture()
    {
        const QJsonObject r = m_server.get("captcha_new.php");
        QVERIFY(r.value("ok").toBool());
        const QString id = r.value("captchaId").toString();
        const QString image = r.value("image").toString();
        QVERIFY(!id.isEmpty());
        QVERIFY(image.startsWith("data:image/png;base64,"));
        // The prefix checked above is 22 characters long (5 for "data:", 9 for "image/png", 8 for
        // ";base64,"), so mid(22) is the bare base64 text. Data that is not a PNG gives a null
        // image.
        const QImage picture =
                QImage::fromData(QByteArray::fromBase64(image.mid(22).toLatin1()), "PNG");
        QVERIFY(!picture.isNull());
        QVERIFY(picture.width() > 100);
        QCOMPARE(m_server.captchaAnswer(id).size(), 5);
    }

    // Each row has one fault among otherwise usable values, so the status belongs to that fault:
    // 400 for input that breaks a rule, 409 for a name already in use. The last two rows differ
    // only in case, as names are compared without regard to it.
    void signupRefusals_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("rightAnswer");
        QTest::addColumn<int>("status");
        QTest::newRow("short username") << "ab"
                                        << "ab@example.org" << kPass << true << 400;
        QTest::newRow("hyphen in username") << "a-b-c"
                                            << "abc@example.org" << kPass << true << 400;
        QTest::newRow("bad email") << "carol"
                                   << "carol@example" << kPass << true << 400;
        QTest::newRow("weak password") << "carol"
                                       << "carol@example.org"
                                       << "password" << true << 400;
        QTest::newRow("wrong captcha") << "carol"
                                       << "carol@example.org" << kPass << false << 400;
        QTest::newRow("username taken") << "taken"
                                        << "other@example.org" << kPass << true << 409;
        QTest::newRow("username taken, other case") << "TAKEN"
                                                    << "other@example.org" << kPass << true << 409;
    }
    void signupRefusals()
    {
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, rightAnswer);
        QFETCH(int, status);
        // Each row fetches its own captcha, because one captcha serves a single attempt.
        const QString id = m_server.get("captcha_new.php").value("captchaId").toString();
        const QJsonObject r = m_server.post(
                "signup.php", {{"username", username},
                               {"email", email},
                               {"password", password},
                               {"captchaId", id},
                               {"captchaAnswer", rightAnswer ? m_server.captchaAnswer(id).toLower()
                                                             : QStringLiteral("nope")}});
        QCOMPARE(m_server.lastStatus(), status);
        // Stricter than testing !toBool(): a reply without ok gives an undefined value, which
        // toBool() would turn into false as well, but which does not equal QJsonValue(false).
        QCOMPARE(r.value("ok"), QJsonValue(false));
        QVERIFY(!r.value("error").toString().isEmpty());
        // Nothing was created: the name can still sign up later.
        if (username != QLatin1String("taken") && username != QLatin1String("TAKEN"))
            QCOMPARE(m_server.post("login.php", {{"username", username}, {"password", password}})
                             .value("ok"),
                     QJsonValue(false));
    }

    // The right answer is read first and sent last. By then the captcha has been sent with a too
    // short name and with a wrong answer. The last request has a usable name, email and password,
    // which leaves the spent captcha as the reason for the refusal.
    void captchaServesOneAttempt()
    {
        const QString id = m_server.get("captcha_new.php").value("captchaId").toString();
        const QString answer = m_server.captchaAnswer(id);
        m_server.post("signup.php", {{"username", "ab"},
                                     {"email", "x@example.org"},
                                     {"password", kPass},
                                     {"captchaId", id},
                                     {"captchaAnswer", answer}});
        m_server.post("signup.php", {{"username", "dave"},
                                     {"email", "dave@example.org"},
                                     {"password", kPass},
                                     {"captchaId", id},
                                     {"captchaAnswer", "wrong"}});
        const QJsonObject again = m_server.post("signup.php", {{"username", "dave"},
                                                               {"email", "dave@example.org"},
                                                               {"password", kPass},
                                                               {"captchaId", id},
                                                               {"captchaAnswer", answer}});
        QCOMPARE(again.value("ok"), QJsonValue(false));
    }

    // Follows one account from sign-up to a confirmed session. The codes are read through the test
    // server helper, and the code is read again after the resend, because the resend may have
    // replaced it.
    void signupVerifyAndResend()
    {
        const QString id = m_server.get("captcha_new.php").value("captchaId").toString();
        QJsonObject r =
                m_server.post("signup.php", {{"username", "erin"},
                                             {"email", "erin@example.org"},
                                             {"password", kPass},
                                             {"captchaId", id},
                                             {"captchaAnswer", m_server.captchaAnswer(id)}});
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(r.value("username").toString(), QString("erin"));
        const QString first = m_server.lastCode("signup", "erin");
        QCOMPARE(first.size(), 6);

        // Before confirming, sign-in asks for the code.
        r = m_server.post("login.php",
                          {{"username", "erin"}, {"password", kPass}, {"remember", false}});
        QCOMPARE(r.value("needsVerification"), QJsonValue(true));
        QCOMPARE(r.value("username").toString(), QString("erin"));
        // A reply that still asks for a code must not already carry a session.
        QVERIFY(!r.contains("token"));

        QVERIFY(m_server.post("signup_resend.php", {{"username", "erin"}}).value("ok").toBool());
        const QString second = m_server.lastCode("signup", "erin");
        // The wrong code is chosen so that it cannot equal the real one: 000000 as a rule, 111111
        // if the real code happens to be 000000. This one miss does not use the code up, as the
        // same code is accepted next.
        r = m_server.post("signup_verify.php", {{"username", "erin"},
                                                {"code", "000000" == second ? "111111" : "000000"},
                                                {"remember", true}});
        QCOMPARE(r.value("ok"), QJsonValue(false));
        r = m_server.post("signup_verify.php",
                          {{"username", "erin"}, {"code", second}, {"remember", true}});
        QVERIFY(r.value("ok").toBool());
        // 32 bytes are 256 bits, and at 6 bits a character that is a little over 42, so 43
        // characters without padding.
        QCOMPARE(r.value("token").toString().size(), 43); // 32 random bytes, base64url
        const QJsonObject user = r.value("user").toObject();
        QCOMPARE(user.value("username").toString(), QString("erin"));
        QCOMPARE(user.value("displayName").toString(), QString("erin"));
        QCOMPARE(user.value("hasKeys"), QJsonValue(false));
        QVERIFY(user.value("id").toInteger() > 0);
        // The code is used up; the account is confirmed.
        QCOMPARE(m_server.post("signup_verify.php", {{"username", "erin"}, {"code", second}})
                         .value("ok"),
                 QJsonValue(false));
        // The same sign-in that asked for a code before now gives a token.
        QVERIFY(!token("erin").isEmpty());
    }

    // Five wrong tries spend a code: the loop sends five, each refused, and then the right code is
    // refused too. signupVerifyAndResend() and twoFactor() show the other side, where a single
    // miss leaves the code usable.
    void wrongCodesRunOut()
    {
        QVERIFY(m_server.createAccount("frank", kPass));
        QVERIFY(m_server.post("password_reset_request.php", {{"username", "frank"}})
                        .value("ok")
                        .toBool());
        const QString code = m_server.lastCode("reset", "frank");
        const QString wrong = code == "123456" ? "654321" : "123456";
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m_server.post("password_reset_verify.php",
                                   {{"username", "frank"}, {"code", wrong}})
                             .value("ok"),
                     QJsonValue(false));
        QCOMPARE(m_server.post("password_reset_verify.php", {{"username", "frank"}, {"code", code}})
                         .value("ok"),
                 QJsonValue(false));
    }

    void loginAnswers()
    {
        QVERIFY(m_server.createAccount("gina", kPass));
        QJsonObject r = m_server.post(
                "login.php",
                {{"username", "gina"}, {"password", "Wrong-pass1"}, {"remember", false}});
        QCOMPARE(m_server.lastStatus(), 401);
        QCOMPARE(r.value("ok"), QJsonValue(false));
        QVERIFY(!r.value("error").toString().isEmpty());
        // An unknown name gives the same 401 as a wrong password, so the status alone does not
        // tell which of the two was wrong.
        r = m_server.post("login.php", {{"username", "nobody"}, {"password", kPass}});
        QCOMPARE(m_server.lastStatus(), 401);

        // Sign-in ignores the case of the name, and the reply carries the name as the account was
        // created, gina, not as it was typed.
        r = m_server.post("login.php",
                          {{"username", "GINA"}, {"password", kPass}, {"remember", true}});
        QVERIFY(r.value("ok").toBool());
        const QString tok = r.value("token").toString();
        QCOMPARE(r.value("user").toObject().value("username").toString(), QString("gina"));

        r = m_server.get("session_resume.php", tok);
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(r.value("user").toObject().value("username").toString(), QString("gina"));
        // Only the presence of the fields is checked, not their values. The field name doubles as
        // the failure message, so a failing run says which one is missing.
        for (const char *field :
             {"id", "displayName", "bio", "avatarUrl", "displayNameChangeAvailableAt",
              "twoFactorEnabled", "theme", "hasKeys"})
            QVERIFY2(r.value("user").toObject().contains(field), field);
    }

    // The codes for enabling and for signing in are both read under the kind 2fa, so lastCode()
    // has to be called after the step that sends the code in question. The session opened at the
    // start stays valid while the setting changes and is used again to turn it off.
    void twoFactor()
    {
        QVERIFY(m_server.createAccount("hugo", kPass));
        const QString tok = token("hugo");
        QVERIFY(m_server.post("settings_2fa_request_enable.php", {}, tok).value("ok").toBool());
        // The letter makes sure that this cannot match the real code by chance, whatever digits
        // were sent.
        QCOMPARE(m_server.post("settings_2fa_confirm_enable.php", {{"code", "999999x"}}, tok)
                         .value("ok"),
                 QJsonValue(false));
        QVERIFY(m_server.post("settings_2fa_confirm_enable.php",
                              {{"code", m_server.lastCode("2fa", "hugo")}}, tok)
                        .value("ok")
                        .toBool());
        // Read back through sync.php, which shows that the setting is stored and not merely
        // acknowledged.
        QCOMPARE(m_server.get("sync.php", tok).value("me").toObject().value("twoFactorEnabled"),
                 QJsonValue(true));

        QJsonObject r = m_server.post(
                "login.php", {{"username", "hugo"}, {"password", kPass}, {"remember", false}});
        QCOMPARE(r.value("needsTwoFactor"), QJsonValue(true));
        // The password was right, yet ok is false: the sign-in is not complete until
        // login_2fa_verify.php has received the code.
        QCOMPARE(r.value("ok"), QJsonValue(false));
        QVERIFY(!r.contains("token"));
        const QString code = m_server.lastCode("2fa", "hugo");
        QCOMPARE(m_server.post("login_2fa_verify.php",
                               {{"username", "hugo"},
                                {"code", "000000" == code ? "111111" : "000000"}})
                         .value("ok"),
                 QJsonValue(false));
        r = m_server.post("login_2fa_verify.php",
                          {{"username", "hugo"}, {"code", code}, {"remember", false}});
        QVERIFY(r.value("ok").toBool());
        QVERIFY(!r.value("token").toString().isEmpty());
        QCOMPARE(r.value("user").toObject().value("twoFactorEnabled"), QJsonValue(true));

        // Turning it off needs the current password.
        QCOMPARE(m_server.post("settings_2fa_disable.php", {{"password", "Wrong-pass1"}}, tok)
                         .value("ok"),
                 QJsonValue(false));
        QVERIFY(m_server.post("settings_2fa_disable.php", {{"password", kPass}}, tok)
                        .value("ok")
                        .toBool());
        // Signing in gives a token straight away again; if a code were still asked for, there
        // would be none at this point.
        QVERIFY(!token("hugo").isEmpty());
    }

    // An account made by the administrator starts without a password. login.php answers it with
    // needsSetup even for a made-up password, and password_setup.php then sets the first password
    // and signs the user in with the same reply.
    void adminCreatedAccountChoosesPassword()
    {
        QJsonObject r = m_server.post(
                "admin_create_user.php",
                {{"username", "ivan"}, {"email", "ivan@example.org"}, {"secret", "wrong"}});
        QCOMPARE(m_server.lastStatus(), 403);
        // The refused request above created nothing, as the same name is still free here. The next
        // call uses a different email address, so its 409 is about the name.
        QVERIFY(m_server.createUserWithoutPassword("ivan", "ivan@example.org"));
        QVERIFY(!m_server.createUserWithoutPassword("ivan", "ivan2@example.org"));
        QCOMPARE(m_server.lastStatus(), 409);

        r = m_server.post("login.php",
                          {{"username", "ivan"}, {"password", "anything"}, {"remember", false}});
        QCOMPARE(r.value("needsSetup"), QJsonValue(true));
        QCOMPARE(r.value("username").toString(), QString("ivan"));
        QVERIFY(!r.contains("token"));

        QCOMPARE(m_server.post("password_setup.php",
                               {{"username", "ivan"}, {"newPassword", "short"}})
                         .value("ok"),
                 QJsonValue(false));
        r = m_server.post("password_setup.php",
                          {{"username", "ivan"}, {"newPassword", kPass}, {"remember", false}});
        QVERIFY(r.value("ok").toBool());
        QVERIFY(!r.value("token").toString().isEmpty());
        QCOMPARE(r.value("user").toObject().value("username").toString(), QString("ivan"));
        // Only the first password is chosen this way.
        QCOMPARE(m_server.post("password_setup.php",
                               {{"username", "ivan"}, {"newPassword", "Other-pass2"}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 409);
        // token() signs in with kPass, so this also shows that the refused second password did not
        // replace the first.
        QVERIFY(!token("ivan").isEmpty());
    }

    // The request sends an empty secret to a service that has none set. The two must not count as
    // a match, so the answer has to be 403.
    void adminRefusesWithoutSecret()
    {
        // A second service whose environment has no administrator secret.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is passed on. The variable is taken out because a child
        // process would otherwise inherit it whenever the test's own environment has it.
        env.remove("KAVLO_ADMIN_KEY");
        p.setProcessEnvironment(env);
        QTemporaryDir dir;
        // Port 0 lets the system pick a free port, so this service cannot clash with the shared
        // one. The address then has to be read from the line the service prints.
        p.start(qEnvironmentVariable("KAVLO_SERVER_BIN"), {"--data", dir.path(), "--port", "0"});
        QVERIFY(p.waitForReadyRead(10000));
        const QString line = QString::fromUtf8(p.readLine());
        // section(' ', 3) takes everything from the fourth space-separated word on, so "a b c d e"
        // would give "d e". trimmed() drops the line break, which would otherwise end up in the
        // middle of the request URL.
        const QString base = line.section(' ', 3).trimmed();
        QVERIFY(base.startsWith("http://127.0.0.1:"));
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(base + "admin_create_user.php")};
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply =
                nam.post(req, R"({"username":"zed","email":"z@example.org","secret":""})");
        // The reply finishes from the event loop and not inside post(), so a spy made after the
        // call does not miss the signal.
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(20000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("ok"), QJsonValue(false));
        delete reply;
        p.terminate();
        p.waitForFinished(5000);
    }

    // Registers a key set, reads it back and tries to replace it. The order matters: the faulty
    // body is sent before the good one, and since existing keys are not overwritten, the success
    // that follows shows that the faulty one was not stored.
    void keys()
    {
        QVERIFY(m_server.createAccount("judy", kPass));
        const QString tok = token("judy");
        QJsonObject r = m_server.get("keys_get.php", tok);
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(r.value("hasKeys"), QJsonValue(false));

        QJsonObject bad = keysBody();
        // One byte short of the 32 in keysBody(), while the other fields stay good, so the refusal
        // is about this length.
        bad["publicKey"] = QString::fromLatin1(QByteArray(31, 'k').toBase64());
        QCOMPARE(m_server.post("keys_register.php", bad, tok).value("ok"), QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 400);

        QVERIFY(m_server.post("keys_register.php", keysBody(), tok).value("ok").toBool());
        // Both the login reply and keys_get.php report hasKeys, so both are checked after
        // registering.
        QCOMPARE(m_server.post("login.php", {{"username", "judy"}, {"password", kPass}})
                         .value("user")
                         .toObject()
                         .value("hasKeys"),
                 QJsonValue(true));
        r = m_server.get("keys_get.php", tok);
        QCOMPARE(r.value("hasKeys"), QJsonValue(true));
        const QJsonObject expected = keysBody();
        // Walks each field of the body that was sent, so a field added to keysBody() is compared
        // without a change here.
        for (const QString &k : expected.keys())
            QCOMPARE(r.value(k), expected.value(k));

        // Existing keys are never overwritten.
        QCOMPARE(m_server.post("keys_register.php", keysBody('z'), tok).value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 409);
        // The set filled with k must still be there, not the z set that was just refused.
        QCOMPARE(m_server.get("keys_get.php", tok).value("publicKey"), expected.value("publicKey"));
    }

    // A reset has to end three things: open sessions, the old password and the registered keys. A
    // session and a key set are therefore made before the reset, so that there is something to
    // drop and to look for afterwards.
    void passwordResetDropsKeysAndSessions()
    {
        QVERIFY(m_server.createAccount("kim", kPass));
        const QString tok = token("kim");
        QVERIFY(m_server.post("keys_register.php", keysBody(), tok).value("ok").toBool());

        // Sent before a reset was requested for this account, so an empty token must not match an
        // account that has no reset under way.
        QCOMPARE(m_server.post("password_reset_complete.php",
                               {{"resetToken", ""}, {"newPassword", "New-pass22"}})
                         .value("ok"),
                 QJsonValue(false));
        QCOMPARE(m_server.post("password_reset_request.php", {{"username", "nobody"}}).value("ok"),
                 QJsonValue(false));
        QVERIFY(m_server.post("password_reset_request.php", {{"username", "kim"}})
                        .value("ok")
                        .toBool());
        QJsonObject r =
                m_server.post("password_reset_verify.php",
                              {{"username", "kim"}, {"code", m_server.lastCode("reset", "kim")}});
        QVERIFY(r.value("ok").toBool());
        const QString resetToken = r.value("resetToken").toString();
        QVERIFY(!resetToken.isEmpty());
        // A weak password is refused and the reset token stays usable.
        QCOMPARE(m_server.post("password_reset_complete.php",
                               {{"resetToken", resetToken}, {"newPassword", "weak"}})
                         .value("ok"),
                 QJsonValue(false));
        QVERIFY(m_server.post("password_reset_complete.php",
                              {{"resetToken", resetToken}, {"newPassword", "New-pass22"}})
                        .value("ok")
                        .toBool());
        // The success just above spent the reset token, so a second use is refused even though the
        // new password is strong enough.
        QCOMPARE(m_server.post("password_reset_complete.php",
                               {{"resetToken", resetToken}, {"newPassword", "New-pass33"}})
                         .value("ok"),
                 QJsonValue(false));

        QCOMPARE(m_server.get("session_resume.php", tok).value("ok"), QJsonValue(false));
        QCOMPARE(m_server.lastStatus(), 401);
        // token() uses kPass, which is the old password here, so the empty result shows that it no
        // longer works.
        QVERIFY(token("kim").isEmpty());
        r = m_server.post("login.php", {{"username", "kim"}, {"password", "New-pass22"}});
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(r.value("user").toObject().value("hasKeys"), QJsonValue(false));
        // With keys still on file this would be refused with 409, as keys() shows. Success
        // therefore proves that the old set is really gone, and not just that hasKeys reports
        // false.
        QVERIFY(m_server.post("keys_register.php", keysBody('n'), r.value("token").toString())
                        .value("ok")
                        .toBool());
    }

    // One row for each script, 8 by GET and 26 by POST, named after the script. A new script that
    // needs a session belongs in one of the two lists. The GET rows carry the query parameters
    // their scripts take, so a missing parameter is not what gets them refused.
    void sessionRequired_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("script");
        for (const char *s :
             {"session_resume.php", "keys_get.php", "sync.php", "users_search.php?q=a",
              "user_profile.php?username=a", "messages_get.php?userId=1",
              "groups_chat_get.php?groupId=1", "group_messages_get.php?groupId=1"})
            QTest::newRow(s) << "GET" << s;
        for (const char *s : {"keys_register.php",
                              "profile_update.php",
                              "settings_2fa_request_enable.php",
                              "settings_2fa_confirm_enable.php",
                              "settings_2fa_disable.php",
                              "friends_request.php",
                              "friends_request_cancel.php",
                              "friends_respond.php",
                              "friends_remove.php",
                              "users_block.php",
                              "users_unblock.php",
                              "users_report.php",
                              "presence_heartbeat.php",
                              "typing_heartbeat.php",
                              "messages_send.php",
                              "messages_read.php",
                              "messages_react.php",
                              "messages_delete_chat.php",
                              "groups_chat_create.php",
                              "groups_chat_add_member.php",
                              "groups_chat_remove_member.php",
                              "groups_chat_transfer_admin.php",
                              "groups_chat_rename.php",
                              "groups_chat_delete.php",
                              "group_messages_send.php",
                              "group_messages_react.php"})
            QTest::newRow(s) << "POST" << s;
    }
    void sessionRequired()
    {
        QFETCH(QString, method);
        QFETCH(QString, script);
        // Each script is called once without a token and once with an unknown one. The POST bodies
        // are empty objects, so getting 401 and not 400 shows that the session is checked before
        // the fields.
        for (const QString &tok : {QString(), QStringLiteral("not-a-token")}) {
            const QJsonObject r =
                    method == "GET" ? m_server.get(script, tok) : m_server.post(script, {}, tok);
            QCOMPARE(m_server.lastStatus(), 401);
            QCOMPARE(r.value("ok"), QJsonValue(false));
            QVERIFY(r.value("error").isString());
        }
    }

    // The rows break the request at different levels: the body's form, its fields, the script
    // name, the method and the size. The bodies are raw bytes because some of them are not JSON
    // objects at all and could not be sent through post().
    void badInput_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("not JSON") << "login.php" << QByteArray("username=a&password=b") << 400;
        QTest::newRow("JSON array") << "login.php" << QByteArray("[1,2]") << 400;
        QTest::newRow("empty body") << "signup.php" << QByteArray() << 400;
        QTest::newRow("missing field")
                << "login.php" << QByteArray(R"({"username":"gina"})") << 400;
        QTest::newRow("number for text")
                << "login.php" << QByteArray(R"({"username":5,"password":"x"})") << 400;
        QTest::newRow("unknown script") << "nothing_here.php" << QByteArray("{}") << 404;
        // The body is a well-formed object in this row and the one above, so 405 and 404 can come
        // only from the method and the script name.
        QTest::newRow("GET script by POST") << "captcha_new.php" << QByteArray("{}") << 405;
        // 65 * 1024 * 1024 is 68,157,440 bytes, all of them spaces. The size has to be noticed
        // first: a body that is merely not JSON gets 400, as in the first row.
        QTest::newRow("oversized") << "login.php" << QByteArray(65 * 1024 * 1024, ' ') << 413;
    }
    void badInput()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QJsonObject r = m_server.postRaw(script, body);
        QCOMPARE(m_server.lastStatus(), status);
        QCOMPARE(r.value("ok"), QJsonValue(false));
        QVERIFY(!r.value("error").toString().isEmpty());
    }

    // A refused request must leave nothing behind, even where part of it was good.
    // profile_update.php gets a usable bio next to a number for displayName, and the bio must not
    // be stored. The account is new, so its bio has to be empty still.
    void badInputChangesNothing()
    {
        QVERIFY(m_server.createAccount("lena", kPass));
        const QString tok = token("lena");
        QJsonObject partial = keysBody();
        partial.remove("keySalt");
        QCOMPARE(m_server.post("keys_register.php", partial, tok).value("ok"), QJsonValue(false));
        QCOMPARE(m_server.post("profile_update.php", {{"bio", "new bio"}, {"displayName", 12}}, tok)
                         .value("ok"),
                 QJsonValue(false));
        const QJsonObject me = m_server.get("sync.php", tok).value("me").toObject();
        QCOMPARE(me.value("hasKeys"), QJsonValue(false));
        QCOMPARE(me.value("bio").toString(), QString());
    }

    // Started without options, the service still has to give a version string and an object of
    // download addresses. The second service shows that the values given at its start are passed
    // on, the address under the name linux.
    void latestVersion()
    {
        QJsonObject r = m_server.get("latest_version.php");
        QVERIFY(r.value("ok").toBool());
        QVERIFY(r.value("version").isString());
        QVERIFY(r.value("downloadUrls").isObject());

        KavloTestServer other;
        QVERIFY(other.start({"--latest-version", "2.2.0", "--download-url",
                             "https://example.org/Kavlo.AppImage"}));
        r = other.get("latest_version.php");
        QCOMPARE(r.value("version").toString(), QString("2.2.0"));
        QCOMPARE(r.value("downloadUrls").toObject().value("linux").toString(),
                 QString("https://example.org/Kavlo.AppImage"));
    }

    // Runs a service of its own so that the restart does not disturb the shared one. The account,
    // session, profile and keys are written before the restart and read afterwards with the same
    // token, so a service that held one of them only in memory would fail here.
    void stateSurvivesRestart()
    {
        KavloTestServer s;
        QVERIFY(s.start());
        QVERIFY(s.createAccount("mona", kPass));
        const QString tok = s.login("mona", kPass);
        QVERIFY(s.post("keys_register.php", keysBody(), tok).value("ok").toBool());
        QVERIFY(s.post("profile_update.php", {{"bio", "still here"}}, tok).value("ok").toBool());
        QVERIFY(s.restart());
        QJsonObject r = s.get("session_resume.php", tok);
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(r.value("user").toObject().value("bio").toString(), QString("still here"));
        QCOMPARE(s.get("keys_get.php", tok).value("publicKey"), keysBody().value("publicKey"));
        QVERIFY(!s.login("mona", kPass).isEmpty());
    }

    void tls()
    {
        QTemporaryDir dir;
        const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
        QProcess openssl;
        // Makes a self-signed certificate for the address the test connects to. The address is
        // given as an IP entry in subjectAltName, which is where a client looks when it connects
        // to an IP address. With -nodes the key has no passphrase, so the service can load it
        // unattended.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                  "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1"});
        // This is also false if the openssl program cannot be started, so the test needs it on the
        // path.
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        KavloTestServer secure;
        QVERIFY(secure.start({"--tls-cert", cert, "--tls-key", key}));
        QVERIFY(secure.baseUrl().startsWith("https://127.0.0.1:"));
        QVERIFY(secure.get("latest_version.php").value("ok").toBool());

        // A client that trusts the certificate gets through with verification on.
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(secure.baseUrl() + "latest_version.php")};
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Replaces the system's list of authorities, so the connection is accepted because of this
        // certificate and no other. Being self-signed, it acts as its own authority.
        config.setCaCertificates(QSslCertificate::fromPath(cert));
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        req.setSslConfiguration(config);
        QNetworkReply *reply = nam.get(req);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(20000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("ok"), QJsonValue(true));
        delete reply;
    }

    // Each row gives the fault, the status the client then sees and whether the reply is still
    // usable JSON. The last column is needed because the html row has status 200 like a good
    // reply, yet no JSON in its body.
    void faults_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("status"); // 0: no reply
        QTest::addColumn<bool>("json");
        QTest::newRow("html") << QJsonObject{{"mode", "html"}} << 200 << false;
        QTest::newRow("status") << QJsonObject{{"mode", "status"}, {"status", 503}} << 503 << false;
        QTest::newRow("drop") << QJsonObject{{"mode", "drop"}} << 0 << false;
        QTest::newRow("delay") << QJsonObject{{"mode", "delay"}, {"ms", 300}} << 200 << true;
    }
    void faults()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(int, status);
        QFETCH(bool, json);
        // The log is emptied and then given one other request, so that it later reads heartbeat,
        // faulted request, normal request. The heartbeat has no session and is refused, but it is
        // logged all the same.
        m_server.clearRequests();
        m_server.post("presence_heartbeat.php", {});
        fault["script"] = "latest_version.php";
        fault["count"] = 1;
        m_server.setFault(fault);
        QElapsedTimer t;
        t.start();
        const QJsonObject r = m_server.get("latest_version.php");
        QCOMPARE(m_server.lastStatus(), status);
        // A reply without JSON leaves ok unset, which toBool() turns into false, so this one
        // comparison fits the rows with and without JSON.
        QCOMPARE(r.value("ok").toBool(), json);
        // The limit sits 20 ms below the 300 ms asked for, which leaves room for rounding in the
        // timers.
        if (fault.value("mode") == "delay")
            QVERIFY(t.elapsed() >= 280);
        if (fault.value("mode") == "html" || fault.value("mode") == "status")
            QVERIFY(m_server.lastBody().contains("<html>"));
        // count 1: the next request is answered normally; the log lists each request once.
        QVERIFY(m_server.get("latest_version.php").value("ok").toBool());
        const QJsonArray log = m_server.requests();
        QCOMPARE(log.at(log.size() - 1).toObject().value("script").toString(),
                 QString("latest_version.php"));
        QCOMPARE(log.at(log.size() - 2).toObject().value("script").toString(),
                 QString("latest_version.php"));
        // With three entries this is index 0, the heartbeat. Had the client sent the faulted
        // request twice, latest_version.php would stand here instead.
        QVERIFY(log.at(log.size() - 3).toObject().value("script").toString()
                != QLatin1String("latest_version.php"));
    }

    // In this mode the service takes the request and does not answer while the connection stays
    // open. A bare socket lets the test see that state directly and wait half a second, where an
    // HTTP client would wait for its own timeout.
    void silenceAndClear()
    {
        m_server.setFault({{"script", "latest_version.php"}, {"mode", "silence"}});
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_server.port()));
        QVERIFY(socket.waitForConnected(3000));
        socket.write("GET /api/latest_version.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // waitForReadyRead() also returns false when the connection is closed, so the state check
        // that follows is what tells silence from a drop.
        QVERIFY(!socket.waitForReadyRead(500));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // The fault was set without a count, so it is cleared by hand before the script is asked
        // again.
        m_server.clearFaults();
        QVERIFY(m_server.get("latest_version.php").value("ok").toBool());
    }

    void requestLog()
    {
        m_server.clearRequests();
        // Comes after clearRequests(), so the sign-in is the first entry of the log: index 0 is
        // the login, 1 the heartbeat and 2 the search.
        const QString tok = token("gina");
        m_server.post("presence_heartbeat.php", {{"status", "away"}}, tok);
        m_server.get("users_search.php?q=gi", tok);
        const QJsonArray log = m_server.requests();
        // The exact size also shows that the calls which clear and read the log do not appear in
        // it themselves.
        QCOMPARE(log.size(), 3); // login, heartbeat, search
        const QJsonObject beat = log.at(1).toObject();
        QCOMPARE(beat.value("method").toString(), QString("POST"));
        QCOMPARE(beat.value("script").toString(), QString("presence_heartbeat.php"));
        // The log is asked for the header by its lower-case name, so a change in how names are
        // stored there would show up here.
        QCOMPARE(beat.value("headers").toObject().value("authorization").toString(),
                 "Bearer " + tok);
        QCOMPARE(QJsonDocument::fromJson(beat.value("body").toString().toUtf8())
                         .object()
                         .value("status")
                         .toString(),
                 QString("away"));
        // The log keeps the query apart from the script name and without its question mark: q=gi
        // from users_search.php?q=gi.
        QCOMPARE(log.at(2).toObject().value("query").toString(), QString("q=gi"));
    }

private:
    // Gives the session token, or an empty string if the sign-in brought none. Tests use it both
    // to get a session and to check whether kPass works for an account.
    QString token(const QString &user) { return m_server.login(user, kPass); }

    KavloTestServer m_server;
};

// A QCoreApplication is enough: it supplies the event loop for the network calls, and decoding the
// captcha with QImage needs no GUI application.
QTEST_GUILESS_MAIN(TestServerAccounts)
#include "tst_server_accounts.moc"
