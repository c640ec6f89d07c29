// Bytes on the wire per idle minute of a signed-in session: the client talks
// to the local chat service through a counting TCP relay; after sign-in it is
// left alone (no conversation open) and the traffic of the periodic sync is
// measured, headers included.
//
//   bench_idle_traffic [seconds]        (KAVLO_SERVER_BIN names the service)

#include "../tests/common/kavlotestserver.h"
#include "authclient.h"

#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Measures what an idle signed-in client exchanges with the local chat service. The service is
// started and filled with accounts directly, then the client signs in through the relay, which
// copies bytes both ways and adds them to two running totals. The totals are read before and after
// an idle wait, and the differences are scaled to one minute. The relay's sockets work on the main
// thread's event loop, so they forward data while a wait is running that loop.
class CountingRelay : public QObject
{
public:
    explicit CountingRelay(quint16 target)
        : m_target(target)
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued connections, so the queue is
            // drained.
            while (QTcpSocket *in = m_listener.nextPendingConnection()) {
                // The outgoing socket is a child of the incoming one, so deleting the incoming
                // socket frees the pair.
                auto *out = new QTcpSocket(in);
                // This returns before the connection stands; QTcpSocket buffers what is written
                // meanwhile, so early request bytes are not lost.
                out->connectToHost(QHostAddress::LocalHost, m_target);
                connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
                    const QByteArray data = in->readAll();
                    sent += data.size();
                    out->write(data);
                });
                connect(out, &QTcpSocket::readyRead, in, [this, in, out] {
                    const QByteArray data = out->readAll();
                    received += data.size();
                    in->write(data);
                });
                connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                // disconnectFromHost sends pending bytes before closing, so the end of a reply
                // still reaches the client; the resulting disconnected signal then deletes the
                // pair.
                connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
            }
        });
    }
    quint16 port() const { return m_listener.serverPort(); }
    qint64 sent = 0;
    qint64 received = 0;

private:
    QTcpServer m_listener;
    quint16 m_target;
};

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen in the QGuiApplication constructor, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QCoreApplication::setOrganizationName(QStringLiteral("KavloBench"));
    QCoreApplication::setApplicationName(QStringLiteral("KavloBench"));
    // "10" gives 10, while "1" and non-numeric text (atoi returns 0) give 3.
    const int seconds = argc > 1 ? qMax(3, atoi(argv[1])) : 30;
    if (qEnvironmentVariableIsEmpty("KAVLO_SERVER_BIN"))
        qputenv("KAVLO_SERVER_BIN", KAVLO_BENCH_SERVER_BIN);

    // An ordinary small account: three friends, one request, one group of four.
    KavloTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "could not start the local chat service\n");
        return 1;
    }
    const QString password = QStringLiteral("Secret-pass1");
    for (const char *name : {"alice", "bob", "cleo", "dan", "eve"})
        server.createAccount(QString::fromLatin1(name), password);
    for (const char *name : {"bob", "cleo", "dan"})
        server.makeFriends(QStringLiteral("alice"), password, QString::fromLatin1(name), password);
    server.post(QStringLiteral("friends_request.php"), {{"username", "alice"}},
                server.login(QStringLiteral("eve"), password));
    QJsonArray keys;
    for (const char *name : {"bob", "cleo", "dan", "alice"})
        keys.append(QJsonObject{{"username", name},
                                {"encryptedGroupKey", QString(64, QChar('A'))},
                                {"groupKeyNonce", QString(16, QChar('B'))}});
    const QString bobToken = server.login(QStringLiteral("bob"), password);
    for (const char *name : {"cleo", "dan"})
        server.makeFriends(QStringLiteral("bob"), password, QString::fromLatin1(name), password);
    server.post(QStringLiteral("groups_chat_create.php"), {{"name", "Weekend"}, {"keys", keys}},
                bobToken);

    CountingRelay relay(quint16(server.port()));
    AuthClient client;
    client.soundObserver = [](const QUrl &) {};
    // Only the client goes through the relay; the setup requests above went straight to the
    // service and are not in the totals.
    client.setBaseUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(relay.port()));
    client.login(QStringLiteral("alice"), password, false);
    if (!QTest::qWaitFor([&] { return client.sessionReady() && !client.friends().isEmpty(); },
                         15000)) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    // Gives requests left over from sign-in time to finish before the totals are read.
    QTest::qWait(500);

    server.clearRequests();
    // The totals include the sign-in traffic, so only differences from here on count.
    const qint64 sent0 = relay.sent, received0 = relay.received;
    QTest::qWait(seconds * 1000);
    const qint64 sent = relay.sent - sent0, received = relay.received - received0;
    const QJsonArray log = server.requests();
    int syncs = 0;
    for (const QJsonValue &v : log)
        if (v.toObject().value("script").toString() == QLatin1String("sync.php"))
            ++syncs;

    // For 30 seconds the factor is 2, so 15 syncs are reported as 30 per minute.
    const double perMinute = 60.0 / seconds;
    std::printf("idle session: 3 friends, 1 request, 1 group of 4; %d s measured\n", seconds);
    std::printf("  requests: %lld in all, %d of them sync.php\n",
                static_cast<long long>(log.size()), syncs);
    // All bytes of the window are divided by the sync count, so other requests weigh in too; with
    // no sync, zero is printed instead of dividing by zero.
    std::printf("  per sync: %.0f bytes sent, %.0f bytes received\n",
                syncs ? double(sent) / syncs : 0.0, syncs ? double(received) / syncs : 0.0);
    std::printf("  per idle minute: %.1f kB sent, %.1f kB received (%.0f syncs)\n",
                sent * perMinute / 1000.0, received * perMinute / 1000.0, syncs * perMinute);
    return 0;
}
