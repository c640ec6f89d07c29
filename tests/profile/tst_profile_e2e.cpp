/*
 * Runs the QML tests against a chat service on this machine and hands them C++ objects to work
 * with. ProfileE2eSetup starts the service and makes two befriended accounts, then puts a session
 * object, a ServiceAccess and a readiness flag into the QML engine's context. QML calls the
 * ServiceAccess to ask the service directly what it holds, past the session under test, and to
 * make files. The service has to be up before an engine is set up, because its base URL is read at
 * that point.
 */
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

#include "../common/clienthelpers.h"
#include "../common/kavlotestserver.h"
#include "authclient.h"

// The profile and settings pages with the real session object against the
// local chat service and two accounts. The QML side sees the session as
// `liveSession` and the service's side channel as `service`.
class ServiceAccess : public QObject
{
    Q_OBJECT
public:
    ServiceAccess(KavloTestServer *server, const QString &files)
        : m_server(server)
        , m_files(files)
    { }

    Q_INVOKABLE QString baseUrl() const { return m_server->baseUrl(); }
    Q_INVOKABLE QString lastCode(const QString &kind, const QString &username) const
    {
        return m_server->lastCode(kind, username);
    }
    Q_INVOKABLE void clearRequests() { m_server->clearRequests(); }
    Q_INVOKABLE int requestCount(const QString &script)
    {
        return int(m_server->requestsTo(script).size());
    }
    // What the service answers a password sign-in now ("token", "needsTwoFactor", ...).
    Q_INVOKABLE QString loginOutcome(const QString &username, const QString &password)
    {
        const QJsonObject r = m_server->post(QStringLiteral("login.php"),
                                             {{"username", username}, {"password", password}});
        if (r.value("ok").toBool())
            return QStringLiteral("token");
        // Tried in this order once ok is not true, and the first flag that is set is returned by
        // its name. With none set, the service's error text is the result.
        for (const char *flag : {"needsTwoFactor", "needsVerification", "needsSetup"})
            if (r.value(QLatin1String(flag)).toBool())
                return QString::fromLatin1(flag);
        return r.value("error").toString();
    }
    // Signs in afresh and reads the theme from sync.php, so the result is what the service holds
    // and not what the client under test remembers. A failed step ends in an empty string, as
    // missing JSON values turn into empty ones.
    Q_INVOKABLE QString serviceTheme(const QString &username, const QString &password)
    {
        const QString token = m_server->login(username, password);
        return m_server->get(QStringLiteral("sync.php"), token)
                .value("me")
                .toObject()
                .value("theme")
                .toString();
    }
    // A PNG picture of `side` pixels, or a file of `bytes` bytes that is no picture.
    Q_INVOKABLE QUrl writePng(const QString &name, int side)
    {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(QColor(40, 160, 200));
        const QString path = m_files + QLatin1Char('/') + name;
        return image.save(path, "PNG") ? QUrl::fromLocalFile(path) : QUrl();
    }
    Q_INVOKABLE QUrl writeBytes(const QString &name, int bytes)
    {
        const QString path = m_files + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(bytes, 'x')) != bytes)
            return {};
        return QUrl::fromLocalFile(path);
    }
    // A second session object that starts from no stored theme.
    Q_INVOKABLE QObject *freshClient()
    {
        // Has to happen before the constructor runs, so that the new object cannot pick the stored
        // theme up.
        QSettings().remove(QStringLiteral("appearance/theme"));
        // Having a parent keeps the QML engine from garbage-collecting the returned object; it
        // lives until this ServiceAccess is deleted.
        auto *client = new AuthClient(this);
        client->setBaseUrl(m_server->baseUrl());
        return client;
    }

private:
    KavloTestServer *m_server;
    QString m_files;
};

class ProfileE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Sign-ins without "remember me" forget the remembered session.
        KavloClient::keepAwayFromSharedSecrets(m_home.path());
        // The chain stops at the first failure, so makeFriends() runs only once both accounts
        // exist. A failure gives a warning here, and QML learns of it through serviceReady.
        m_ready = m_server.start()
                  && m_server.createAccount(QStringLiteral("alice"), QStringLiteral("Secret-pass1"))
                  && m_server.createAccount(QStringLiteral("bob"), QStringLiteral("Secret-pass2"))
                  && m_server.makeFriends(QStringLiteral("alice"), QStringLiteral("Secret-pass1"),
                                          QStringLiteral("bob"), QStringLiteral("Secret-pass2"));
        if (!m_ready)
            qWarning("tst_profile_e2e: the local chat service did not start or refused the "
                     "accounts");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The engine owns the session and the helper, so each engine gets a new pair while the
        // service and its accounts carry on.
        auto *client = new AuthClient(engine);
        client->setBaseUrl(m_server.baseUrl());
        engine->rootContext()->setContextProperty(QStringLiteral("liveSession"), client);
        auto *access = new ServiceAccess(&m_server, m_files.path());
        access->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("service"), access);
        engine->rootContext()->setContextProperty(QStringLiteral("serviceReady"), m_ready);
    }

    void cleanupTestCase() { m_server.stop(); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_files;
    KavloTestServer m_server;
    bool m_ready = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_profile_e2e, ProfileE2eSetup)
#include "tst_profile_e2e.moc"
