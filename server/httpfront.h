// The HTTP side of the local chat service: routes /api/<script> to Api,
// serves avatars, and (with --test-control) the /_test/ control endpoint
// that injects faults and records requests.
#pragma once

#include "api.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QJsonArray>
#include <QList>

class QTcpSocket;

class HttpFront : public QAbstractHttpServer
{
    Q_OBJECT
public:
    HttpFront(Api *api, const ServerOptions &options, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Fault
    {
        QString mode; // delay, drop, lose-reply, html, status, silence
        int ms = 0;
        int status = 503;
        int remaining = -1; // -1: until cleared
    };
    ApiReply runScript(const QString &script, const QHttpServerRequest &request);
    ApiReply control(const QString &action, const QHttpServerRequest &request);
    void record(const QString &script, const QHttpServerRequest &request);
    static void send(QTcpSocket *socket, const QHttpServerRequest &request, const ApiReply &reply);
    static void sendRaw(QTcpSocket *socket, bool close, int status, const QByteArray &contentType,
                        const QByteArray &body);

    Api *m_api;
    ServerOptions m_options;
    QHash<QString, Fault> m_faults;
    QList<QJsonObject> m_requests;
    // Fingerprints of dropped requests whose automatic re-send is still due,
    // with how many are due; "count" counts the requests a client makes.
    QHash<QByteArray, int> m_awaitingResend;
};
