#include "authclient.h"
#include "authclient_p.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <utility>

namespace {
constexpr int kSyncIntervalMs = 1500;
constexpr int kMessagesPollIntervalMs = 500;
constexpr int kGroupPollIntervalMs = 500;
constexpr int kTransferTimeoutMs = 15000;
constexpr qint64 kReplyReadBufferBytes = 1024 * 1024;
constexpr qint64 kMaxReplyReserveBytes = 256LL * 1024 * 1024;
// Request bodies from this size on (media messages) are freed on the worker.
constexpr qsizetype kBodyFreedOnWorkerBytes = 4 * 1024 * 1024;
} // namespace

AuthClient::AuthClient(QObject *parent)
    : QObject(parent)
    , baseUrl(QStringLiteral(KAVLO_API_BASE_URL))
    , m_myTheme(QStringLiteral("kavlo"))
    , m_myPresenceStatus(QStringLiteral("online"))
    , transferTimeoutMs(kTransferTimeoutMs)
{
    syncWorker.setMaxThreadCount(1);
    syncWorker.setObjectName(QStringLiteral("kavlo-sync"));
    workerPool.setMaxThreadCount(1);
    workerPool.setObjectName(QStringLiteral("kavlo-work"));
    cacheWrites = std::make_shared<CacheWrites>();
    syncTimer.setInterval(kSyncIntervalMs);
    connect(&syncTimer, &QTimer::timeout, this, &AuthClient::pollSync);
    messagePollTimer.setInterval(kMessagesPollIntervalMs);
    connect(&messagePollTimer, &QTimer::timeout, this, &AuthClient::pollMessages);
    groupPollTimer.setInterval(kGroupPollIntervalMs);
    connect(&groupPollTimer, &QTimer::timeout, this, &AuthClient::pollGroupMessages);

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &AuthClient::onApplicationStateChanged);
    }

    const QString theme = QSettings().value(QStringLiteral("appearance/theme")).toString();
    if (!theme.isEmpty())
        m_myTheme = theme;
}

AuthClient::~AuthClient()
{
    // Background work holds copies only, but posts its result to this
    // object: it must have finished before the object goes.
    workerPool.waitForDone();
    // Results and reply slices still queued go now, while the members they
    // hold on to (staged files, read-mark batches) are still alive.
    tearingDown = true;
    QCoreApplication::removePostedEvents(this);
    // Replies still outstanding are never handed to their callbacks: the
    // members those callbacks would touch are being destroyed.
    const auto replies = networkManager.findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->disconnect(this);
    // A sync reply still being worked out is awaited; what it posts back is
    // dropped with this object.
    syncWorker.clear();
    syncWorker.waitForDone();
}

void AuthClient::loadSounds()
{
    if (sounds[0])
        return;
    static const struct
    {
        const char *file;
        float volume;
    } kSounds[] = {{"message.wav", 0.7f},
                   {"sent.wav", 0.5f},
                   {"friend_request.wav", 0.7f},
                   {"friend_added.wav", 0.7f}};
    for (size_t i = 0; i < sounds.size(); ++i) {
        auto effect = std::make_unique<QSoundEffect>();
        effect->setSource(
                QUrl(QStringLiteral("qrc:/qt/qml/Kavlo/assets/") + QLatin1String(kSounds[i].file)));
        effect->setVolume(kSounds[i].volume);
        sounds[i] = std::move(effect);
    }
}

QVariantList AuthClient::friends() const { return m_friends; }
QVariantList AuthClient::pendingRequests() const { return m_pendingRequests; }
QVariantList AuthClient::outgoingRequests() const { return m_outgoingRequests; }
QVariantList AuthClient::blockedUsers() const { return m_blockedUsers; }
QVariantList AuthClient::groupChats() const { return m_groupChats; }
QString AuthClient::myUsername() const { return m_myUsername; }
QString AuthClient::myDisplayName() const { return m_myDisplayName; }
QString AuthClient::myBio() const { return m_myBio; }
QString AuthClient::myAvatarUrl() const { return m_myAvatarUrl; }
QString AuthClient::displayNameChangeAvailableAt() const { return m_displayNameChangeAvailableAt; }
bool AuthClient::myTwoFactorEnabled() const { return m_myTwoFactorEnabled; }
QString AuthClient::myTheme() const { return m_myTheme; }
QString AuthClient::myPresenceStatus() const { return m_myPresenceStatus; }

void AuthClient::setBaseUrl(const QString &url) { baseUrl = url; }

void AuthClient::setTransferTimeoutForTesting(int ms) { transferTimeoutMs = ms; }

void AuthClient::apiCallForTesting(const QByteArray &method, const QString &path,
                                   const QJsonObject &body, bool auth, ApiCallback callback)
{
    apiCall(method, path, body, auth, std::move(callback));
}

void AuthClient::advanceSessionGeneration()
{
    ++sessionGeneration;
    // The replies that would clear these flags now belong to an earlier
    // session and are dropped, so the flags are cleared here instead.
    syncInFlight = false;
    themeSavesPosted = 0;
    themeSavesAnswered = 0;
    syncAgainAfterReply = false;
    messagePollInFlight = false;
    groupPollInFlight = false;
    // Sends still being sealed belong to the session that made them.
    outgoingSends.clear();
}

void AuthClient::apiCall(const QByteArray &method, const QString &path, const QJsonObject &body,
                         bool auth, ApiCallback callback)
{
    apiCallWithJsonText(method, path,
                        method == "GET" ? QByteArray()
                                        : QJsonDocument(body).toJson(QJsonDocument::Compact),
                        auth, std::move(callback));
}

void AuthClient::apiCallWithJsonText(const QByteArray &method, const QString &path,
                                     const QByteArray &jsonBody, bool auth, ApiCallback callback)
{
    apiCallForText(method, path, jsonBody, auth,
                   [callback = std::move(callback)](bool ok, int status, QByteArray text) {
                       const QJsonObject object = QJsonDocument::fromJson(text).object();
                       text = QByteArray();
                       if (callback)
                           callback(ok, status, object);
                   });
}

void AuthClient::apiCallForText(const QByteArray &method, const QString &path,
                                const QByteArray &jsonBody, bool auth, ApiTextCallback callback)
{
    QNetworkRequest request(QUrl(baseUrl + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (auth)
        request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + sessionToken.toUtf8());

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    request.setTransferTimeout(transferTimeoutMs);
    // Never carry the bearer token or a password to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = networkManager.get(request);
    else
        reply = networkManager.post(request, jsonBody);

    // The network stack keeps the request body in a buffer of the reply's,
    // and the last reference to a media message's body (tens of MB) gives
    // its memory back to the system where it is dropped: 13 ms for 56 MB, on
    // this thread when the reply goes. A reference kept here outlives the
    // reply's (its children go after its destroyed signal) and is dropped on
    // the worker.
    if (jsonBody.size() >= kBodyFreedOnWorkerBytes) {
        connect(reply, &QObject::destroyed, this, [this, body = jsonBody]() mutable {
            QTimer::singleShot(0, this, [this, body = std::move(body)]() mutable {
                workerPool.start([body = std::move(body)]() mutable { body = QByteArray(); });
            });
        });
    }

    // The body is collected here as it arrives and the reply buffers little
    // itself, so a reply carrying a large media message exists once as text
    // (then once parsed) instead of piling up in the network stack's buffers.
    auto collected = std::make_shared<QByteArray>();
    reply->setReadBufferSize(kReplyReadBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, [reply, collected]() {
        if (collected->isEmpty()) {
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > 0 && length <= kMaxReplyReserveBytes)
                collected->reserve(length);
        }
        collected->append(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, collected, gen = sessionGeneration, callback = std::move(callback)]() {
                reply->deleteLater();
                // A reply sent by an earlier session (before a logout, a resume or
                // another sign-in) is dropped: it must not act on the current one.
                if (!isCurrentSession(gen))
                    return;
                const int status =
                        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // An aborted or timed-out reply is closed and has nothing left to read.
                if (reply->isOpen())
                    collected->append(reply->readAll());
                if (callback)
                    callback(status > 0, status, std::exchange(*collected, QByteArray()));
            });
}

QString AuthClient::replyErrorOrUnreachable(bool ok, const QJsonObject &body,
                                            const QString &fixedText)
{
    if (!ok)
        return tr("Can't reach the Kavlo server.");
    return replyErrorText(body, fixedText);
}

void AuthClient::postAndSync(const QString &script, const QJsonObject &body,
                             const QString &failureText, std::function<void()> onSuccess)
{
    const quint64 generation = sessionGeneration;
    apiCall("POST", script, body, true,
            [this, generation, failureText,
             onSuccess = std::move(onSuccess)](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit chatError(replyErrorText(reply, failureText));
                    return;
                }
                // `onSuccess` may emit, and a slot may log out meanwhile.
                if (onSuccess)
                    onSuccess();
                if (isCurrentSession(generation))
                    pollSync();
            });
}
