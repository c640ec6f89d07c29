/*
 * Feeds prepared version replies to an update checker through a local HTTP server and counts the
 * updates it announces. Nearly all tests go through check(), which routes one body, starts the
 * requests and returns the recorded signals. A reply that is turned down leaves no signal, so the
 * tests wait for replyHandledObserver before they count. The last test repeats the main rules
 * against a real service process, and is skipped when that program is not available.
 */
#include "httpfixture.h"
#include "updatechecker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An https address, since the rules tested below refuse plain http and relative links.
const QString kLink = QStringLiteral("https://downloads.example.org/Kavlo-x86_64.AppImage");

// An undefined value leaves its key out altogether, which is a different case from a key of the
// wrong type. With undefined urls, reply(true, "2.2.0", ...) gives {"ok":true,"version":"2.2.0"}.
QByteArray reply(const QJsonValue &ok, const QJsonValue &version, const QJsonValue &urls)
{
    QJsonObject o;
    if (!ok.isUndefined())
        o.insert(QStringLiteral("ok"), ok);
    if (!version.isUndefined())
        o.insert(QStringLiteral("version"), version);
    if (!urls.isUndefined())
        o.insert(QStringLiteral("downloadUrls"), urls);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray release(const QString &version)
{
    return reply(true, version, QJsonObject{{QStringLiteral("linux"), kLink}});
}

} // namespace

class TestUpdateChecker : public QObject
{
    Q_OBJECT
private:
    // Runs one check and returns the announcements it made.
    QList<QList<QVariant>> check(const QByteArray &body, int status = 200, int checks = 1)
    {
        fixture.route("/api/latest_version.php", {status, body, "application/json"});
        UpdateChecker checker;
        checker.setBaseUrl(fixture.baseUrl() + QStringLiteral("api/"));
        // Counts handled replies rather than signals, so the wait also ends when nothing is
        // announced.
        int handled = 0;
        checker.replyHandledObserver = [&handled] { ++handled; };
        QSignalSpy spy(&checker, &UpdateChecker::updateAvailable);
        // All requests start before the event loop runs again, so with more than one they overlap.
        for (int i = 0; i < checks; ++i)
            checker.checkForUpdate();
        // The QTRY macro leaves its function with a plain return, which does not compile in one
        // that returns a list, hence the lambda. After a timeout only the lambda ends: the test is
        // marked as failed and check() still returns what was recorded.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(handled, checks, 20000); }();
        // Copied out because the spy and the checker end with this call.
        return QList<QList<QVariant>>(spy.begin(), spy.end());
    }

    HttpFixture fixture;

private slots:
    void initTestCase()
    {
        QVERIFY(fixture.listen());
        // Every row of versionComparison is written relative to 2.1.3, so a new program version
        // means going over those rows too.
        QCOMPARE(UpdateChecker::currentVersion(), QStringLiteral("2.1.3"));
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("announced");
        QTest::newRow("same") << "2.1.3" << false;
        QTest::newRow("patch newer") << "2.1.4" << true;
        QTest::newRow("minor newer") << "2.2.0" << true;
        // The minor parts are compared as 10 against 1, which settles it, so patch 0 being below 3
        // no longer counts.
        QTest::newRow("minor compared as a number") << "2.10.0" << true;
        QTest::newRow("major newer") << "3.0.0" << true;
        QTest::newRow("v prefix") << "v2.2.0" << true;
        QTest::newRow("patch older") << "2.1.2" << false;
        // The minor part decides first: 0 is below 1, so the larger patch 9 must not be looked at.
        QTest::newRow("minor older, larger patch") << "2.0.9" << false;
        QTest::newRow("two parts only") << "2.2" << false;
        QTest::newRow("text around the version") << "release 2.2.0-beta" << true;
        // Only three parts are read, which makes this equal to the running 2.1.3 and therefore not
        // newer.
        QTest::newRow("fourth part ignored") << "2.1.3.1" << false;
        // One more than 2147483647, the largest 32-bit signed integer. The part counts as 0, so
        // the version is read as 0.0.0 and is older.
        QTest::newRow("major overflows to 0") << "2147483648.0.0" << false;
        // Read as 2.1.4, one patch above the running version.
        QTest::newRow("leading zeros") << "02.01.04" << true;
        // The character is the Arabic-Indic digit three. If it were accepted as a digit, this
        // would be 3.0.0 and would be announced.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0663.0.0") << false;
        QTest::newRow("empty") << "" << false;
    }
    void versionComparison()
    {
        QFETCH(QString, version);
        QFETCH(bool, announced);
        const auto signals_ = check(release(version));
        QCOMPARE(signals_.size(), announced ? 1 : 0);
        // The list is empty when nothing was announced, so its entries may be read only in this
        // case.
        if (announced) {
            QCOMPARE(signals_.at(0).at(0).toString(), version); // the text as sent
            QCOMPARE(signals_.at(0).at(1).toString(), kLink);
        }
    }

    void replyRules_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("announced");
        // A valid link for the rows that break another field, so that each refusal has a single
        // cause.
        const QJsonObject linuxOnly{{QStringLiteral("linux"), kLink}};
        QTest::newRow("newer release") << release("2.2.0") << 200 << true;
        QTest::newRow("ok as text") << reply("true", "2.2.0", linuxOnly) << 200 << false;
        QTest::newRow("ok as number") << reply(1, "2.2.0", linuxOnly) << 200 << false;
        QTest::newRow("ok false") << reply(false, "2.2.0", linuxOnly) << 200 << false;
        QTest::newRow("ok missing")
                << reply(QJsonValue::Undefined, "2.2.0", linuxOnly) << 200 << false;
        QTest::newRow("version a number") << reply(true, 3, linuxOnly) << 200 << false;
        QTest::newRow("version missing")
                << reply(true, QJsonValue::Undefined, linuxOnly) << 200 << false;
        // The body alone would be announced, so the status must be what stops it.
        QTest::newRow("status 404") << release("2.2.0") << 404 << false;
        QTest::newRow("status 500") << release("2.2.0") << 500 << false;
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 200 << false;
        QTest::newRow("top level array") << QByteArray("[{\"ok\":true}]") << 200 << false;
        QTest::newRow("no linux key")
                << reply(true, "2.2.0", QJsonObject{{QStringLiteral("windows"), kLink}}) << 200
                << false;
        // A value of the wrong type under another platform's key must not spoil the valid linux
        // link.
        QTest::newRow("other platforms ignored") << reply(
                true, "2.2.0",
                QJsonObject{{QStringLiteral("windows"), 5}, {QStringLiteral("linux"), kLink}})
                                                 << 200 << true;
        QTest::newRow("empty link")
                << reply(true, "2.2.0", QJsonObject{{QStringLiteral("linux"), ""}}) << 200 << false;
        QTest::newRow("link a number")
                << reply(true, "2.2.0", QJsonObject{{QStringLiteral("linux"), 7}}) << 200 << false;
        QTest::newRow("http link") << reply(
                true, "2.2.0",
                QJsonObject{{QStringLiteral("linux"), "http://downloads.example.org/K.AppImage"}})
                                   << 200 << false;
        QTest::newRow("relative link")
                << reply(true, "2.2.0", QJsonObject{{QStringLiteral("linux"), "/K.AppImage"}})
                << 200 << false;
        QTest::newRow("downloadUrls not an object") << reply(true, "2.2.0", kLink) << 200 << false;
    }
    void replyRules()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, announced);
        QCOMPARE(check(body, status).size(), announced ? 1 : 0);
    }

    // Two checks in flight at once are neither merged nor dropped: each reply makes its own
    // announcement.
    void overlappingChecksEachAnnounce() { QCOMPARE(check(release("2.2.0"), 200, 2).size(), 2); }

    void checkSendsPlainGetWithoutToken()
    {
        // The fixture is shared by all tests, so requests from earlier ones have to go before
        // counting.
        fixture.requests.clear();
        fixture.requestHeads.clear();
        check(release("2.2.0"));
        QCOMPARE(fixture.requests, QList<QByteArray>{"/api/latest_version.php"});
        QVERIFY(fixture.requestHeads.at(0).startsWith("get "));
        // The line break in front ties the match to the start of a header line, so the word inside
        // another header's value does not count.
        QVERIFY(!fixture.requestHeads.at(0).contains("\r\nauthorization:"));
    }

    void unreachableServiceIsSilent()
    {
        UpdateChecker checker;
        // Nothing is expected to listen on port 1, so the connection is refused. The observer must
        // still fire, or the wait below would time out.
        checker.setBaseUrl(QStringLiteral("http://127.0.0.1:1/api/"));
        bool handled = false;
        checker.replyHandledObserver = [&handled] { handled = true; };
        QSignalSpy spy(&checker, &UpdateChecker::updateAvailable);
        checker.checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(handled, 20000);
        QCOMPARE(spy.size(), 0);
    }

    // The same rules against the local chat service's own version script.
    void againstLocalService_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("announced");
        QTest::newRow("newer, https") << "2.2.0" << kLink << true;
        QTest::newRow("same version") << "2.1.3" << kLink << false;
        QTest::newRow("older version") << "2.0.9" << kLink << false;
        QTest::newRow("newer, http link") << "2.2.0"
                                          << "http://downloads.example.org/K.AppImage" << false;
    }
    void againstLocalService()
    {
        QFETCH(QString, version);
        QFETCH(QString, link);
        QFETCH(bool, announced);
        // Only the environment names the program, so without the variable these rows are skipped
        // rather than failed.
        const QString server = qEnvironmentVariable("KAVLO_SERVER_BIN");
        if (server.isEmpty() || !QFileInfo::exists(server))
            QSKIP("the local chat service is not built");

        QTemporaryDir data;
        QProcess service;
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free port, so the real address is known only from the line
        // the service prints.
        service.start(server, {QStringLiteral("--data"), data.path(), QStringLiteral("--port"),
                               QStringLiteral("0"), QStringLiteral("--latest-version"), version,
                               QStringLiteral("--download-url"), link});
        QVERIFY(service.waitForStarted(5000));
        QString baseUrl;
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    // Reads each complete line that is waiting and keeps the address that follows
                    // the prefix. The condition also holds once the process has ended, so a
                    // service that fails to start is reported at once by the next check and not
                    // after ten seconds.
                    while (service.canReadLine()) {
                        const QString line = QString::fromUtf8(service.readLine()).trimmed();
                        const QString prefix = QStringLiteral("kavlo-server listening on ");
                        if (line.startsWith(prefix))
                            baseUrl = line.mid(prefix.size());
                    }
                    return !baseUrl.isEmpty() || service.state() == QProcess::NotRunning;
                }(),
                10000);
        QVERIFY2(!baseUrl.isEmpty(), "the local chat service did not start");

        UpdateChecker checker;
        checker.setBaseUrl(baseUrl);
        bool handled = false;
        checker.replyHandledObserver = [&handled] { handled = true; };
        QSignalSpy spy(&checker, &UpdateChecker::updateAvailable);
        checker.checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(handled, 20000);
        QCOMPARE(spy.size(), announced ? 1 : 0);
        if (announced) {
            QCOMPARE(spy.at(0).at(0).toString(), version);
            QCOMPARE(spy.at(0).at(1).toString(), link);
        }
        // Asks the service to stop and kills it if it is still there after three seconds. When a
        // check above returns early, the QProcess destructor kills the process instead.
        service.terminate();
        if (!service.waitForFinished(3000))
            service.kill();
    }
};

// Runs without a display. As the class is declared in this source file, its moc output has to be
// included here.
QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
