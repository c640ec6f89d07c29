#pragma once

// A tiny HTTP/1.1 server for the update tests: each path answers with a
// programmed reply, which may also be cut short or stall on purpose.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class HttpFixture : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Complete, // headers and the whole body, then close
        Truncated, // announces the whole body, sends half of it, then closes
        NoLength, // no Content-Length, the body in two parts; it ends when the connection closes
        StallBody, // headers and a few bytes, then nothing
        Silent, // accepts the request and never answers
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        Mode mode = Mode::Complete;
        QByteArray extraHeaders = {}; // whole header lines, each ending in CRLF
    };

    // With a TLS configuration the fixture speaks HTTPS.
    explicit HttpFixture(const QSslConfiguration &tls = {}, QObject *parent = nullptr)
        : QObject(parent)
        , secure(!tls.isNull())
    {
        if (secure) {
            auto *sslServer = new QSslServer(this);
            sslServer->setSslConfiguration(tls);
            server = sslServer;
        } else {
            server = new QTcpServer(this);
        }
        connect(server, &QTcpServer::pendingConnectionAvailable, this, &HttpFixture::accept);
    }

    bool listen() { return server->listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const
    {
        return QStringLiteral("%1://127.0.0.1:%2/")
                .arg(secure ? QStringLiteral("https") : QStringLiteral("http"))
                .arg(server->serverPort());
    }

    void route(const QByteArray &path, const Reply &reply) { routes.insert(path, reply); }
    void clearRoutes() { routes.clear(); }

    // Paths of every request received so far, in arrival order, and the
    // header lines of each (lower-cased).
    QList<QByteArray> requests;
    QList<QByteArray> requestHeads;

private:
    void accept()
    {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            auto *buffer = new QByteArray;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> requestLine =
                        buffer->left(buffer->indexOf("\r\n")).split(' ');
                requestHeads.append(buffer->left(end).toLower());
                buffer->clear();
                answer(socket, requestLine.value(1));
            });
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        requests.append(path);
        const auto found = routes.constFind(path);
        const Reply reply = found != routes.constEnd()
                                    ? *found
                                    : Reply{404, QByteArray("<html><body>Not Found</body></html>"),
                                            QByteArray("text/html"), Mode::Complete};
        if (reply.mode == Mode::Silent)
            return;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " "
                          + (reply.status == 200 ? "OK" : "Error") + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n" + reply.extraHeaders;
        if (reply.mode != Mode::NoLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);

        switch (reply.mode) {
        case Mode::Complete:
            socket->write(reply.body);
            socket->disconnectFromHost();
            break;
        case Mode::NoLength: // in two parts, 250 ms apart (Qt reports progress at most every 100
                             // ms)
            socket->write(reply.body.left(reply.body.size() / 2));
            socket->flush();
            QTimer::singleShot(250, socket, [socket, rest = reply.body.mid(reply.body.size() / 2)] {
                socket->write(rest);
                socket->disconnectFromHost();
            });
            break;
        case Mode::Truncated:
            socket->write(reply.body.left(reply.body.size() / 2));
            socket->disconnectFromHost();
            break;
        case Mode::StallBody:
            socket->write(reply.body.left(16));
            socket->flush();
            break;
        case Mode::Silent:
            break;
        }
    }

    bool secure = false;
    QTcpServer *server = nullptr;
    QHash<QByteArray, Reply> routes;
};

Q_DECLARE_METATYPE(HttpFixture::Reply)
Q_DECLARE_METATYPE(HttpFixture::Mode)
