#include "stalledrequests.h"

#include <QAbstractHttpServer>
#include <QTcpServer>
#include <QTcpSocket>

StalledRequestGuard::StalledRequestGuard(QAbstractHttpServer *server, int timeoutMs,
                                         QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_timeoutMs(timeoutMs)
{
    m_clock.start();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &StalledRequestGuard::sweep);
    m_timer.start();
}

void StalledRequestGuard::sweep()
{
    const qint64 now = m_clock.elapsed();
    const QList<QTcpServer *> servers = m_server->servers();
    for (QTcpServer *server : servers) {
        // The listening socket owns the connections it accepted.
        const QList<QTcpSocket *> sockets =
                server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket *socket : sockets) {
            const auto known = m_lastDataMs.constFind(socket);
            if (known == m_lastDataMs.constEnd()) {
                m_lastDataMs.insert(socket, now);
                connect(socket, &QIODevice::readyRead, this,
                        [this, socket] { m_lastDataMs.insert(socket, m_clock.elapsed()); });
                connect(socket, &QObject::destroyed, this,
                        [this, socket] { m_lastDataMs.remove(socket); });
                continue;
            }
            // Qt HttpServer reads a request inside a read transaction that it
            // commits once the request is complete: a started transaction is
            // a request still coming in.
            if (socket->isTransactionStarted() && socket->state() == QAbstractSocket::ConnectedState
                && now - *known >= m_timeoutMs)
                socket->abort();
        }
    }
}
