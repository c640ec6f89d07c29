#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

#include "../../common/kavlotestserver.h"
#include "authclient.h"

// Registers through the real window, pages and session object against the
// local chat service. The QML side sees the session object as
// `liveSession`, the service's side channel (CAPTCHA answers, e-mailed codes,
// accounts) and the client's files as `service`, and whether this run has a
// Secret Service as `secretService`.
class ServiceAccess : public QObject
{
    Q_OBJECT
public:
    ServiceAccess(KavloTestServer *server, QString home, QObject *parent)
        : QObject(parent)
        , m_server(server)
        , m_home(std::move(home))
    { }

    Q_INVOKABLE QString captchaAnswer(const QString &captchaId) const
    {
        return m_server->captchaAnswer(captchaId);
    }

    Q_INVOKABLE QString lastCode(const QString &kind, const QString &username) const
    {
        return m_server->lastCode(kind, username);
    }

    // The service's record of the account's keys ({hasKeys, publicKey, ...}).
    Q_INVOKABLE QVariantMap keysOf(const QString &token)
    {
        return m_server->get(QStringLiteral("keys_get.php"), token).toVariantMap();
    }

    // An account whose details were accepted and whose code was never entered.
    Q_INVOKABLE bool startUnconfirmedAccount(const QString &username, const QString &password)
    {
        const QString id =
                m_server->get(QStringLiteral("captcha_new.php")).value("captchaId").toString();
        const QJsonObject reply = m_server->post(
                QStringLiteral("signup.php"), {{"username", username},
                                               {"email", username + QStringLiteral("@example.org")},
                                               {"password", password},
                                               {"captchaId", id},
                                               {"captchaAnswer", m_server->captchaAnswer(id)}});
        return reply.value("ok").toBool();
    }

    Q_INVOKABLE QString cachePath(const QString &username) const
    {
        return QStringLiteral("%1/msgcache_%2.db")
                .arg(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), username);
    }
    Q_INVOKABLE bool fileExists(const QString &path) const { return QFile::exists(path); }
    Q_INVOKABLE bool removeFile(const QString &path) const { return QFile::remove(path); }

    // Every file under the test's home folder whose bytes contain `text`.
    Q_INVOKABLE QStringList filesContaining(const QString &text) const
    {
        QStringList found;
        const QByteArray needle = text.toUtf8();
        QDirIterator it(m_home, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
                found << file.fileName();
        }
        return found;
    }

    Q_INVOKABLE QStringList settingsKeys() const
    {
        QSettings settings;
        settings.sync();
        return settings.allKeys();
    }

    // A second session object, as the next start of the program makes it.
    Q_INVOKABLE QObject *nextStart()
    {
        auto *client = new AuthClient;
        client->setBaseUrl(m_server->baseUrl());
        QQmlEngine::setObjectOwnership(client, QQmlEngine::JavaScriptOwnership);
        return client;
    }

private:
    KavloTestServer *m_server;
    QString m_home;
};

class SignupE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Files of this run only, so that "nothing on disk" means this run.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qunsetenv(name);
        m_ready = m_server.start();
        if (!m_ready)
            qWarning("tst_signup_e2e: the local chat service did not start");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        auto *client = new AuthClient(engine);
        client->setBaseUrl(m_server.baseUrl());
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("liveSession"), client);
        context->setContextProperty(QStringLiteral("service"),
                                    new ServiceAccess(&m_server, m_home.path(), engine));
        context->setContextProperty(QStringLiteral("serviceReady"), m_ready);
        context->setContextProperty(QStringLiteral("secretService"),
                                    qEnvironmentVariableIsSet("KAVLO_TEST_EXPECT_SECRET_SERVICE"));
    }

    void cleanupTestCase() { m_server.stop(); }

private:
    QTemporaryDir m_home;
    KavloTestServer m_server;
    bool m_ready = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_signup_e2e, SignupE2eSetup)
#include "tst_signup_e2e.moc"
