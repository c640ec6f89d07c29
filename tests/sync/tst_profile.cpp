// Profile and two-factor settings against the local chat service: request
// bodies, the sync that brings the change back, and every failure text.

#include "synctest.h"
#include "../session/sessionprobe.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace synctest;

// Changes one account's bio, name, photo, theme and two-factor setting through a signed-in
// AuthClient and checks what reaches a local server, what the client announces and what a later
// sync brings back. The client acts as the user, while a second login held in m_token reads or
// alters the same account directly, as another device would. Errors collect in a recorder that
// tests clear before provoking one. Order counts: the refused second name change needs the first
// one, the theme tests hand their last theme on, and the test that points the client at a dead
// address comes last.
class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase()
    {
        // The recorder holds on to the client, so it has to be gone before the client is.
        delete m_rec;
        delete m_client;
    }
    void bioAndDisplayName();
    void profileFailures_data();
    void profileFailures();
    void avatar();
    void avatarFilesThatAreNotSent();
    void theme();
    void themeSettingNotRewrittenBySync();
    void themeKeptAgainstOlderSync();
    void twoFactor();
    void twoFactorFailures_data();
    void twoFactorFailures();
    void twoFactorWithoutService();

private:
    // Returns an empty path when the file cannot be opened or is written only in part. The file is
    // closed as the function returns, so its content is complete before a caller hands the path
    // on.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // A default-constructed QSettings follows the names and paths put in place by isolateSettings,
    // so this is the file the isolated client writes to.
    QString settingsFile() const { return QSettings().fileName(); }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
    KavloTestServer server;
    // A separate session for alice. Requests made with it do not pass through the client, so the
    // client learns of their effect only from a sync.
    QString m_token;
    AuthClient *m_client = nullptr;
    Recorder *m_rec = nullptr;
};

void TestProfile::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Has to precede the creation of the client, which stores the theme in these settings.
    isolateSettings(m_config.path(), "tst_profile");
    QVERIFY(server.start());
    QVERIFY(server.createAccount("alice", kPassword));
    m_token = server.login("alice", kPassword);
    m_client = new AuthClient;
    m_client->setApplicationActiveForTesting(1);
    m_rec = new Recorder(*m_client);
    QVERIFY(signIn(*m_client, server, "alice"));
}

void TestProfile::bioAndDisplayName()
{
    // The saved signal comes with the accepted reply, before the sync that
    // brings the new value: the old one is still in place when it arrives.
    QStringList saved;
    QObject watch; // ends the connection however the test ends
    connect(m_client, &AuthClient::profileFieldSaved, &watch, [&](const QString &field) {
        // Records the field together with the value the client holds at that moment. Finding
        // "bio=" followed by the old bio later proves that the signal came before the sync had
        // replaced it.
        saved << field + "=" + (field == "bio" ? m_client->myBio() : m_client->myDisplayName());
    });
    const QString oldBio = m_client->myBio();
    const QString oldName = m_client->myDisplayName();

    server.clearRequests();
    m_client->updateBio(QString::fromUtf8("Hiking ⛰ and tea"));
    QJsonObject body;
    QVERIFY(waitForRequest(server, "profile_update.php", &body));
    QCOMPARE(body, (QJsonObject{{"bio", QString::fromUtf8("Hiking ⛰ and tea")}}));
    QVERIFY(syncUntil(*m_client,
                      [&] { return m_client->myBio() == QString::fromUtf8("Hiking ⛰ and tea"); }));
    // One entry exactly: the sync that brings the new bio must not report a second save.
    QCOMPARE(saved, QStringList{"bio=" + oldBio});

    server.clearRequests();
    m_client->updateDisplayName("  Alice A.  "); // sent as given
    QVERIFY(waitForRequest(server, "profile_update.php", &body));
    QCOMPARE(body, (QJsonObject{{"displayName", "  Alice A.  "}}));
    // Waits for the date of the next permitted change to appear, which shows that a sync has
    // brought the saved name. The same date is behind the refusal expected later in
    // profileFailures.
    QVERIFY(syncUntil(*m_client,
                      [&] { return !m_client->displayNameChangeAvailableAt().isEmpty(); }));
    // Checked with contains, so the test does not settle whether the service keeps the surrounding
    // blanks.
    QVERIFY(m_client->myDisplayName().contains("Alice A."));
    QCOMPARE(m_rec->errors, QStringList());
    QCOMPARE(saved, (QStringList{"bio=" + oldBio, "displayName=" + oldName}));
}

void TestProfile::profileFailures_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");

    QTest::newRow("bio, service text") << "bio"
                                       << ""
                                       << "The bio can be at most 500 characters.";
    QTest::newRow("bio, html") << "bio"
                               << "html"
                               << "Couldn't update your bio.";
    QTest::newRow("bio, no reply") << "bio"
                                   << "drop"
                                   << "Couldn't update your bio.";
    // An empty message marks the one text that cannot be written down here, since it varies with
    // the time of the last change. profileFailures compares only its beginning.
    QTest::newRow("name, service text") << "name"
                                        << ""
                                        << ""; // too soon after the last change
    QTest::newRow("name, no reply") << "name"
                                    << "drop"
                                    << "Couldn't update your display name.";
    QTest::newRow("photo, status") << "photo"
                                   << "status"
                                   << "Couldn't update your photo.";
    QTest::newRow("photo, no reply") << "photo"
                                     << "drop"
                                     << "Couldn't update your photo.";
}

void TestProfile::profileFailures()
{
    QFETCH(QString, field);
    QFETCH(QString, fault);
    QFETCH(QString, message);

    if (!fault.isEmpty())
        server.setFault({{"script", "profile_update.php"}, {"mode", fault}, {"count", 1}});
    m_rec->clear();
    QSignalSpy saved(m_client, &AuthClient::profileFieldSaved);
    const QString bio = m_client->myBio();
    if (field == "bio")
        m_client->updateBio(fault.isEmpty() ? QString(501, QChar('x')) : QString("short"));
    else if (field == "name")
        m_client->updateDisplayName("Another Name");
    else
        m_client->updateAvatar(
                QUrl::fromLocalFile(writeFile("p.png", QByteArray("\x89PNG\r\n\x1a\n", 8))));
    QVERIFY(QTest::qWaitFor([&] { return !m_rec->errors.isEmpty(); }, 20000));
    QCOMPARE(m_rec->errors.size(), 1);
    if (message.isEmpty())
        QVERIFY(m_rec->errors.at(0).startsWith("You can change your display name again"));
    else
        QCOMPARE(m_rec->errors.at(0), message);
    // The bio must not have been changed locally in anticipation of a reply that never approved
    // it.
    QCOMPARE(m_client->myBio(), bio);
    QCOMPARE(saved.count(), 0); // a refusal is no save
    server.clearFaults();
}

void TestProfile::avatar()
{
    // A PNG picture whose name says text: the content decides the type.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    const QString path = writeFile("picture.txt", png);
    QVERIFY(!path.isEmpty());

    server.clearRequests();
    m_rec->clear();
    m_client->updateAvatar(QUrl::fromLocalFile(path));
    QJsonObject body;
    QVERIFY(waitForRequest(server, "profile_update.php", &body));
    QCOMPARE(body.value("mimeType").toString(), QString("image/png"));
    QCOMPARE(body.value("photo").toString(), QString::fromLatin1(png.toBase64()));
    // The keys of a QJsonObject come back sorted, so this also shows that no file name or other
    // field is sent along.
    QCOMPARE(body.keys(), (QStringList{"mimeType", "photo"}));
    QVERIFY(syncUntil(*m_client, [&] { return !m_client->myAvatarUrl().isEmpty(); }));
    QCOMPARE(m_rec->errors, QStringList());

    // Text named like a picture goes out as "image/jpeg"; the service refuses it.
    server.clearRequests();
    // The counterpart of the first case: the name promises a PNG, the content is text, and the
    // type falls back to "image/jpeg". The bytes still travel unchanged, so the decision to refuse
    // is left to the service.
    m_client->updateAvatar(QUrl::fromLocalFile(writeFile("notes.png", "just some words\n")));
    QVERIFY(waitForRequest(server, "profile_update.php", &body));
    QCOMPARE(body.value("mimeType").toString(), QString("image/jpeg"));
    QCOMPARE(QByteArray::fromBase64(body.value("photo").toString().toLatin1()),
             QByteArray("just some words\n"));
    // The error list was checked to be empty before this upload, so whatever arrives now belongs
    // to it.
    QVERIFY(QTest::qWaitFor([&] { return !m_rec->errors.isEmpty(); }, 20000));
    QCOMPARE(m_rec->errors, QStringList{"That file isn't a picture."});

    // An empty file is sent as an empty photo.
    m_rec->clear();
    server.clearRequests();
    m_client->updateAvatar(QUrl::fromLocalFile(writeFile("empty.png", QByteArray())));
    QVERIFY(waitForRequest(server, "profile_update.php", &body));
    QCOMPARE(body, (QJsonObject{{"photo", ""}, {"mimeType", "image/jpeg"}}));
}

void TestProfile::avatarFilesThatAreNotSent()
{
    // 5 * 1024 * 1024 is 5242880 bytes, and one more makes the smallest file that is over the
    // limit.
    const QString big = writeFile("big.png", QByteArray(5 * 1024 * 1024 + 1, 'x'));
    QVERIFY(!big.isEmpty());
    const QList<QPair<QUrl, QString>> cases{
            {QUrl::fromLocalFile(m_files.filePath("missing.png")), "Couldn't read that file."},
            {QUrl::fromLocalFile(m_files.path()), "Couldn't read that file."},
            {QUrl("https://example.org/me.png"), "Couldn't read that file."},
            {QUrl::fromLocalFile(big), "That picture is too large (5 MB at most)."},
    };
    for (const auto &[url, message] : cases) {
        server.clearRequests();
        m_rec->clear();
        m_client->updateAvatar(url);
        // No event loop runs between the call and this check, so the error has to come from within
        // updateAvatar. The pause afterwards gives a request sent by mistake time to show up in
        // the log.
        QCOMPARE(m_rec->errors, QStringList{message}); // reported at once
        QTest::qWait(100);
        QVERIFY(server.requestsTo("profile_update.php").isEmpty());
    }
}

void TestProfile::theme()
{
    QSignalSpy profile(m_client, &AuthClient::profileChanged);
    const QString current = m_client->myTheme();

    // The current id: nothing at all.
    server.clearRequests();
    // Choosing the theme already in use must neither signal nor send, so the log is checked after
    // a short pause.
    m_client->setTheme(current);
    QCOMPARE(profile.count(), 0);
    QTest::qWait(150);
    QVERIFY(server.requestsTo("profile_update.php").isEmpty());

    // A new id is applied and stored before the service has answered. (A sync
    // reply during the wait above may have reported the profile already.)
    profile.clear();
    m_client->setTheme("midnight");
    // Everything up to the settings check happens without returning to the event loop, which shows
    // that the client does not wait for the reply before it switches.
    QCOMPARE(profile.count(), 1);
    QCOMPARE(m_client->myTheme(), QString("midnight"));
    QCOMPARE(QSettings().value("appearance/theme").toString(), QString("midnight"));
    QJsonObject body;
    QVERIFY(waitForRequest(server, "profile_update.php", &body));
    QCOMPARE(body, (QJsonObject{{"theme", "midnight"}}));
    // The client already says "midnight", so asking it would prove nothing. The service itself is
    // asked through the second session, and it must hold the new theme before the next step, whose
    // end depends on it.
    QVERIFY(syncUntil(*m_client, [&] {
        return server.get("sync.php", m_token).value("me").toObject().value("theme").toString()
               == "midnight";
    }));

    // A refused change keeps the new id locally.
    server.setFault({{"script", "profile_update.php"}, {"mode", "html"}, {"count", 1}});
    m_rec->clear();
    m_client->setTheme("forest");
    // Checked before the event loop runs again: the sync timer keeps going and
    // its next reply rightly brings the service's theme back.
    QCOMPARE(m_client->myTheme(), QString("forest"));
    QCOMPARE(QSettings().value("appearance/theme").toString(), QString("forest"));
    QVERIFY(QTest::qWaitFor([&] { return !m_rec->errors.isEmpty(); }, 20000));
    QCOMPARE(m_rec->errors, QStringList{"Couldn't save your theme."});
    server.clearFaults();
    // ...until a sync brings the service's theme back.
    QVERIFY(syncUntil(*m_client, [&] { return m_client->myTheme() == "midnight"; }));
    QCOMPARE(QSettings().value("appearance/theme").toString(), QString("midnight"));
}

// Every sync applies the own profile; the settings file must not be written
// again and again while the theme stays the same.
void TestProfile::themeSettingNotRewrittenBySync()
{
    QVERIFY(QFile::exists(settingsFile()));
    // With the file deleted, any write by a sync would recreate it, and its absence later proves
    // that none took place. The theme test has to have stored a value first, or there would be
    // nothing to delete.
    QVERIFY(QFile::remove(settingsFile()));
    // The recorded groupChatsChanged events stand in for processed sync replies. Waiting for two
    // more, say from 5 to 7, makes sure that at least one sync was handled in full after the file
    // was removed.
    const int replies = m_rec->events.count("groupChatsChanged");
    QVERIFY(syncUntil(*m_client,
                      [&] { return m_rec->events.count("groupChatsChanged") >= replies + 2; }));
    QVERIFY(!QFile::exists(settingsFile()));

    // A theme chosen elsewhere arrives with the next sync and is stored.
    QVERIFY(server.post("profile_update.php", {{"theme", "forest"}}, m_token).value("ok").toBool());
    QVERIFY(syncUntil(*m_client, [&] { return m_client->myTheme() == "forest"; }));
    QVERIFY(QFile::exists(settingsFile()));
    QCOMPARE(QSettings().value("appearance/theme").toString(), QString("forest"));
}

// A sync the service answered before it took a theme save must not flip the
// window back to the old theme when its reply arrives after the pick.
void TestProfile::themeKeptAgainstOlderSync()
{
    // Starts from the "forest" left by the previous test. The stale replies must carry a theme
    // that differs from the one picked below, or a flip back could not be noticed.
    QVERIFY(syncUntil(*m_client, [&] { return m_client->myTheme() == "forest"; }));
    int replies = 0;
    QStringList themesSeen;
    QObject watch;
    connect(m_client, &AuthClient::groupChatsChanged, &watch, [&] { ++replies; });
    connect(m_client, &AuthClient::profileChanged, &watch,
            [&] { themesSeen << m_client->myTheme(); });

    // Every sync is answered at once, with the service's "forest", but its
    // reply is held back; the theme is picked while one is on its way.
    server.setFault({{"script", "sync.php"}, {"mode", "delay"}, {"ms", 4000}});
    server.clearRequests();
    QVERIFY(waitForRequest(server, "sync.php", nullptr, 10000));
    // Confirms that the sync just logged is still unanswered. If its reply had already come in,
    // the rest of the test would pass without meeting the case it is about.
    QVERIFY(SessionProbe::outstandingReply(*m_client, "sync.php"));
    const int before = replies;
    // Replies of syncs sent before the fault may still come in while the
    // test waits above, each reporting the profile with "forest"; what
    // matters is that nothing brings it back once "neon" is picked.
    themesSeen.clear();
    m_client->setTheme("neon");
    // Makes sure the service has taken the new theme, so from here on the only source of "forest"
    // is a reply prepared before the save.
    QVERIFY(QTest::qWaitFor(
            [&] {
                return server.get("sync.php", m_token)
                               .value("me")
                               .toObject()
                               .value("theme")
                               .toString()
                       == "neon";
            },
            10000));
    QVERIFY(QTest::qWaitFor([&] { return replies > before; }, 15000)); // the held reply
    QCOMPARE(m_client->myTheme(), QString("neon"));
    QCOMPARE(QSettings().value("appearance/theme").toString(), QString("neon"));
    // The final theme alone would miss a brief flip that a later sync repaired. The list holds the
    // theme at every profileChanged since the pick, so even a short return to "forest" shows.
    QVERIFY(!themesSeen.contains("forest"));
    server.clearFaults();

    // Later syncs take the service's theme again: one set elsewhere arrives.
    QVERIFY(server.post("profile_update.php", {{"theme", "ash"}}, m_token).value("ok").toBool());
    // Holding on to the local pick must be temporary. If the client went on ignoring synced
    // themes, "ash" would never arrive.
    QVERIFY(syncUntil(*m_client, [&] { return m_client->myTheme() == "ash"; }));
}

void TestProfile::twoFactor()
{
    QSignalSpy requested(m_client, &AuthClient::twoFactorEnableRequested);
    QSignalSpy confirmed(m_client, &AuthClient::twoFactorEnableConfirmed);
    QSignalSpy disabled(m_client, &AuthClient::twoFactorDisabled);

    server.clearRequests();
    m_client->requestEnableTwoFactor();
    QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 20000);
    // The three two-factor signals share one shape: whether it worked, then a text, which is empty
    // on success.
    QCOMPARE(requested.at(0), (QVariantList{true, QString()}));
    QCOMPARE(server.requestsTo("settings_2fa_request_enable.php").at(0).value("body").toString(),
             QString("{}"));
    // Takes the place of reading the message with the code. The server hands out the last one
    // issued to alice for this purpose.
    const QString code = server.lastCode("2fa", "alice");
    QVERIFY(!code.isEmpty());

    // Picks a code that is certain to be wrong: "000000" normally, "111111" in the rare case that
    // the real one is all zeros.
    m_client->confirmEnableTwoFactor(code == "000000" ? "111111" : "000000");
    QTRY_COMPARE_WITH_TIMEOUT(confirmed.count(), 1, 20000);
    QCOMPARE(confirmed.at(0).at(0).toBool(), false);
    QVERIFY(!confirmed.at(0).at(1).toString().isEmpty());

    server.clearRequests();
    // The right code must still work after one wrong attempt, and no new one is requested in
    // between.
    m_client->confirmEnableTwoFactor(code);
    QTRY_COMPARE_WITH_TIMEOUT(confirmed.count(), 2, 20000);
    QCOMPARE(confirmed.at(1), (QVariantList{true, QString()}));
    QCOMPARE(bodyOf(server.requestsTo("settings_2fa_confirm_enable.php").at(0)),
             (QJsonObject{{"code", code}}));
    // The confirming signal does not stand for the client's own flag, which is waited for
    // separately and arrives with a sync.
    QVERIFY(syncUntil(*m_client, [&] { return m_client->myTwoFactorEnabled(); }));

    m_client->disableTwoFactor("Wrong-pass1");
    QTRY_COMPARE_WITH_TIMEOUT(disabled.count(), 1, 20000);
    // This is the service's wording. The client's fallback for the same operation reads "Incorrect
    // password.", as the failure rows below show, so the two can be told apart.
    QCOMPARE(disabled.at(0), (QVariantList{false, QString("Wrong password.")}));

    server.clearRequests();
    m_client->disableTwoFactor(kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(disabled.count(), 2, 20000);
    QCOMPARE(disabled.at(1), (QVariantList{true, QString()}));
    QCOMPARE(bodyOf(server.requestsTo("settings_2fa_disable.php").at(0)),
             (QJsonObject{{"password", kPassword}}));
    QVERIFY(syncUntil(*m_client, [&] { return !m_client->myTwoFactorEnabled(); }));
}

void TestProfile::twoFactorFailures_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");

    // Shared by the rows in which no reply arrives. With an unusable reply each operation has its
    // own sentence instead.
    const QString unreachable = "Can't reach the Kavlo server.";
    QTest::newRow("request, no reply") << "settings_2fa_request_enable.php"
                                       << "drop" << unreachable;
    QTest::newRow("request, html") << "settings_2fa_request_enable.php"
                                   << "html"
                                   << "Couldn't send a confirmation code.";
    QTest::newRow("confirm, no reply") << "settings_2fa_confirm_enable.php"
                                       << "drop" << unreachable;
    QTest::newRow("confirm, status") << "settings_2fa_confirm_enable.php"
                                     << "status"
                                     << "Invalid or expired code.";
    QTest::newRow("disable, no reply") << "settings_2fa_disable.php"
                                       << "drop" << unreachable;
    // The password sent is the right one, and the sentence is still about the password: it is the
    // fixed fallback of this operation, not a judgement by the service.
    QTest::newRow("disable, html") << "settings_2fa_disable.php"
                                   << "html"
                                   << "Incorrect password.";
}

void TestProfile::twoFactorFailures()
{
    QFETCH(QString, script);
    QFETCH(QString, fault);
    QFETCH(QString, message);

    server.setFault({{"script", script}, {"mode", fault}, {"count", 1}});
    QList<QVariantList> outcomes;
    // One recorder for all three signals, so a row fails if the wrong operation answers or if one
    // answers twice before the check.
    const auto record = [&](bool ok, const QString &text) { outcomes << QVariantList{ok, text}; };
    connect(m_client, &AuthClient::twoFactorEnableRequested, this, record);
    connect(m_client, &AuthClient::twoFactorEnableConfirmed, this, record);
    connect(m_client, &AuthClient::twoFactorDisabled, this, record);
    // The script name selects the call: "settings_2fa_request_enable.php" contains "request" and
    // the confirm script contains "confirm", which leaves disabling for the rest. The code is
    // arbitrary, because the fault decides the outcome.
    if (script.contains("request"))
        m_client->requestEnableTwoFactor();
    else if (script.contains("confirm"))
        m_client->confirmEnableTwoFactor("123456");
    else
        m_client->disableTwoFactor(kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 20000);
    // Drops every connection from the client to this object. The lambda refers to the local list,
    // so none of them may remain once the function has returned, and the next row would otherwise
    // be recorded twice.
    disconnect(m_client, nullptr, this, nullptr);
    QCOMPARE(outcomes.at(0), (QVariantList{false, message}));
    server.clearFaults();
}

// A service that is not there at all: the two-factor operations say so, the
// profile operations report their own sentence.
void TestProfile::twoFactorWithoutService()
{
    // A loopback address on which no chat service is expected to answer. The calls below are all
    // started before the event loop runs, so they are under way together.
    m_client->setBaseUrl("http://127.0.0.1:9/api/");
    QSignalSpy requested(m_client, &AuthClient::twoFactorEnableRequested);
    QSignalSpy confirmed(m_client, &AuthClient::twoFactorEnableConfirmed);
    QSignalSpy disabled(m_client, &AuthClient::twoFactorDisabled);
    m_rec->clear();
    m_client->requestEnableTwoFactor();
    m_client->confirmEnableTwoFactor("123456");
    m_client->disableTwoFactor(kPassword);
    m_client->updateBio("unsent");
    // Adds up the three spies because the order in which the failures arrive is not fixed.
    QTRY_COMPARE_WITH_TIMEOUT(disabled.count() + requested.count() + confirmed.count(), 3, 20000);
    const QVariantList unreachable{false, QString("Can't reach the Kavlo server.")};
    QCOMPARE(requested.at(0), unreachable);
    QCOMPARE(confirmed.at(0), unreachable);
    QCOMPARE(disabled.at(0), unreachable);
    // The bio failure comes through the general error signal, not a two-factor one, and keeps its
    // own sentence although the cause is the same.
    QTRY_VERIFY_WITH_TIMEOUT(m_rec->errors.contains("Couldn't update your bio."), 20000);
    // Points the client back at the running server, so that a test added after this one would find
    // it reachable.
    m_client->setBaseUrl(server.baseUrl());
}

// Each of these test files has its own main() and therefore builds into its own program, with its
// own server, account and settings.
QTEST_MAIN(TestProfile)
#include "tst_profile.moc"
