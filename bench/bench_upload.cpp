// One video upload through the local chat service, end to end, against a
// plain HTTP upload of a body of the same size to a trivial receiver in the
// same run:
//   Kavlo:  sendVideoMessage (read, seal, encode, post) until
//           ownMessageIdAssigned (the service has checked and stored it);
//   plain:  QNetworkAccessManager::post of a ready JSON body of the same
//           size to a receiver that reads the body and answers {"ok":true}.
//
//   bench_upload [runs]        (KAVLO_SERVER_BIN names another service binary)
//
// Waits run a real event loop: QTest::qWaitFor sleeps 10 ms between rounds,
// and Qt's network access feeds an upload from the thread that posted it,
// one piece per round, which turns a 40 MiB upload into half a minute.

#include "../tests/common/clienthelpers.h"
#include "authclient.h"
#include "crypto.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchkit.h"

using benchkit::median;

namespace {

// Reads one request (head and Content-Length bytes of body) at a time and
// answers it; runs in a thread of its own, as a separate service would.
class Receiver : public QThread
{
public:
    quint16 port = 0;
    QSemaphore ready;

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // The head is kept until it is complete; body bytes are only counted.
                auto head = std::make_shared<QByteArray>();
                auto bodyLeft = std::make_shared<qint64>(-1);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, bodyLeft] {
                    QByteArray data = socket->readAll();
                    while (!data.isEmpty()) {
                        if (*bodyLeft < 0) {
                            head->append(data);
                            data.clear();
                            const qsizetype headEnd = head->indexOf("\r\n\r\n");
                            if (headEnd < 0)
                                return;
                            *bodyLeft = 0;
                            for (const QByteArray &line : head->left(headEnd).split('\n'))
                                if (line.toLower().startsWith("content-length:"))
                                    *bodyLeft = line.mid(15).trimmed().toLongLong();
                            data = head->mid(headEnd + 4);
                            head->clear();
                        }
                        const qint64 taken = qMin<qint64>(*bodyLeft, data.size());
                        *bodyLeft -= taken;
                        data.remove(0, taken);
                        if (*bodyLeft == 0) {
                            *bodyLeft = -1;
                            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                          "Content-Length: 11\r\n\r\n{\"ok\":true}");
                        }
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        ready.release();
        exec();
    }
};

// Runs the event loop until `done` or 120 s; false on time-out.
template<typename Sender, typename Signal>
bool waitFor(const Sender *sender, Signal signal, const std::function<bool()> &done)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// A send body of the client's shape for `bytes` of sealed payload.
QByteArray plainBody(qint64 bytes)
{
    const QByteArray payload = KavloCrypto::randomBytes(int(bytes) + 16);
    return "{\"clientNonce\":\"" + AuthClient::generateNonce().toLatin1()
           + "\",\"durationMs\":1000,\"mimeType\":\"video/mp4\",\"nonce\":\""
           + KavloCrypto::randomBytes(12).toBase64()
           + "\",\"toUserId\":2,\"type\":\"video\",\"ciphertext\":\"" + payload.toBase64() + "\"}";
}

} // namespace

int main(int argc, char **argv)
{
    KavloClient::isolateUserFolders();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KAVLO_SERVER_BIN"))
        qputenv("KAVLO_SERVER_BIN", KAVLO_BENCH_SERVER_BIN);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    KavloTestServer server;
    const QString password = QStringLiteral("Bench-pass1");
    if (!server.start() || !server.createAccount(QStringLiteral("up_a"), password)
        || !server.createAccount(QStringLiteral("up_b"), password)
        || !server.makeFriends(QStringLiteral("up_a"), password, QStringLiteral("up_b"),
                               password)) {
        std::fprintf(stderr, "could not start the local chat service or set up accounts\n");
        return 1;
    }
    auto a = KavloClient::signIn(server, QStringLiteral("up_a"), password);
    auto b = KavloClient::signIn(server, QStringLiteral("up_b"), password);
    if (!a || !b || !KavloClient::syncNow(*a)) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    a->soundObserver = [](const QUrl &) {};

    Receiver receiver;
    receiver.start();
    receiver.ready.acquire();
    QNetworkAccessManager plain;
    const QUrl plainUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(receiver.port));

    QTemporaryDir dir;
    std::printf("upload of one video, medians of %d runs (loopback)\n", runs);
    std::printf("%8s %14s %14s %8s\n", "size", "Kavlo (ms)", "plain (ms)", "ratio");
    int rc = 0;
    for (const int mib : {1, 10, 40}) {
        const qint64 size = qint64(mib) * 1024 * 1024;
        const QString path = dir.filePath(QStringLiteral("video%1.mp4").arg(mib));
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            for (int i = 0; i < mib; ++i)
                f.write(KavloCrypto::randomBytes(1024 * 1024));
        }
        std::vector<double> kavlo, baseline;
        for (int run = 0; run < runs; ++run) {
            QSignalSpy ids(a.get(), &AuthClient::ownMessageIdAssigned);
            QSignalSpy errors(a.get(), &AuthClient::chatError);
            QElapsedTimer t;
            t.start();
            a->sendVideoMessage(QStringLiteral("up_b"), QUrl::fromLocalFile(path), 1000);
            const auto sent = [&] { return !ids.isEmpty() || !errors.isEmpty(); };
            if (!waitFor(a.get(), &AuthClient::ownMessageIdAssigned, sent) || ids.isEmpty()) {
                std::fprintf(stderr, "%d MiB: the send failed\n", mib);
                rc = 1;
                break;
            }
            kavlo.push_back(t.nsecsElapsed() / 1e6);

            const QByteArray body = plainBody(size);
            QNetworkRequest request(plainUrl);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/json"));
            t.restart();
            QNetworkReply *reply = plain.post(request, body);
            if (!waitFor(reply, &QNetworkReply::finished, [reply] { return reply->isFinished(); })
                || reply->error() != QNetworkReply::NoError) {
                std::fprintf(stderr, "%d MiB: the plain upload failed\n", mib);
                rc = 1;
                break;
            }
            baseline.push_back(t.nsecsElapsed() / 1e6);
            reply->deleteLater();
        }
        const double k = median(kavlo), p = median(baseline);
        std::printf("%5d MiB %14.0f %14.0f %7.1fx\n", mib, k, p, p > 0 ? k / p : 0.0);
    }
    receiver.quit();
    receiver.wait();
    return rc;
}
