// Load benchmark of the local chat service on loopback.
//
//   bench_server_load [--clients N] [--seconds S]      (defaults: 50 clients, 60 s)
//
// Starts $KAVLO_SERVER_BIN (or <build>/bin/kavlo-server next to this program)
// with a fresh data folder, creates N accounts in friend pairs with a stored
// conversation and a shared group, then lets N simulated clients poll as the
// client does: sync.php every 1500 ms and the open conversation every 500 ms
// (each poll with an in-flight guard), a message every 10 s and a typing
// heartbeat every 2 s. Prints reply-time percentiles and the service's CPU use.
#include "../tests/common/kavlotestserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {
const QString kPass = QStringLiteral("Bench-pass1");

// Yields base64 text of n copies of one byte, so b64(32, 'p') is 44 characters long. The benchmark
// fills its key, nonce and ciphertext fields with it, since nothing here decrypts them.
QString b64(int n, char c) { return QString::fromLatin1(QByteArray(n, c).toBase64()); }

// Gives the user plus system CPU time a process has used since it started, in seconds. One value
// means little by itself, so main() subtracts a reading taken before the run. It returns 0 when
// the stat file cannot be opened.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    // The process name stands in parentheses and may itself hold spaces or ')', so the split
    // starts after the last ')' and the space behind it. Index 0 is then field 3 of the line,
    // which puts field 14 at index 11.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line (12 and 13 after the name).
    return (fields.value(11).toDouble() + fields.value(12).toDouble())
           / double(sysconf(_SC_CLK_TCK));
}

struct Stats
{
    QList<double> ms;
    int failures = 0;
    void print(const char *name)
    {
        // Sorts in place, because the percentiles and the maximum below are read by position.
        std::sort(ms.begin(), ms.end());
        auto pct = [this](double p) {
            // Takes the sample at index p * size, rounded down. With 50 samples p90 is index 45
            // and p99 is int(49.5) = 49, the last one, so in a short run p99 simply equals the
            // maximum.
            return ms.isEmpty() ? 0.0 : ms.at(qMin(ms.size() - 1, int(p * ms.size())));
        };
        std::printf("%-22s %7lld requests  median %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  max %7.2f "
                    "ms  failures %d\n",
                    name, qlonglong(ms.size()), pct(0.5), pct(0.9), pct(0.99),
                    ms.isEmpty() ? 0.0 : ms.last(), failures);
    }
};

// One keep-alive HTTP/1.1 connection with a queue: a light stand-in for a
// client's network stack, so that the load generator itself stays cheap and
// the figures show the service rather than this process.
class Connection : public QObject
{
public:
    using Done = std::function<void(int status, const QByteArray &body)>;
    Connection(quint16 port, QObject *parent)
        : QObject(parent)
        , m_port(port)
    {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        // A connection closed while idle is harmless here: fail() returns at once when nothing is
        // in flight, and the next send() finds the socket unconnected and opens it again.
        QObject::connect(&m_socket, &QTcpSocket::disconnected, this, [this] { fail(); });
    }
    bool busy() const { return m_inFlight || !m_queue.isEmpty(); }
    // Queues the request and starts it at once if the connection is idle. Otherwise it goes out
    // after the earlier ones have been answered, as there is no pipelining. The body is appended
    // for any method, but only POST announces its length, so a GET must pass an empty body.
    void send(const QByteArray &method, const QString &path, const QByteArray &token,
              const QByteArray &body, Done done)
    {
        QByteArray req = method + " /api/" + path.toUtf8()
                         + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/json\r\nAuthorization: Bearer "
                         + token + "\r\n";
        if (method == "POST")
            req += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        req += "\r\n" + body;
        m_queue.append({req, std::move(done)});
        next();
    }

private:
    void next()
    {
        if (m_inFlight || m_queue.isEmpty())
            return;
        if (m_socket.state() == QAbstractSocket::UnconnectedState) {
            m_socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (!m_socket.waitForConnected(3000))
                return fail();
        }
        // The entry stays at the head of the queue while its request is in flight, because
        // onReadyRead() and fail() take the callback from there. The buffer can be emptied here
        // since the previous reply has been fully handled.
        m_inFlight = true;
        m_buffer.clear();
        m_socket.write(m_queue.first().first);
    }
    void onReadyRead()
    {
        // A reply may arrive in several pieces, so each call adds to the buffer and returns until
        // the header and the whole body are there.
        m_buffer += m_socket.readAll();
        const int headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Header names are case-insensitive, hence the lower-case copy for the search. The body is
        // cut from the untouched buffer further down.
        const QByteArray head = m_buffer.left(headerEnd).toLower();
        const int cl = head.indexOf("content-length:");
        // 15 is the length of "content-length:". If it is the last header, no line end follows it
        // in head, the computed length turns negative and mid() takes the rest. A reply without
        // the header counts as having an empty body.
        const int length =
                cl < 0 ? 0
                       : head.mid(cl + 15, head.indexOf("\r\n", cl) - cl - 15).trimmed().toInt();
        if (m_buffer.size() < headerEnd + 4 + length)
            return;
        // In "http/1.1 200 ok" the status code starts at offset 9.
        const int status = head.mid(9, 3).toInt();
        const QByteArray body = m_buffer.mid(headerEnd + 4, length);
        // The entry is removed and the flag cleared before the callback runs, so the callback may
        // call send() on this same connection. If it does, that request is started there and the
        // next() below finds it in flight and returns.
        auto done = std::move(m_queue.first().second);
        m_queue.removeFirst();
        m_inFlight = false;
        done(status, body);
        next();
    }
    void fail()
    {
        if (!m_inFlight)
            return;
        auto done = std::move(m_queue.first().second);
        m_queue.removeFirst();
        m_inFlight = false;
        // Status 0 stands for a lost connection. The callback still runs, so the caller can count
        // the failure and clear its busy flag.
        done(0, {});
        next();
    }

    QTcpSocket m_socket;
    quint16 m_port;
    bool m_inFlight = false;
    QByteArray m_buffer;
    QList<QPair<QByteArray, Done>> m_queue;
};

struct Client
{
    QString token;
    qint64 friendId = 0;
    // Highest message id seen so far in the open conversation. 0 means nothing has been fetched
    // yet and makes the next poll ask for a first page.
    qint64 lastId = 0;
    qint64 reactionsVersion = 0;
    // In-flight guards: a timer tick that finds its flag set is skipped, so a slow service gets
    // fewer polls rather than a growing queue of them.
    bool syncBusy = false;
    bool pollBusy = false;
    Connection *syncConnection = nullptr; // the client's polls run side by side
    Connection *otherConnection = nullptr;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int clients = 50, seconds = 60;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        // Clearing the lowest bit rounds down to an even number, which the pairing by i ^ 1 needs:
        // 51 becomes 50. The minimum of 2 also catches 1 and text that is not a number.
        if (args[i] == QLatin1String("--clients"))
            clients = qMax(2, args[i + 1].toInt() & ~1);
        if (args[i] == QLatin1String("--seconds"))
            seconds = qMax(1, args[i + 1].toInt());
    }
    // Must be set before server.start(), as a process already running would not see the change.
    qputenv("KAVLO_SERVER_TIMING", "1");
    if (qEnvironmentVariableIsEmpty("KAVLO_SERVER_BIN"))
        qputenv("KAVLO_SERVER_BIN",
                (app.applicationDirPath() + QStringLiteral("/../bin/kavlo-server")).toUtf8());

    KavloTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_server_load: kavlo-server did not start\n");
        return 1;
    }
    std::printf("setting up %d accounts...\n", clients);
    std::fflush(stdout);
    std::vector<Client> people(clients);
    QList<qint64> ids(clients);
    for (int i = 0; i < clients; ++i) {
        const QString name = QStringLiteral("user%1").arg(i);
        if (!server.createAccount(name, kPass)) {
            std::fprintf(stderr, "bench_server_load: cannot create %s\n", qPrintable(name));
            return 1;
        }
        people[i].token = server.login(name, kPass);
        ids[i] = server.get(QStringLiteral("session_resume.php"), people[i].token)
                         .value("user")
                         .toObject()
                         .value("id")
                         .toInteger();
        server.post(QStringLiteral("keys_register.php"),
                    {{"publicKey", b64(32, 'p')},
                     {"encryptedPrivateKey", b64(48, 'e')},
                     {"privateKeyNonce", b64(12, 'n')},
                     {"keySalt", b64(16, 's')},
                     {"keyKdfIterations", 200000}},
                    people[i].token);
    }
    // Friend pairs with 40 stored messages each; every client is also friends
    // with the next two pairs, and each block of five shares a group.
    for (int i = 0; i < clients; ++i) {
        // i ^ 1 pairs 0 with 1, 2 with 3 and so on. Client 0 gets 1, 2 and 4. With few clients the
        // remainder can lead back to i itself, which is skipped. Both sides send a request to each
        // other.
        for (int j : {i ^ 1, (i + 2) % clients, (i + 4) % clients}) {
            if (j == i)
                continue;
            server.post(QStringLiteral("friends_request.php"),
                        {{"username", QStringLiteral("user%1").arg(j)}}, people[i].token);
            server.post(QStringLiteral("friends_request.php"),
                        {{"username", QStringLiteral("user%1").arg(i)}}, people[j].token);
        }
        // Needs the ids of all accounts, which is why this is not done in the loop that creates
        // them.
        people[i].friendId = ids[i ^ 1];
    }
    // The two partners take turns: for even m client i writes to i + 1, for odd m it is the other
    // way round, so each stores 20 messages.
    for (int i = 0; i < clients; i += 2)
        for (int m = 0; m < 40; ++m)
            server.post(QStringLiteral("messages_send.php"),
                        {{"toUserId", ids[i + (m % 2 == 0 ? 1 : 0)]},
                         {"ciphertext", b64(60, 'c')},
                         {"nonce", b64(12, 'n')},
                         {"clientNonce", QStringLiteral("seed-%1").arg(m)}},
                        people[i + (m % 2)].token);
    // Each group holds its creator, the creator's partner and client i + 2: for i = 5 these are
    // users 5, 4 and 7. With only 2 clients no group is made.
    for (int i = 0; i + 2 < clients; i += 5) {
        QJsonArray keys{QJsonObject{{"username", QStringLiteral("user%1").arg(i)},
                                    {"encryptedGroupKey", b64(48, 'g')},
                                    {"groupKeyNonce", b64(12, 'g')}}};
        for (int j : {i ^ 1, (i + 2) % clients})
            keys.append(QJsonObject{{"username", QStringLiteral("user%1").arg(j)},
                                    {"encryptedGroupKey", b64(48, 'g')},
                                    {"groupKeyNonce", b64(12, 'g')}});
        server.post(QStringLiteral("groups_chat_create.php"),
                    {{"name", QStringLiteral("Group %1").arg(i)}, {"keys", keys}}, people[i].token);
    }

    Stats syncStats, pollStats, sendStats, typingStats;
    // Sends one timed request for a client and files the result under stats. The clock starts
    // before the request is queued, so the time includes any wait behind other requests on the
    // same connection. Failed requests are counted in failures and also keep their time in ms.
    auto issue = [&](Client &c, const QByteArray &method, const QString &path,
                     const QByteArray &body, Stats &stats,
                     std::function<void(const QJsonObject &)> done) {
        // Shared ownership keeps the timer alive until the reply and lets the callback be copied,
        // as std::function demands.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        Connection *conn = path == QLatin1String("sync.php") ? c.syncConnection : c.otherConnection;
        conn->send(method, path, c.token.toUtf8(), body,
                   [timer, &stats, done](int status, const QByteArray &reply) {
                       stats.ms.append(timer->nsecsElapsed() / 1e6);
                       const QJsonObject o = QJsonDocument::fromJson(reply).object();
                       if (status != 200 || !o.value("ok").toBool())
                           ++stats.failures;
                       if (done)
                           done(o);
                   });
    };

    std::printf("running %d clients for %d s...\n", clients, seconds);
    std::fflush(stdout);
    QList<QTimer *> timers;
    // Runs f every ms milliseconds, from a random starting point that spreads the clients out. The
    // first call comes after the random delay plus one full interval, so a 10 s timer first fires
    // after 10 to 20 s, and a run of 5 s sends no messages at all.
    auto every = [&](int ms, std::function<void()> f) {
        auto *t = new QTimer(&app);
        t->setInterval(ms);
        t->setTimerType(Qt::PreciseTimer); // coarse timers would be aligned into bursts
        QObject::connect(t, &QTimer::timeout, f);
        QTimer::singleShot(QRandomGenerator::global()->bounded(ms), t, [t] { t->start(); });
        timers.append(t);
    };
    for (int i = 0; i < clients; ++i) {
        // The callbacks below keep references to this element, so people must not be resized from
        // here on.
        Client &c = people[i];
        c.syncConnection = new Connection(quint16(server.port()), &app);
        c.otherConnection = new Connection(quint16(server.port()), &app);
        every(1500, [&] {
            if (c.syncBusy)
                return;
            c.syncBusy = true;
            issue(c, "GET", QStringLiteral("sync.php"), {}, syncStats,
                  [&c](const QJsonObject &) { c.syncBusy = false; });
        });
        every(500, [&] {
            if (c.pollBusy)
                return;
            c.pollBusy = true;
            const QString path =
                    c.lastId == 0
                            ? QStringLiteral(
                                      "messages_get.php?userId=%1&limit=50&reactionsVersion=%2")
                                      .arg(c.friendId)
                                      .arg(c.reactionsVersion)
                            : QStringLiteral(
                                      "messages_get.php?userId=%1&sinceId=%2&reactionsVersion=%3")
                                      .arg(c.friendId)
                                      .arg(c.lastId)
                                      .arg(c.reactionsVersion);
            // A reply without these fields, such as the empty one after a lost connection, leaves
            // lastId as it is and sets reactionsVersion back to 0. The busy flag is cleared in
            // either case, or polling would stop for good.
            issue(c, "GET", path, {}, pollStats, [&c](const QJsonObject &o) {
                c.pollBusy = false;
                for (const QJsonValue &m : o.value("messages").toArray())
                    c.lastId = qMax(c.lastId, m.toObject().value("id").toInteger());
                c.reactionsVersion = o.value("reactionsVersion").toInteger();
            });
        });
        every(10000, [&] {
            const QJsonObject body{
                    {"toUserId", c.friendId},
                    {"ciphertext", b64(60, 'c')},
                    {"nonce", b64(12, 'n')},
                    {"clientNonce", QString::number(QRandomGenerator::global()->generate64())}};
            issue(c, "POST", QStringLiteral("messages_send.php"),
                  QJsonDocument(body).toJson(QJsonDocument::Compact), sendStats, {});
        });
        every(2000, [&] {
            issue(c, "POST", QStringLiteral("typing_heartbeat.php"),
                  QJsonDocument(QJsonObject{{"toUserId", c.friendId}})
                          .toJson(QJsonDocument::Compact),
                  typingStats, {});
        });
    }

    // The CPU reading and the log size are taken after the setup, so that its requests count in
    // neither figure.
    const qint64 pid = server.processId();
    const qint64 logStart =
            QFileInfo(QDir(server.dataDir()).filePath(QStringLiteral("stderr.log"))).size();
    const double cpuStart = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, &app, [&] {
        for (QTimer *t : timers)
            t->stop();
        // Let outstanding replies arrive.
        QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    });
    app.exec();
    const double elapsed = wall.elapsed() / 1000.0;
    const double cpu = cpuSeconds(pid) - cpuStart;

    Stats all;
    for (Stats *s : {&syncStats, &pollStats, &sendStats, &typingStats}) {
        all.ms += s->ms;
        all.failures += s->failures;
    }
    syncStats.print("sync.php");
    pollStats.print("messages_get.php");
    sendStats.print("messages_send.php");
    typingStats.print("typing_heartbeat.php");
    all.print("all");
    // With KAVLO_SERVER_TIMING set, the service logs its own handling time of each request.
    QFile log(QDir(server.dataDir()).filePath(QStringLiteral("stderr.log")));
    // Skips the lines logged during setup. In a timing line the third word is the time that is
    // collected.
    if (log.open(QIODevice::ReadOnly) && log.seek(logStart)) {
        Stats inside;
        for (const QByteArray &line : log.readAll().split('\n'))
            if (line.startsWith("timing "))
                inside.ms.append(line.split(' ').value(2).toDouble());
        if (!inside.ms.isEmpty())
            inside.print("(inside the service)");
    }
    // Read while the service is still running, as server lives until main() returns. A file that
    // does not exist shows as 0 bytes.
    std::printf(
            "write-ahead log after the run: %lld bytes\n",
            qlonglong(QFileInfo(QDir(server.dataDir()).filePath(QStringLiteral("kavlo.sqlite-wal")))
                              .size()));
    // 6.1 s of CPU over 61.0 s gives 10.0%. A service busy on several threads can exceed 100%.
    std::printf("server CPU: %.2f s over %.1f s = %.1f%% of one core\n", cpu, elapsed,
                100.0 * cpu / elapsed);
    return 0;
}
