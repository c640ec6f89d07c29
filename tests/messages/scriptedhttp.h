// A small HTTP/1.1 responder on 127.0.0.1 that answers each script with the
// next reply queued for it (a default reply once its queue is empty) and
// keeps every request it received, for tests that need exact replies.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// Serves one request per connection from the event loop. Bytes gather in a buffer per socket until
// the head and the announced body are complete; the request is then recorded, a reply chosen by
// the last segment of its path, and the connection closed. A reply must therefore be queued before
// its request has fully arrived.
class ScriptedHttp : public QObject
{
public:
    struct Request
    {
        QString script; // "messages_get.php"
        QUrl url; // path and query as sent
        QJsonObject body; // JSON body of a POST
    };

    explicit ScriptedHttp(QObject *parent = nullptr)
        : QObject(parent)
    {
        // Port 0 lets the system pick a free port, which baseUrl() then reads back, so tests
        // running side by side don't collide.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/api/").arg(server.serverPort());
    }

    // Queues the next reply of `script` (a JSON text, HTTP 200).
    void queue(const QString &script, const QByteArray &json) { queued[script] << json; }
    void queue(const QString &script, const QJsonObject &json)
    {
        queue(script, QJsonDocument(json).toJson(QJsonDocument::Compact));
    }
    // The reply of `script` once its queue is empty (unset: 404 with "{}").
    void answerByDefault(const QString &script, const QJsonObject &json)
    {
        defaults[script] = QJsonDocument(json).toJson(QJsonDocument::Compact);
    }

    QList<Request> requestsTo(const QString &script) const
    {
        QList<Request> out;
        for (const Request &r : requests)
            if (r.script == script)
                out << r;
        return out;
    }
    int queuedFor(const QString &script) const { return int(queued.value(script).size()); }

    QList<Request> requests;

private:
    void onData(QTcpSocket *socket)
    {
        // A request may arrive in pieces: the early returns below leave the partial bytes here for
        // the next readyRead.
        QByteArray &buf = pending[socket];
        buf += socket->readAll();
        const int headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buf.left(headEnd).split('\n');
        qsizetype length = 0;
        // Header names are matched in any case; 15 is the length of "content-length:". Without
        // that header the length stays 0 and the request ends at the blank line.
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank-line separator: with headEnd 100 and a length of 20, 124 bytes are
        // needed.
        if (buf.size() < headEnd + 4 + length)
            return;
        Request request;
        // "GET /api/messages_get.php?id=5 HTTP/1.1" gives the path and query as its second part,
        // and "messages_get.php" as the script.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.url = QUrl(QString::fromLatin1(first.value(1)));
        request.script = request.url.path().section(QLatin1Char('/'), -1);
        request.body = QJsonDocument::fromJson(buf.mid(headEnd + 4, length)).object();
        // Ends the life of what buf refers to, so the body has to be parsed before this.
        pending.remove(socket);
        requests << request;

        int status = 200;
        QByteArray body;
        QList<QByteArray> &q = queued[request.script];
        if (!q.isEmpty()) {
            body = q.takeFirst();
        } else if (defaults.contains(request.script)) {
            body = defaults.value(request.script);
        } else {
            status = 404;
            body = "{}";
        }
        socket->write("HTTP/1.1 " + QByteArray::number(status)
                      + " Scripted\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the written reply has been sent; the disconnected signal then deletes
        // the socket.
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QString, QList<QByteArray>> queued;
    QHash<QString, QByteArray> defaults;
    QHash<QTcpSocket *, QByteArray> pending;
};
