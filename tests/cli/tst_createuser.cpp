#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

struct Request
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

// A minimal HTTP/1.1 service: records each request and answers every one with
// the same canned reply.
class StandIn : public QObject
{
public:
    // Loopback only. Port 0 lets the system choose a free port, which port() then reports.
    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    void close() { m_server.close(); }

    // The reply stays in force until the next call. An empty location leaves the Location header
    // out.
    void setReply(int status, const QByteArray &body, const QByteArray &location = {})
    {
        m_status = status;
        m_body = body;
        m_location = location;
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<Request> requests;

    StandIn()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // it returns null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // Called whenever bytes arrive, as a request may come in pieces: they gather in the
    // connection's buffer until the header and the whole body are there. One request is served per
    // connection, since both replies end by closing it.
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // The empty line ends the header; -1 means that more of it is still to come.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off. "POST /x HTTP/1.1" then yields the method "POST" and the path "/x".
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // Without the header the value is empty and converts to 0, so the request is complete at
        // the end of its header.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        // The 4 is the length of the blank-line separator: with end at 100 and a body of 50 bytes,
        // the buffer must hold 154.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // This ends the life of the entry that `buffer` refers to, so the reference must not be
        // used after it; the body has been copied by now.
        m_buffers.remove(socket);
        if (!request.path.endsWith("/admin_create_user.php")) {
            // Other programs may knock on the configured port (a client window
            // checking for updates, say): not ours to record.
            qInfo("stand-in: ignoring %s %s", request.method.constData(), request.path.constData());
            socket->write(
                    "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        requests.append(request);

        // The text after the status number is free. Content-Length counts the body's bytes, so the
        // client knows where the body ends.
        QByteArray reply =
                "HTTP/1.1 " + QByteArray::number(m_status) + " Whatever\r\n"
                + (m_location.isEmpty() ? QByteArray() : "Location: " + m_location + "\r\n")
                + "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body;
        socket->write(reply);
        // Closes only after the bytes just written have been sent.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Bytes of requests still arriving, by connection, so that parallel connections don't mix.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_location;
};

// What one call of run() observed.
struct Run
{
    // Real exit codes here are 0 to 255, so the negative values can't be mistaken for one: -999
    // means that run() never filled this in, -998 that the process crashed or was killed.
    int exitCode = -999;
    QByteArray out; // the program's standard output
    QByteArray err; // its standard error
    QByteArray unread; // what it left of its standard input
};

// The shell prints this between the program's output and the leftover input; run() cuts the text
// apart at it.
const QByteArray kRestMarker = "\n<<unread standard input>>\n";

// The program's messages are compared byte for byte, so a change of wording in the program has to
// be made in these constants too.
const QByteArray kSuccessTail =
        "They'll be asked to create a password the first time they log in.\n";
const QByteArray kInvalidUser = "Invalid username: needs 3-32 letters, numbers, or underscores.\n";
const QByteArray kNoSecret =
        "KAVLO_ADMIN_KEY environment variable is not set -- ask whoever administers the Kavlo "
        "backend for the admin CLI secret.\n";
const QByteArray kInvalidEmail = "That doesn't look like a valid email address.\n";

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of that name. The service object lives through all of them, so a
// test that closes it must open it again.
class TestCreateUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void command_data();
    void command();
    void requestShape();
    void usageWithoutUserName();
    void unreachableService();
    void noRedirectToAnotherHost();
    void againstLocalService();
    void rootObjectFailureExitsMinusOne();
    void optionNotRecognisedStartsGui_data();
    void optionNotRecognisedStartsGui();

private:
    // Runs the program under a shell that afterwards copies whatever standard
    // input is left to standard output, behind a marker line.
    Run run(const QStringList &args, const QByteArray &input, const QByteArray *adminKey);

    QString m_client;
    StandIn m_service;
};

// If a check fails here, Qt Test runs none of the tests, as they all need the program and most
// need the port.
void TestCreateUser::initTestCase()
{
    m_client = qEnvironmentVariable("KAVLO_CLIENT_BIN");
    QVERIFY2(QFileInfo(m_client).isExecutable(), qPrintable(m_client));
    // An unset or non-numeric variable gives 0. That is refused because listen(0) would take a
    // random port unknown to the program.
    const quint16 port = quint16(qEnvironmentVariableIntValue("KAVLO_API_PORT"));
    QVERIFY(port != 0);
    QVERIFY2(m_service.listen(port), "the configured service port is taken");
}

// Without this, requests recorded for an earlier row would upset the exact counts the tests check.
void TestCreateUser::init()
{
    m_service.requests.clear();
    m_service.setReply(200, "{\"ok\":true}");
}

// A null adminKey leaves the variable unset, while a pointer to an empty array sets it to an empty
// text; the tests tell the two apart. The call returns after the shell has ended, or after 20
// seconds by killing it.
Run TestCreateUser::run(const QStringList &args, const QByteArray &input,
                        const QByteArray *adminKey)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Taken out first so that a key in the tester's own environment can't reach the program.
    env.remove(QStringLiteral("KAVLO_ADMIN_KEY"));
    if (adminKey)
        env.insert(QStringLiteral("KAVLO_ADMIN_KEY"), QString::fromUtf8(*adminKey));
    env.insert(QStringLiteral("KAVLO_REST_MARKER"), QString::fromUtf8(kRestMarker));
    process.setProcessEnvironment(env);
    // After -c and the script, the next argument becomes $0 and the rest "$@", so the program's
    // path and arguments reach it unchanged, even with spaces or empty. The exit code is saved in
    // rc because printf and cat would overwrite $?.
    QStringList shellArgs{
            QStringLiteral("-c"),
            QStringLiteral("\"$0\" \"$@\"; rc=$?; printf '%s' \"$KAVLO_REST_MARKER\"; "
                           "cat; exit $rc"),
            m_client};
    shellArgs += args;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral("/bin/sh"), shellArgs);
    process.waitForStarted();
    process.write(input);
    // Gives the child its end of input; without it the shell's cat would wait forever.
    process.closeWriteChannel();
    // The stand-in answers from this event loop, so wait without blocking it.
    if (!finished.wait(20000)) {
        process.kill();
        process.waitForFinished();
    }
    Run result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -998;
    const QByteArray out = process.readAllStandardOutput();
    // The last match is taken, as the shell prints the marker after everything the program wrote.
    // If the shell was killed before that, there is no marker and unread stays empty.
    const qsizetype marker = out.lastIndexOf(kRestMarker);
    result.out = out.left(marker);
    result.unread = marker >= 0 ? out.mid(marker + kRestMarker.size()) : QByteArray();
    result.err = process.readAllStandardError();
    return result;
}

// Each row holds a command line, the key, the typed input, the canned reply and the exact outcome.
// keySet distinguishes a missing variable from an empty one, which a QByteArray alone could not.
void TestCreateUser::command_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("keySet");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QByteArray>("sentUser"); // empty: nothing may be sent
    QTest::addColumn<QByteArray>("sentEmail");
    // True where the program must stop before it reads standard input; false means that the
    // leftover isn't checked.
    QTest::addColumn<bool>("inputUntouched");

    const QStringList alice{"--create-user", "alice"};
    const QByteArray key = "admin-secret";
    const QByteArray ok = "{\"ok\":true}";
    const QByteArray mail = "alice@example.org\n";
    // The prompt ends without a line break, so on success the next message follows it on the same
    // line of output.
    const QByteArray prompt = "Email address for @alice: ";
    const QByteArray created = prompt + "Created @alice (alice@example.org). " + kSuccessTail;

    QTest::newRow("created") << alice << true << key << mail << 200 << ok << 0 << created
                             << QByteArray() << QByteArray("alice")
                             << QByteArray("alice@example.org") << false;
    QTest::newRow("leading at-signs dropped")
            << QStringList{"--create-user", "@@alice"} << true << key << mail << 200 << ok << 0
            << created << QByteArray() << QByteArray("alice") << QByteArray("alice@example.org")
            << false;
    // The first --create-user decides: alice is created and bob is ignored.
    QTest::newRow("option after other arguments, extra arguments ignored")
            << QStringList{"--verbose", "x", "--create-user", "alice", "--create-user", "bob"}
            << true << key << mail << 200 << ok << 0 << created << QByteArray()
            << QByteArray("alice") << QByteArray("alice@example.org") << false;
    // This row and the next hold the shortest and longest names accepted, 3 and 32 characters; the
    // refused names further down include lengths 2 and 33.
    QTest::newRow("3 characters")
            << QStringList{"--create-user", "a_1"} << true << key << mail << 200 << ok << 0
            << QByteArray("Email address for @a_1: Created @a_1 (alice@example.org). "
                          + kSuccessTail)
            << QByteArray() << QByteArray("a_1") << QByteArray("alice@example.org") << false;
    const QByteArray u32(32, 'Z');
    QTest::newRow("32 characters")
            << QStringList{"--create-user", u32} << true << key << mail << 200 << ok << 0
            << QByteArray("Email address for @" + u32 + ": Created @" + u32
                          + " (alice@example.org). " + kSuccessTail)
            << QByteArray() << u32 << QByteArray("alice@example.org") << false;
    // Only the first line is the answer: spaces and tabs around it go, and "more" on the second
    // line plays no part.
    QTest::newRow("answer trimmed")
            << alice << true << key << QByteArray(" \t alice@example.org  \nmore\n") << 200 << ok
            << 0 << created << QByteArray() << QByteArray("alice")
            << QByteArray("alice@example.org") << false;
    // A 500 with "ok" true still counts as created.
    QTest::newRow("status ignored, body decides")
            << alice << true << key << mail << 500 << ok << 0 << created << QByteArray()
            << QByteArray("alice") << QByteArray("alice@example.org") << false;

    // Refused user names: no secret looked at, no prompt, standard input untouched.
    for (const char *name : {"ab", "@@ab", "a-b", "al ice", "@", "", "alice!", "ålice",
                             "abcdefghijklmnopqrstuvwxyz0123456"}) {
        // "@@ab" is too short because the at-signs are dropped before counting. The last name has
        // 26 letters and 7 digits, 33 characters, one too many. "ålice" shows that letters outside
        // ASCII are refused.
        QTest::addRow("user name '%s'", name)
                << QStringList{"--create-user", QString::fromUtf8(name)} << true << key << mail
                << 200 << ok << 1 << QByteArray() << kInvalidUser << QByteArray() << QByteArray()
                << true;
    }
    // Name and secret are both bad here, so getting only the message about the name proves the
    // order of the checks.
    QTest::newRow("invalid user name checked before the secret")
            << QStringList{"--create-user", "a-b"} << false << QByteArray() << mail << 200 << ok
            << 1 << QByteArray() << kInvalidUser << QByteArray() << QByteArray() << true;

    QTest::newRow("secret unset") << alice << false << QByteArray() << mail << 200 << ok << 1
                                  << QByteArray() << kNoSecret << QByteArray() << QByteArray()
                                  << true;
    // An empty key gets the same message as a missing one.
    QTest::newRow("secret empty") << alice << true << QByteArray() << mail << 200 << ok << 1
                                  << QByteArray() << kNoSecret << QByteArray() << QByteArray()
                                  << true;

    // Refused addresses: empty, without an at-sign, with a space, with two at-signs, without a dot
    // after the at-sign, or with nothing before the at-sign or next to the dot. The prompt is
    // expected in the output because the program has to ask before it can refuse.
    for (const char *answer :
         {"", "alice example.org", "al ice@example.org", "alice@exa@mple.org", "alice@exampleorg",
          "alice.x@exampleorg", "@example.org", "alice@.", "alice@example."}) {
        QTest::addRow("e-mail '%s'", answer) << alice << true << key << QByteArray(answer) + '\n'
                                             << 200 << ok << 1 << prompt << kInvalidEmail
                                             << QByteArray() << QByteArray() << false;
    }
    // Input that ends without any line is handled like an empty answer.
    QTest::newRow("end of input") << alice << true << key << QByteArray() << 200 << ok << 1
                                  << prompt << kInvalidEmail << QByteArray() << QByteArray()
                                  << false;

    // In the rows from here on the request does go out and the reply is a refusal, so command()
    // checks both what was sent and the message shown.
    const QByteArray sent = "alice";
    const QByteArray sentMail = "alice@example.org";
    QTest::newRow("service error text")
            << alice << true << key << mail << 409
            << QByteArray("{\"ok\":false,\"error\":\"Username already taken\"}") << 1 << prompt
            << QByteArray("Failed: Username already taken\n") << sent << sentMail << false;
    QTest::newRow("error without ok")
            << alice << true << key << mail << 200 << QByteArray("{\"error\":\"Not allowed\"}") << 1
            << prompt << QByteArray("Failed: Not allowed\n") << sent << sentMail << false;
    // An "error" that isn't a text is not shown; the fixed wording takes its place.
    QTest::newRow("error as a number")
            << alice << true << key << mail << 200 << QByteArray("{\"ok\":false,\"error\":42}") << 1
            << prompt << QByteArray("Failed: unknown error\n") << sent << sentMail << false;
    // Only the JSON value true means success, not the text "true".
    QTest::newRow("ok as text is not success")
            << alice << true << key << mail << 200 << QByteArray("{\"ok\":\"true\"}") << 1 << prompt
            << QByteArray("Failed: unknown error\n") << sent << sentMail << false;
    QTest::newRow("not JSON") << alice << true << key << mail << 200
                              << QByteArray("<html>ok</html>") << 1 << prompt
                              << QByteArray("Failed: unknown error\n") << sent << sentMail << false;
    // Valid JSON, but without an object at the top there is neither "ok" nor "error" to find.
    QTest::newRow("JSON array") << alice << true << key << mail << 200 << QByteArray("[true]") << 1
                                << prompt << QByteArray("Failed: unknown error\n") << sent
                                << sentMail << false;
    QTest::newRow("empty body") << alice << true << key << mail << 502 << QByteArray() << 1
                                << prompt << QByteArray("Failed: unknown error\n") << sent
                                << sentMail << false;
}

// Runs one row of command_data(). Standard error is compared first, so a failing row shows the
// program's own complaint before a mere difference in exit codes.
void TestCreateUser::command()
{
    QFETCH(QStringList, args);
    QFETCH(bool, keySet);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, sentUser);
    QFETCH(QByteArray, sentEmail);
    QFETCH(bool, inputUntouched);

    m_service.setReply(status, reply);
    const Run r = run(args, input, keySet ? &key : nullptr);
    QCOMPARE(r.err, err);
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, exitCode);
    if (inputUntouched)
        QCOMPARE(r.unread, input);

    // For a row refused before sending, the absence of any recorded request is the last check.
    if (sentUser.isEmpty()) {
        QVERIFY(m_service.requests.isEmpty());
        return;
    }
    // Exactly one: a repeated request would be a fault even if the output looked right.
    QCOMPARE(m_service.requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(m_service.requests.first().body).object();
    QCOMPARE(body.value("username").toString().toUtf8(), sentUser);
    QCOMPARE(body.value("email").toString().toUtf8(), sentEmail);
    QCOMPARE(body.value("secret").toString().toUtf8(), key);
}

// Checks the request as it travels. The body is compared byte for byte, so its keys must stand in
// alphabetical order (email, secret, username), the order in which QJsonObject keeps them.
void TestCreateUser::requestShape()
{
    // The bytes c3 a9 are "é" in UTF-8, and the quotation marks need escaping in JSON, so this key
    // tests both conversions on its way from the environment to the body.
    const QByteArray key = "s3cr\xc3\xa9t \"quoted\"";
    const Run r = run({"--create-user", "@bob_42"}, " bob@example.org \n", &key);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("Email address for @bob_42: Created @bob_42 (bob@example.org). ")
                            + kSuccessTail);
    QCOMPARE(m_service.requests.size(), 1);
    const Request &request = m_service.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/api/admin_create_user.php"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    // The secret belongs in the body alone.
    QVERIFY(!request.headers.contains("authorization"));
    // Compact JSON, the secret decoded as UTF-8.
    QCOMPARE(request.body, QByteArray("{\"email\":\"bob@example.org\",\"secret\":\"s3cr"
                                      "\xc3\xa9"
                                      "t \\\"quoted\\\"\",\"username\":\"bob_42\"}"));
}

// With the option as the last argument there is no name to take. The program must then print its
// usage and leave the input unread.
void TestCreateUser::usageWithoutUserName()
{
    const QByteArray key = "k";
    for (const QStringList &args :
         {QStringList{"--create-user"}, QStringList{"x", "--create-user"}}) {
        const Run r = run(args, "a@b.c\n", &key);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray());
        // The shell starts the program by its full path, so that path is the name expected in the
        // usage line.
        QCOMPARE(r.err, "Usage: " + m_client.toLocal8Bit() + " --create-user <username>\n");
        QCOMPARE(r.unread, QByteArray("a@b.c\n"));
    }
    QVERIFY(m_service.requests.isEmpty());
}

void TestCreateUser::unreachableService()
{
    // Frees the port, so the program's connection finds nobody listening.
    m_service.close();
    const QByteArray key = "k";
    const Run r = run({"--create-user", "alice"}, "alice@example.org\n", &key);
    const quint16 port = quint16(qEnvironmentVariableIntValue("KAVLO_API_PORT"));
    // Listens again before the first check on the run: a failing QCOMPARE leaves the function at
    // once, and the tests after it would find no service.
    QVERIFY(m_service.listen(port));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray("Email address for @alice: "));
    QCOMPARE(r.err, QByteArray("Failed: unknown error\n"));
}

void TestCreateUser::noRedirectToAnotherHost()
{
    // The secret travels in the body: it must not follow a redirect elsewhere.
    StandIn elsewhere;
    QVERIFY(elsewhere.listen(0));
    elsewhere.setReply(200, "{\"ok\":true}");
    // A 307 asks the client to repeat the same method and body at the new address, so following it
    // would hand over the secret.
    m_service.setReply(307, QByteArray(),
                       "http://127.0.0.1:" + QByteArray::number(elsewhere.port())
                               + "/api/admin_create_user.php");
    const QByteArray key = "k";
    const Run r = run({"--create-user", "alice"}, "alice@example.org\n", &key);
    QCOMPARE(m_service.requests.size(), 1);
    QVERIFY(elsewhere.requests.isEmpty());
    // The redirect itself has an empty body, hence no error text to show.
    QCOMPARE(r.err, QByteArray("Failed: unknown error\n"));
    QCOMPARE(r.exitCode, 1);
}

void TestCreateUser::againstLocalService()
{
    // The real local service on the configured port, in place of the stand-in.
    const QString serverBin = qEnvironmentVariable("KAVLO_SERVER_BIN");
    if (!QFileInfo(serverBin).isExecutable())
        QSKIP("no local service built");
    const quint16 port = quint16(qEnvironmentVariableIntValue("KAVLO_API_PORT"));
    // A fresh data folder makes sure that carol_9 doesn't exist yet; it is deleted when the test
    // ends.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QByteArray key = "local-admin-secret";
    // The port must be free before the real service tries to take it.
    m_service.close();
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVLO_ADMIN_KEY"), QString::fromUtf8(key));
    server.setProcessEnvironment(env);
    server.start(serverBin, {"--data", data.path(), "--port", QString::number(port)});
    QVERIFY(server.waitForStarted());
    QByteArray banner;
    QElapsedTimer timer;
    timer.start();
    // Waits for the line that tells the service is ready, in steps of 100 ms. The loop also ends
    // when the service exits early or 10 seconds have passed, so a broken start can't hang the
    // test.
    while (!banner.contains("listening on") && timer.elapsed() < 10000
           && server.state() == QProcess::Running) {
        server.waitForReadyRead(100);
        banner += server.readAllStandardOutput();
    }
    const bool up = banner.contains("listening on");

    Run created, again, wrongKey;
    if (up) {
        created = run({"--create-user", "@carol_9"}, "carol@example.org\n", &key);
        // The same name a second time, now without the at-sign, has to be refused as taken.
        again = run({"--create-user", "carol_9"}, "carol@example.org\n", &key);
        const QByteArray otherKey = "not-the-secret";
        wrongKey = run({"--create-user", "dave"}, "dave@example.org\n", &otherKey);
    }
    server.terminate();
    server.waitForFinished(5000);
    QVERIFY(m_service.listen(port));
    QVERIFY2(up, banner.constData());

    QCOMPARE(created.err, QByteArray());
    QCOMPARE(created.out,
             QByteArray("Email address for @carol_9: Created @carol_9 (carol@example.org). ")
                     + kSuccessTail);
    QCOMPARE(created.exitCode, 0);
    // The service's own refusals come back as its error texts.
    QCOMPARE(again.exitCode, 1);
    // "unknown error" would mean that the reply held no error text, so it doesn't count as the
    // service's own refusal.
    QVERIFY2(again.err.startsWith("Failed: ") && again.err != "Failed: unknown error\n",
             again.err.constData());
    QCOMPARE(wrongKey.exitCode, 1);
    QVERIFY2(wrongKey.err.startsWith("Failed: ") && wrongKey.err != "Failed: unknown error\n",
             wrongKey.err.constData());
}

void TestCreateUser::rootObjectFailureExitsMinusOne()
{
    // A controls module that lacks every control, found ahead of the real one:
    // the window cannot be created.
    QTemporaryDir imports;
    QVERIFY(imports.isValid());
    const QString dir = imports.filePath(QStringLiteral("QtQuick/Controls"));
    QVERIFY(QDir().mkpath(dir));
    QFile qmldir(dir + QStringLiteral("/qmldir"));
    QVERIFY(qmldir.open(QIODevice::WriteOnly));
    // The module declares a single type, so each type the window wants from QtQuick.Controls stays
    // unknown and loading fails.
    qmldir.write("module QtQuick.Controls\nKavloPlaceholder 6.0 KavloPlaceholder.qml\n");
    qmldir.close();
    QFile placeholder(dir + QStringLiteral("/KavloPlaceholder.qml"));
    QVERIFY(placeholder.open(QIODevice::WriteOnly));
    placeholder.write("import QtQuick\nItem {}\n");
    placeholder.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Folders named in this variable are searched before the installed modules, which is what puts
    // the placeholder first.
    env.insert(QStringLiteral("QML_IMPORT_PATH"), imports.path());
    process.setProcessEnvironment(env);
    process.start(m_client, {});
    QVERIFY(process.waitForStarted());
    const bool ended = process.waitForFinished(15000);
    // A window that did open would keep the program running, so it is killed before the check can
    // leave the function.
    if (!ended)
        process.kill();
    QVERIFY(ended);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The system keeps the low 8 bits of an exit code, and those of -1 are 255.
    QCOMPARE(process.exitCode(), 255); // -1 as the system reports it
}

// The option counts only as a separate argument spelled exactly "--create-user", so each of these
// near misses has to open the window instead.
void TestCreateUser::optionNotRecognisedStartsGui_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("joined with =") << QStringList{"--create-user=alice"};
    QTest::newRow("other case") << QStringList{"--Create-User", "alice"};
    QTest::newRow("single dash") << QStringList{"-create-user", "alice"};
}

void TestCreateUser::optionNotRecognisedStartsGui()
{
    QFETCH(QStringList, args);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a key and an address at hand, a command started by mistake would get as far as its
    // prompt and show up in the output.
    env.insert(QStringLiteral("KAVLO_ADMIN_KEY"), QStringLiteral("k"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(m_client, args);
    QVERIFY(process.waitForStarted());
    process.write("alice@example.org\n");
    process.closeWriteChannel();
    // The console command ends within moments; the GUI keeps running.
    QVERIFY(!process.waitForFinished(1500));
    // Still running is the expected state, so the test has to end the program itself; what it
    // printed can still be read afterwards.
    process.kill();
    process.waitForFinished();
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // None of the command's texts may appear: neither the prompt nor its complaints about name,
    // usage or key.
    QVERIFY2(!out.contains("Email address"), out.constData());
    QVERIFY2(!err.contains("Invalid username") && !err.contains("Usage:")
                     && !err.contains("KAVLO_ADMIN_KEY"),
             err.constData());
    QVERIFY(m_service.requests.isEmpty());
}

// A core application is enough: the test opens no window itself but needs the event loop for its
// sockets and child processes.
QTEST_GUILESS_MAIN(TestCreateUser)
#include "tst_createuser.moc"
