/*
 * Answers the HTTP requests of the local chat service and, when test control is on, misbehaves on
 * demand. Each request enters at handleRequest, which turns away non-local peers and then chooses
 * by path: API scripts go through runScript to Api, avatars go to Api directly, and control
 * actions go to control. Those actions fill m_faults, which later API requests consult, and read
 * or empty m_requests, which record fills. Answers leave through sendRaw as complete HTTP/1.1
 * messages, except where a fault aborts the socket or leaves it unanswered.
 */
#include "httpfront.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <cstdio>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Base64 turns 3 bytes into 4, so 40 MB become about 53.3 MB, below the 67.1 MB allowed here.
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024; // a 40 MB video as base64, with room
constexpr int kRequestLogSize = 500;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // A fault can ask for a status not listed here; 418 gives "HTTP/1.1 418 Status", which is
    // still a well-formed status line.
    default:
        return "Status";
    }
}

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

ApiReply jsonError(int status, const QString &message) { return apiFail(status, message); }
} // namespace

HttpFront::HttpFront(Api *api, const ServerOptions &options, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_api(api)
    , m_options(options)
{ }

void HttpFront::sendRaw(QTcpSocket *socket, bool close, int status, const QByteArray &contentType,
                        const QByteArray &body)
{
    QByteArray out;
    out.reserve(body.size() + 200);
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // Counted in bytes of the encoded body; on a connection that stays open this is the only mark
    // of where the answer ends.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += body;
    socket->write(out);
    // disconnectFromHost waits until pending bytes are written, so the answer queued above still
    // goes out; abort would discard it.
    if (close)
        socket->disconnectFromHost();
}

void HttpFront::send(QTcpSocket *socket, const QHttpServerRequest &request, const ApiReply &reply)
{
    // A missing header gives an empty value, so the connection stays open unless the client asks
    // to close it.
    const bool close = request.value("Connection").toLower() == "close";
    sendRaw(socket, close, reply.status,
            reply.contentType.isEmpty() ? QByteArray("application/json") : reply.contentType,
            replyBody(reply));
}

void HttpFront::record(const QString &script, const QHttpServerRequest &request)
{
    QJsonObject headers;
    // A header sent twice keeps only its last value, because insert replaces.
    for (const auto &h : request.headers())
        headers.insert(QString::fromLatin1(h.first).toLower(), QString::fromUtf8(h.second));
    m_requests.append(QJsonObject{{"method", QString::fromLatin1(methodName(request.method()))},
                                  {"script", script},
                                  {"query", request.url().query(QUrl::FullyEncoded)},
                                  {"headers", headers},
                                  {"body", QString::fromUtf8(request.body().left(1024 * 1024))}});
    // The oldest entries go first: after request 501 the log holds requests 2 to 501. Together
    // with the 1 MiB cut of each body this bounds the memory the log can take.
    while (m_requests.size() > kRequestLogSize)
        m_requests.removeFirst();
}

ApiReply HttpFront::runScript(const QString &script, const QHttpServerRequest &request)
{
    // A body of exactly 64 MiB still passes; one byte more gets a 413 and never reaches Api.
    if (request.body().size() > kMaxBodyBytes)
        return jsonError(413, QStringLiteral("The request is too large."));
    return m_api->handle(script, methodName(request.method()), request.query(), request.body(),
                         request.value("Authorization"));
}

// Returns true on every path, since each one answers, aborts or deliberately holds the request.
// For an API request the order matters: due re-sends first, then the log, then the faults, so a
// swallowed re-send is neither logged nor counted against a fault.
bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (!request.remoteAddress().isLoopback()) {
        send(socket, request,
             jsonError(403, QStringLiteral("This service answers only on this computer.")));
        return true;
    }
    if (path.startsWith(QLatin1String("/api/"))) {
        const QString script = path.mid(5);
        // Requests alike in script, query, Authorization and body share one fingerprint; the
        // method is not part of it.
        const QByteArray fingerprint = script.toUtf8() + '?'
                                       + request.url().query(QUrl::FullyEncoded).toUtf8() + '\n'
                                       + request.value("Authorization") + '\n' + request.body();
        // Qt's network access sends a request once more when the connection
        // closes before any byte of the answer. A dropped request's re-send is
        // dropped too, however late it comes, until the faults are cleared, so
        // "no reply" holds whatever the load.
        if (auto pending = m_awaitingResend.find(fingerprint); pending != m_awaitingResend.end()) {
            if (--pending.value() <= 0)
                m_awaitingResend.erase(pending);
            socket->abort();
            return true;
        }
        if (m_options.testControl)
            record(script, request);
        auto fault = m_faults.find(script);
        if (fault != m_faults.end()) {
            // Copied because the erase below may remove the entry. With a count of 2, remaining
            // goes 2, 1, 0: the second request removes the fault but still suffers it. A value of
            // -1 is never counted down.
            const Fault f = *fault;
            if (fault->remaining > 0 && --fault->remaining == 0)
                m_faults.erase(fault);
            if (f.mode == QLatin1String("silence"))
                return true; // accepted, never answered
            if (f.mode == QLatin1String("drop")) {
                // With a count of 1, the first request leaves 1 here, its re-send takes that to 0
                // and is dropped as well, and a third identical request is served.
                ++m_awaitingResend[fingerprint];
                socket->abort();
                return true;
            }
            if (f.mode == QLatin1String("lose-reply")) {
                // The request is carried out, but its answer never arrives:
                // the client's automatic re-send then reaches the service.
                runScript(script, request);
                socket->abort();
                return true;
            }
            if (f.mode == QLatin1String("html") || f.mode == QLatin1String("status")) {
                const int status = f.mode == QLatin1String("html") ? 200 : f.status;
                sendRaw(socket, false, status, "text/html; charset=utf-8",
                        "<!DOCTYPE html><html><head><title>Kavlo</title></head><body><h1>"
                                + QByteArray::number(status) + ' ' + reasonPhrase(status)
                                + "</h1></body></html>\n");
                return true;
            }
            if (f.mode == QLatin1String("delay")) {
                // The script runs at once and only its answer waits. Everything the answer needs
                // is copied out now, because request is a reference and the timer fires after this
                // function has returned.
                const ApiReply reply = runScript(script, request);
                const bool close = request.value("Connection").toLower() == "close";
                const QByteArray body = replyBody(reply);
                const QByteArray type = reply.contentType.isEmpty() ? QByteArray("application/json")
                                                                    : reply.contentType;
                // The client may leave during the delay: guard becomes null when the socket is
                // deleted, and the state check covers one that is closed but not yet deleted.
                QPointer<QTcpSocket> guard(socket);
                const int status = reply.status;
                QTimer::singleShot(f.ms, this, [guard, close, status, type, body] {
                    if (guard && guard->state() == QAbstractSocket::ConnectedState)
                        sendRaw(guard, close, status, type, body);
                });
                return true;
            }
        }
        // Read once, by the first request that gets here. The figure printed is in milliseconds
        // and includes handing the answer to the socket.
        static const bool timing = qEnvironmentVariableIsSet("KAVLO_SERVER_TIMING");
        QElapsedTimer clock;
        clock.start();
        send(socket, request, runScript(script, request));
        if (timing)
            std::fprintf(stderr, "timing %s %.3f\n", qPrintable(script),
                         clock.nsecsElapsed() / 1e6);
        return true;
    }
    if (path.startsWith(QLatin1String("/avatars/"))
        && request.method() == QHttpServerRequest::Method::Get) {
        // mid(9) cuts off the prefix, so "/avatars/a.png" asks for "a.png". Other methods on such
        // a path fall through to the 404.
        send(socket, request, m_api->avatar(path.mid(9)));
        return true;
    }
    if (m_options.testControl && path.startsWith(QLatin1String("/_test/"))) {
        send(socket, request, control(path.mid(7), request));
        return true;
    }
    send(socket, request, jsonError(404, QStringLiteral("Not found.")));
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    send(socket, request, jsonError(404, QStringLiteral("Not found.")));
}

ApiReply HttpFront::control(const QString &action, const QHttpServerRequest &request)
{
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    // The one action that only reads is tested before the POST check; a POST to it ends in the 404
    // at the bottom.
    if (action == QLatin1String("requests") && !post) {
        QJsonArray list;
        for (const QJsonObject &o : m_requests)
            list.append(o);
        return apiOk({{"requests", list}});
    }
    if (!post)
        return jsonError(405, QStringLiteral("Use POST."));
    // A body that is not a JSON object gives an empty one, so "fault" then answers 400 for the
    // missing script.
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    if (action == QLatin1String("clear-requests")) {
        m_requests.clear();
        return apiOk();
    }
    if (action == QLatin1String("clear-faults")) {
        m_faults.clear();
        // Due re-sends must go along with the faults; otherwise a later request with the same
        // fingerprint would still be aborted.
        m_awaitingResend.clear();
        return apiOk();
    }
    if (action == QLatin1String("fault")) {
        Fault f;
        const QString script = body.value("script").toString();
        f.mode = body.value("mode").toString();
        static const QStringList modes{"delay", "drop", "lose-reply", "html", "status", "silence"};
        if (script.isEmpty() || !modes.contains(f.mode))
            return jsonError(400, QStringLiteral("Give \"script\" and a \"mode\" of delay, drop, "
                                                 "lose-reply, html, status or silence."));
        f.ms = body.value("ms").toInt(1000);
        f.status = body.value("status").toInt(503);
        // A count below 1 or not a number becomes 1; without a count the fault stays until it is
        // cleared or replaced.
        f.remaining = body.contains("count") ? qMax(1, body.value("count").toInt(1)) : -1;
        // A script has one fault at a time: a new one replaces the old, its remaining count
        // included.
        m_faults.insert(script, f);
        return apiOk();
    }
    return jsonError(404, QStringLiteral("Unknown control action."));
}
