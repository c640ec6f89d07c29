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
        QString mode; // delay, drop, html, status, silence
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
    // Qt's network access re-sends a request once when the connection closes
    // without an answer; that one re-send of a dropped request is dropped too,
    // so "count" counts the requests a client makes, not the attempts.
    QByteArray m_droppedRequest;
    QByteArray m_droppedAuthorization;
    qint64 m_droppedAtMs = 0;
};
