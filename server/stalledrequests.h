// Closes connections whose request stopped arriving half-way.
//
// Qt HttpServer keeps a connection open for as long as a request on it is
// incomplete (say, fewer body bytes than its Content-Length). This guard
// looks at the connections of every listening socket of the server once a
// second and aborts each one that is in the middle of a request and has
// received nothing for the time-out. Idle keep-alive connections, and
// requests that are complete and waiting for their answer, are left alone.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

class QAbstractHttpServer;
class QTcpSocket;

class StalledRequestGuard : public QObject
{
    Q_OBJECT
public:
    StalledRequestGuard(QAbstractHttpServer *server, int timeoutMs, QObject *parent = nullptr);

private:
    void sweep();

    QAbstractHttpServer *m_server;
    int m_timeoutMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QHash<QTcpSocket *, qint64> m_lastDataMs; // by connection: when bytes last came
};
