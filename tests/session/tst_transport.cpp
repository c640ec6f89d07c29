// The session object's one transport: headers, bodies, reply parsing,
// time-out, redirects, TLS and destruction with requests outstanding.
#include "../common/clienthelpers.h"
#include "cannedhttp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {
// What a callback reported. Status starts at -1 because 0 is a real result, the one given when no
// reply arrives.
struct Result
{
    bool called = false;
    bool ok = false;
    int status = -1;
    QJsonObject body;
};

// The callback holds its own share of the record, so it can still write safely when a failed check
// has already left the test function or the client is being destroyed.
AuthClient::ApiCallback recordInto(std::shared_ptr<Result> result)
{
    return [result](bool ok, int status, const QJsonObject &body) {
        result->called = true;
        result->ok = ok;
        result->status = status;
        result->body = body;
    };
}

// Keeps the line break that ends the last header, so a search for "\r\nName: value\r\n" finds that
// one too. In "GET / HTTP/1.1\r\nA: b\r\n\r\n" the blank line is found at 20 and the first 22
// bytes are returned. The request must contain its blank line, since a result of -1 isn't handled.
QByteArray headOf(const QByteArray &request)
{
    return request.left(request.indexOf("\r\n\r\n") + 2);
}
// Skips the four bytes of the separator. Like headOf it relies on the blank line being there; a
// request without a body gives an empty array.
QByteArray bodyOf(const QByteArray &request)
{
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}
// True only when the tool ends by itself with code 0 within 20 seconds. If openssl isn't installed
// the process never starts, the wait returns false, and the calling test fails on its QVERIFY.
// File names in args are relative to dir.
bool runOpenssl(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

// The calls go straight through apiCallForTesting. CannedHttp serves where the exact bytes sent or
// answered matter, KavloTestServer where a fault or TLS is needed.
class TransportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KavloClient::isolateUserFolders(); }

    void requestShapes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("authorization"); // empty: no header at all
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("post with token")
                << QByteArray("POST") << true << "tok-en" << QByteArray("Bearer tok-en")
                << QByteArray(R"({"a":1,"b":"x y"})");
        // An empty token still sends the header, with nothing after "Bearer ". Only a call with
        // auth off leaves it out.
        QTest::newRow("post, empty token")
                << QByteArray("POST") << true << "" << QByteArray("Bearer ")
                << QByteArray(R"({"a":1,"b":"x y"})");
        QTest::newRow("post without auth") << QByteArray("POST") << false << "tok-en"
                                           << QByteArray() << QByteArray(R"({"a":1,"b":"x y"})");
        // The test passes the same body object for every row, so the empty body expected here
        // shows that a GET drops it.
        QTest::newRow("get with token") << QByteArray("GET") << true << "tok-en"
                                        << QByteArray("Bearer tok-en") << QByteArray();
        QTest::newRow("other methods post") << QByteArray("PUT") << false << "" << QByteArray()
                                            << QByteArray(R"({"a":1,"b":"x y"})");
    }

    void requestShapes()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, auth);
        QFETCH(QString, token);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, body);
        CannedHttp canned;
        canned.answerJson(200, R"({"ok":true})");
        AuthClient client;
        client.setBaseUrl(canned.baseUrl());
        if (!token.isEmpty()) {
            // A token only arrives with a sign-in: take one from a canned sign-in reply.
            CannedHttp login;
            // The token has to travel through a real login call. The base address is then set
            // back, so the request under test goes to the server whose log is examined.
            const QJsonObject reply{
                    {"ok", true},
                    {"token", token},
                    {"user", QJsonObject{{"id", 1}, {"username", "u"}, {"hasKeys", true}}}};
            login.answerJson(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
            client.setBaseUrl(login.baseUrl());
            QSignalSpy in(&client, &AuthClient::loginSucceeded);
            client.login("u", "p", false);
            QVERIFY(in.wait(20000));
            client.setBaseUrl(canned.baseUrl());
        }
        auto result = std::make_shared<Result>();
        // A signed-in client may send requests of its own, so only those logged from here on are
        // searched, and among them the one that names script.php.
        const int before = canned.requests.size();
        // The fields are passed as b, a and arrive as a, b, because QJsonObject keeps its keys
        // sorted. The query is already percent-encoded and must arrive unchanged, not encoded a
        // second time as %2520.
        client.apiCallForTesting(method, "script.php?q=a%20b", {{"b", "x y"}, {"a", 1}}, auth,
                                 recordInto(result));
        QVERIFY(!result->called); // never before apiCall returns
        QTRY_VERIFY_WITH_TIMEOUT(result->called, 20000);
        QVERIFY(result->ok);
        QCOMPARE(result->status, 200);
        QCOMPARE(result->body, (QJsonObject{{"ok", true}}));

        QByteArray request;
        for (const QByteArray &r : canned.requests.mid(before))
            if (r.contains("script.php"))
                request = r;
        QVERIFY(!request.isEmpty());
        const QByteArray head = headOf(request);
        // Everything that isn't GET goes out as POST, as the PUT row shows.
        const QByteArray expectedMethod = method == "GET" ? "GET" : "POST";
        QVERIFY2(head.startsWith(expectedMethod + " /api/script.php?q=a%20b HTTP/1.1\r\n"),
                 head.constData());
        QVERIFY2(head.contains("\r\nContent-Type: application/json\r\n"), head.constData());
        // Header names ignore case, so the absence is checked on a lower-case copy of the head.
        if (authorization.isEmpty())
            QVERIFY(!head.toLower().contains("authorization"));
        else
            QVERIFY2(head.contains("\r\nAuthorization: " + authorization + "\r\n"),
                     head.constData());
        QCOMPARE(bodyOf(request), body);
        // A GET may leave Content-Length out or send it as 0; both say that there is no body.
        if (method == "GET")
            QVERIFY(!head.toLower().contains("content-length: ")
                    || head.toLower().contains("content-length: 0\r\n"));
    }

    void replyParsing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("401 with JSON")
                << 401 << QByteArray(R"({"ok":false,"error":"Not signed in."})")
                << QJsonObject{{"ok", false}, {"error", "Not signed in."}};
        QTest::newRow("200 with HTML")
                << 200 << QByteArray("<html><body>hello</body></html>") << QJsonObject();
        QTest::newRow("500 with HTML") << 500 << QByteArray("<html>oops</html>") << QJsonObject();
        QTest::newRow("empty body") << 204 << QByteArray() << QJsonObject();
        // Only a JSON object counts as a body, so an array gives an empty one although it parses.
        // In the next row the text "true" is handed on as text, and it is for the caller to insist
        // on a boolean.
        QTest::newRow("JSON array") << 200 << QByteArray(R"([{"ok":true}])") << QJsonObject();
        QTest::newRow("ok as text")
                << 200 << QByteArray(R"({"ok":"true"})") << QJsonObject{{"ok", "true"}};
    }

    // The callback's ok says that an HTTP status arrived, not that the service agreed. A 401 or
    // 500 is therefore ok with its status, and a caller has to look at the body for the service's
    // own "ok".
    void replyParsing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QJsonObject, expected);
        CannedHttp canned;
        canned.answer(status, reply);
        AuthClient client;
        client.setBaseUrl(canned.baseUrl());
        auto result = std::make_shared<Result>();
        client.apiCallForTesting("POST", "x.php", {}, false, recordInto(result));
        QTRY_VERIFY_WITH_TIMEOUT(result->called, 20000);
        QVERIFY(result->ok); // a status arrived, whatever it says
        QCOMPARE(result->status, status);
        QCOMPARE(result->body, expected);
    }

    void noReply_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("connection refused") << "";
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("service stalls") << "silence";
    }

    // All three ways of getting no reply must look the same to the caller: ok false, status 0 and
    // an empty body. This is how it tells them from an error the service itself reports.
    void noReply()
    {
        QFETCH(QString, mode);
        // The ended reply is not read again (Qt warns about a closed device).
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
        KavloTestServer server;
        AuthClient client;
        // The default is checked before it is shortened to 400 ms, which keeps the stalled row
        // quick.
        QCOMPARE(client.transferTimeoutForTesting(), 15000);
        client.setTransferTimeoutForTesting(400);
        if (mode.isEmpty()) {
            // Port 0 lets the system choose a free port. The listener closes at the end of this
            // block, so the address then has nobody behind it and the connection is refused.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            client.setBaseUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(probe.serverPort()));
        } else {
            QVERIFY(server.start());
            server.setFault({{"script", "x.php"}, {"mode", mode}});
            client.setBaseUrl(server.baseUrl());
        }
        auto result = std::make_shared<Result>();
        QElapsedTimer timer;
        timer.start();
        client.apiCallForTesting("POST", "x.php", {}, false, recordInto(result));
        QVERIFY(!result->called);
        QTRY_VERIFY_WITH_TIMEOUT(result->called, 20000);
        QVERIFY(!result->ok);
        QCOMPARE(result->status, 0);
        QVERIFY(result->body.isEmpty());
        // Only the stalled row has to last until the time-out; the other two fail as soon as the
        // connection does. The 20 ms below the 400 allow for a timer that fires slightly early.
        if (mode == "silence")
            QVERIFY(timer.elapsed() >= 380);
    }

    void redirectsStayWithinTheOrigin()
    {
        CannedHttp elsewhere;
        elsewhere.answerJson(200, R"({"ok":true,"stolen":true})");
        CannedHttp service;
        service.answerJson(200, R"({"ok":true,"here":true})");
        AuthClient client;
        client.setBaseUrl(service.baseUrl());

        // To another origin (another port): not followed, the password stays here.
        service.answerOnceWithRedirect(elsewhere.baseUrl().toUtf8() + "login.php");
        auto away = std::make_shared<Result>();
        client.apiCallForTesting("POST", "login.php", {{"password", "Secret-pass1"}}, true,
                                 recordInto(away));
        QTRY_VERIFY_WITH_TIMEOUT(away->called, 20000);
        // The refused redirect is handed to the callback as an ordinary reply with its own status,
        // so the caller sees 302 and no body.
        QVERIFY(away->ok);
        QCOMPARE(away->status, 302);
        QVERIFY(away->body.isEmpty());
        QTest::qWait(100);
        // Connections are counted rather than requests, so even one that was opened and sent
        // nothing would fail. The pause before gives a late one time to appear.
        QCOMPARE(elsewhere.connections, 0);

        // Within the same origin: followed.
        service.answerOnceWithRedirect(service.baseUrl().toUtf8() + "moved.php");
        auto moved = std::make_shared<Result>();
        client.apiCallForTesting("GET", "old.php", {}, true, recordInto(moved));
        QTRY_VERIFY_WITH_TIMEOUT(moved->called, 20000);
        QCOMPARE(moved->status, 200);
        QCOMPARE(moved->body.value("here"), QJsonValue(true));
        QVERIFY(service.requests.last().startsWith("GET /api/moved.php "));
    }

    void tlsNeedsATrustedCertificate()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // Makes a throwaway authority in the temporary folder; the steps after it create a server
        // key with its request and then sign that request. Each step reads files written by an
        // earlier one, so the order is fixed.
        QVERIFY(runOpenssl(QStringList{"req", "-x509"} + ec
                                   + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days",
                                                 "2", "-subj", "/CN=Kavlo Test CA", "-addext",
                                                 "basicConstraints=critical,CA:TRUE", "-addext",
                                                 "keyUsage=critical,keyCertSign,cRLSign"},
                           d));
        QVERIFY(runOpenssl(QStringList{"req"} + ec
                                   + QStringList{"-keyout", "server.key", "-out", "server.csr",
                                                 "-subj", "/CN=127.0.0.1"},
                           d));
        QFile ext(d + "/ext.cnf");
        QVERIFY(ext.open(QIODevice::WriteOnly));
        // The service is reached by its address and not by a name, so the certificate must list
        // that address as an IP entry, or the check of the host fails even when the authority is
        // trusted.
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage="
                  "serverAuth\n");
        // Closed before openssl runs, because the other process would not see text still held in
        // the write buffer.
        ext.close();
        QVERIFY(runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey",
                            "ca.key", "-CAcreateserial", "-out", "server.pem", "-days", "2",
                            "-extfile", "ext.cnf"},
                           d));

        KavloTestServer server;
        QVERIFY(server.start({"--tls-cert", d + "/server.pem", "--tls-key", d + "/server.key"}));
        QVERIFY(server.baseUrl().startsWith("https://"));

        { // The test CA is not trusted: the handshake fails, nothing is sent.
            AuthClient client;
            client.setBaseUrl(server.baseUrl());
            auto result = std::make_shared<Result>();
            client.apiCallForTesting("GET", "captcha_new.php", {}, false, recordInto(result));
            QTRY_VERIFY_WITH_TIMEOUT(result->called, 20000);
            // A failed handshake looks the same as no reply at all, with ok false and status 0.
            QVERIFY(!result->ok);
            QCOMPARE(result->status, 0);
        }

        // The default configuration applies to the whole process, so the original is kept to be
        // put back. The test authority is added to a copy, and the second client is created only
        // once that copy is in force.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.addCaCertificates(QSslCertificate::fromPath(d + "/ca.pem"));
        QSslConfiguration::setDefaultConfiguration(trusting);
        {
            AuthClient client;
            client.setBaseUrl(server.baseUrl());
            auto result = std::make_shared<Result>();
            client.apiCallForTesting("GET", "captcha_new.php", {}, false, recordInto(result));
            QTRY_VERIFY_WITH_TIMEOUT(result->called, 20000);
            // Put back ahead of the checks below, since a QVERIFY that fails leaves the function
            // at once.
            QSslConfiguration::setDefaultConfiguration(original);
            QVERIFY(result->ok);
            QCOMPARE(result->status, 200);
            QCOMPARE(result->body.value("ok"), QJsonValue(true));
        }
        QSslConfiguration::setDefaultConfiguration(original);
    }

    void destroyedClientRunsNoCallback()
    {
        KavloTestServer server;
        QVERIFY(server.start());
        server.setFault({{"script", "slow.php"}, {"mode", "delay"}, {"ms", 150}});
        auto result = std::make_shared<Result>();
        {
            AuthClient client;
            client.setBaseUrl(server.baseUrl());
            client.apiCallForTesting("POST", "slow.php", {}, false, recordInto(result));
            // After 50 ms the request is on its way but its answer, held for 150 ms, is not, so
            // the client is destroyed in between. The 400 ms that follow cover the time at which
            // the answer would have come.
            QTest::qWait(50);
        }
        QTest::qWait(400);
        QVERIFY(!result->called);
    }
};

QTEST_MAIN(TransportTest)
#include "tst_transport.moc"
