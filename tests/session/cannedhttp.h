// A tiny HTTP/1.1 responder on 127.0.0.1 for transport tests: answers every
// request with one canned reply and keeps the raw requests it received.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class CannedHttp : public QObject
{
public:
    explicit CannedHttp(QObject *parent = nullptr)
        : QObject(parent)
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/api/").arg(server.serverPort());
    }

    // The reply to every request from now on.
    void answer(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
    {
        reply = "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\n" + extraHeaders
                + "Content-Length: " + QByteArray::number(body.size())
                + "\r\nConnection: close\r\n\r\n" + body;
    }
    void answerJson(int status, const QByteArray &json)
    {
        answer(status, json, "Content-Type: application/json\r\n");
    }
    // A reply for the next request only; later ones get the answer() reply.
    void answerOnceWithRedirect(const QByteArray &location)
    {
        once << ("HTTP/1.1 302 Found\r\nLocation: " + location
                 + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    QList<QByteArray> requests; // each: head and body as received
    int connections = 0;

private:
    void onData(QTcpSocket *socket)
    {
        QByteArray &buf = pending[socket];
        buf += socket->readAll();
        const int headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : buf.left(headEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buf.size() < headEnd + 4 + length)
            return;
        requests << buf;
        pending.remove(socket);
        socket->write(once.isEmpty() ? reply : once.takeFirst());
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    QList<QByteArray> once;
    QHash<QTcpSocket *, QByteArray> pending;
};
