// Test harness for the local chat service (header only, Qt only).
//
// KavloTestServer starts $KAVLO_SERVER_BIN with a fresh temporary data folder
// on a free port, with --test-control and a random KAVLO_ADMIN_KEY, and waits
// for its listening line. It offers blocking helpers to call scripts, read
// the e-mailed codes and CAPTCHA answers from mail.log, inject faults, read
// the request log, and set up accounts and friendships.
//
//   KavloTestServer server;
//   QVERIFY(server.start());
//   QVERIFY(server.createAccount("alice", "Secret-pass1"));
//   client.setBaseUrl(server.baseUrl());
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

// Runs the chat service as a child process and talks to it with blocking HTTP calls, so a test
// reads as straight-line code. start() must succeed before the call helpers are of use, because
// launch() takes the base URL and port from the service's own output. The script helpers and the
// test controls both go through request(), which records the latest status and body. Codes and
// CAPTCHA answers come from mail.log in the data folder, which ties the account helpers to the
// same folder the process was given.
class KavloTestServer
{
public:
    KavloTestServer()
    {
        // The 24 bytes start uninitialised and are all overwritten by the loop. Hex makes them 48
        // printable characters, fit for both an environment variable and a JSON string. The key is
        // made once per object, so it stays the same across restart().
        QByteArray key(24, Qt::Uninitialized);
        for (char &c : key)
            c = char(QRandomGenerator::global()->bounded(256));
        m_adminKey = QString::fromLatin1(key.toHex());
    }
    ~KavloTestServer() { stop(); }
    KavloTestServer(const KavloTestServer &) = delete;
    KavloTestServer &operator=(const KavloTestServer &) = delete;

    // Starts the service with a fresh data folder (kept for restart()).
    bool start(const QStringList &extraArgs = {})
    {
        // The old process has to end before the next line replaces the folder: resetting m_dir
        // deletes the previous QTemporaryDir and, with it, the files the service was using.
        stop();
        m_dir.reset(new QTemporaryDir());
        if (!m_dir->isValid())
            return false;
        m_extraArgs = extraArgs;
        m_port = 0;
        // Port 0 leaves the choice of port to the service; launch() then stores the real number in
        // m_port.
        return launch(0);
    }

    // Asks politely first and kills after 5 seconds. Does nothing without a process. The folder,
    // base URL and port are left as they were, so mail.log can still be read and restart() can
    // reuse them.
    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
        m_process.reset();
    }

    // Stops and starts again on the same data folder and, when it is free, the same port.
    bool restart()
    {
        // No folder means start() was never called, so there is nothing to start again.
        if (!m_dir)
            return false;
        const int port = m_port;
        stop();
        if (launch(port))
            return true;
        // Reached after any failed launch, not only when the port is taken. The port may then
        // differ from before, so clients must be given baseUrl() again after a restart.
        return launch(0);
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    QString baseUrl() const { return m_baseUrl; }
    int port() const { return m_port; }
    QString dataDir() const { return m_dir ? m_dir->path() : QString(); }
    QString adminKey() const { return m_adminKey; }

    // The newest code of that kind ("signup", "2fa", "reset") e-mailed to the user.
    QString lastCode(const QString &kind, const QString &username) const
    {
        // For example, "CODE kind=2fa user=alice email= code=1234" gives kind "2fa", user "alice"
        // and code "1234" (captures 1, 2 and 4). The e-mail may be empty, the other fields may
        // not.
        static const QRegularExpression re(
                QStringLiteral("^CODE kind=(\\S+) user=(\\S+) email=(\\S*) code=(\\S+)$"));
        QString code;
        // There is no early exit: a later match overwrites an earlier one, which is what makes the
        // result the newest code. It stays empty when nothing matches.
        for (const QString &line : mailLines()) {
            const auto m = re.match(line);
            if (m.hasMatch() && m.captured(1) == kind
                && m.captured(2).compare(username, Qt::CaseInsensitive) == 0)
                code = m.captured(4);
        }
        return code;
    }

    QString captchaAnswer(const QString &captchaId) const
    {
        // Including " answer=" in the prefix makes the whole id count: id "1" does not match a
        // line for id "12". What follows the prefix is the answer.
        const QString prefix = QStringLiteral("CAPTCHA id=%1 answer=").arg(captchaId);
        QString answer;
        for (const QString &line : mailLines())
            if (line.startsWith(prefix))
                answer = line.mid(prefix.size());
        return answer;
    }

    // Blocking calls. The reply's JSON object (empty when it was not one);
    // lastStatus() holds the HTTP status of the latest call (0: no reply).
    QJsonObject post(const QString &script, const QJsonObject &body, const QString &token = {})
    {
        // The base URL ends in "/api/", so `script` is given without a leading slash, as in
        // "login.php".
        return request("POST", m_baseUrl + script,
                       QJsonDocument(body).toJson(QJsonDocument::Compact), token);
    }
    QJsonObject get(const QString &scriptWithQuery, const QString &token = {})
    {
        return request("GET", m_baseUrl + scriptWithQuery, {}, token);
    }
    // A raw POST body (for malformed-input tests).
    QJsonObject postRaw(const QString &script, const QByteArray &body, const QString &token = {})
    {
        return request("POST", m_baseUrl + script, body, token);
    }
    int lastStatus() const { return m_lastStatus; }
    QByteArray lastBody() const { return m_lastBody; }

    void setFault(const QJsonObject &fault) { control("POST", QStringLiteral("fault"), fault); }
    void clearFaults() { control("POST", QStringLiteral("clear-faults"), {}); }
    QJsonArray requests()
    {
        // A reply without a "requests" array, or no reply at all, gives an empty array.
        return control("GET", QStringLiteral("requests"), {}).value("requests").toArray();
    }
    void clearRequests() { control("POST", QStringLiteral("clear-requests"), {}); }
    // The logged requests to one script, oldest first.
    QList<QJsonObject> requestsTo(const QString &script)
    {
        QList<QJsonObject> out;
        const QJsonArray all = requests();
        for (const QJsonValue &v : all)
            if (v.toObject().value(QStringLiteral("script")).toString() == script)
                out << v.toObject();
        return out;
    }

    // A confirmed account with a password (sign-up with CAPTCHA and e-mailed code).
    bool createAccount(const QString &username, const QString &password, const QString &email = {})
    {
        // The steps depend on each other: the captcha id selects the answer in mail.log, and the
        // sign-up has to be accepted before its code is looked up. After a failure, lastStatus()
        // and lastBody() belong to the step that failed.
        const QJsonObject captcha = get(QStringLiteral("captcha_new.php"));
        const QString id = captcha.value("captchaId").toString();
        if (id.isEmpty())
            return false;
        const QJsonObject signup = post(
                QStringLiteral("signup.php"),
                {{"username", username},
                 {"email", email.isEmpty() ? username + QStringLiteral("@example.org") : email},
                 {"password", password},
                 {"captchaId", id},
                 {"captchaAnswer", captchaAnswer(id)}});
        if (!signup.value("ok").toBool())
            return false;
        const QJsonObject verify = post(QStringLiteral("signup_verify.php"),
                                        {{"username", username},
                                         {"code", lastCode(QStringLiteral("signup"), username)},
                                         {"remember", false}});
        return verify.value("ok").toBool();
    }

    // An account created by the administrator, without password.
    bool createUserWithoutPassword(const QString &username, const QString &email)
    {
        // The service got this same key through its environment in launch().
        return post(QStringLiteral("admin_create_user.php"),
                    {{"username", username}, {"email", email}, {"secret", m_adminKey}})
                .value("ok")
                .toBool();
    }

    // A bearer token for an account without two-factor sign-in (empty on failure).
    QString login(const QString &username, const QString &password)
    {
        const QJsonObject r =
                post(QStringLiteral("login.php"),
                     {{"username", username}, {"password", password}, {"remember", false}});
        return r.value("ok").toBool() ? r.value("token").toString() : QString();
    }

    // Makes two existing accounts friends (A asks, B asks back: accepted at once).
    bool makeFriends(const QString &userA, const QString &passA, const QString &userB,
                     const QString &passB)
    {
        const QString a = login(userA, passA), b = login(userB, passB);
        if (a.isEmpty() || b.isEmpty())
            return false;
        if (!post(QStringLiteral("friends_request.php"), {{"username", userB}}, a)
                     .value("ok")
                     .toBool())
            return false;
        // B's request must meet A's pending one: any status other than "auto_accepted", even with
        // ok set, counts as failure.
        const QJsonObject back =
                post(QStringLiteral("friends_request.php"), {{"username", userA}}, b);
        return back.value("ok").toBool()
               && back.value("status").toString() == QLatin1String("auto_accepted");
    }

private:
    // Starts the process and returns true only once it has announced its address. On failure
    // m_process is empty again, while m_baseUrl and m_port keep their earlier values.
    bool launch(int port)
    {
        const QString bin = qEnvironmentVariable("KAVLO_SERVER_BIN");
        if (bin.isEmpty())
            return false;
        m_process.reset(new QProcess());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAVLO_ADMIN_KEY"), m_adminKey);
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // Standard error goes to a file, which leaves standard output to be searched for the
        // listening line. Append mode keeps the messages from before a restart.
        m_process->setStandardErrorFile(QDir(m_dir->path()).filePath(QStringLiteral("stderr.log")),
                                        QIODevice::Append);
        QStringList args{QStringLiteral("--data"), m_dir->path(), QStringLiteral("--port"),
                         QString::number(port), QStringLiteral("--test-control")};
        args += m_extraArgs;
        m_process->start(bin, args);
        if (!m_process->waitForStarted(5000)) {
            m_process.reset();
            return false;
        }
        static const QRegularExpression re(QStringLiteral(
                "kavlo-server listening on ((https?)://127\\.0\\.0\\.1:(\\d+)/api/)"));
        // Output can arrive in pieces, so it is collected and the whole is matched each time. As
        // the pattern ends in "/api/", a half-received port number cannot match.
        QByteArray seen;
        QElapsedTimer timer;
        timer.start();
        // Waits in steps of at most 100 ms, for about 10 seconds in all, and gives up early if the
        // process exits.
        while (timer.elapsed() < 10000 && m_process->state() == QProcess::Running) {
            m_process->waitForReadyRead(100);
            seen += m_process->readAllStandardOutput();
            const auto m = re.match(QString::fromUtf8(seen));
            if (m.hasMatch()) {
                m_baseUrl = m.captured(1);
                m_port = m.captured(3).toInt();
                // Keep draining standard output so the service never blocks on it.
                QProcess *p = m_process.data();
                // With the process as context object, the connection ends when the process object
                // is deleted. The slot runs whenever an event loop does, including the one in
                // request().
                QObject::connect(p, &QProcess::readyReadStandardOutput, p,
                                 [p] { p->readAllStandardOutput(); });
                return true;
            }
        }
        m_process->kill();
        m_process->waitForFinished(2000);
        m_process.reset();
        return false;
    }

    // Reads the file anew on each call, so lines added since the last call are seen. A file that
    // cannot be opened counts as no mail.
    QStringList mailLines() const
    {
        QFile f(QDir(dataDir()).filePath(QStringLiteral("mail.log")));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QJsonObject control(const QByteArray &method, const QString &action, const QJsonObject &body)
    {
        QString base = m_baseUrl;
        base.chop(int(QStringLiteral("api/").size()));
        return request(method, base + QStringLiteral("_test/") + action,
                       method == "GET" ? QByteArray()
                                       : QJsonDocument(body).toJson(QJsonDocument::Compact),
                       {});
    }

    // Every HTTP call ends up here. Any method other than "GET" is sent as a POST.
    QJsonObject request(const QByteArray &method, const QString &url, const QByteArray &body,
                        const QString &token)
    {
        QNetworkRequest req{QUrl(url)};
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // A stalled transfer is aborted after 15 seconds, which also emits finished() and so ends
        // the loop below.
        req.setTransferTimeout(15000);
        QNetworkReply *reply = method == "GET" ? m_nam.get(req) : m_nam.post(req, body);
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [reply] { reply->ignoreSslErrors(); });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // finished() is not emitted twice, so entering the loop for a reply that is already done
        // would never return. While the loop runs, other events of this thread are handled too, so
        // client objects in the test carry on.
        if (!reply->isFinished())
            loop.exec();
        // Without an HTTP response the attribute is an invalid QVariant, which converts to 0.
        m_lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_lastBody = reply->readAll();
        reply->deleteLater();
        // Invalid JSON or a top-level array gives an empty object; the raw bytes remain available
        // through lastBody().
        return QJsonDocument::fromJson(m_lastBody).object();
    }

    // Declared before m_process and so destroyed after it: the folder is removed only when the
    // process object is gone.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<QProcess> m_process;
    QNetworkAccessManager m_nam;
    // Kept from start() so that restart() launches with the same arguments.
    QStringList m_extraArgs;
    QString m_adminKey;
    QString m_baseUrl;
    int m_port = 0;
    int m_lastStatus = 0;
    QByteArray m_lastBody;
};
