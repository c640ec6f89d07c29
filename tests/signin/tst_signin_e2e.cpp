/*
 * Runs the QML sign-in tests against a service started by this process. applicationAvailable
 * starts the service and creates an account before an engine exists; qmlEngineAvailable then hands
 * the session object, the service helper and the readiness flag to QML, and cleanupTestCase stops
 * the service. The session object and the helper both work against the one m_server, so it must be
 * running before either is used.
 */
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

#include "../common/clienthelpers.h"
#include "../common/kavlotestserver.h"
#include "authclient.h"

// Signs in through the real pages against the local chat service. The QML
// side sees the session object as `liveSession` and the service's side
// channel (e-mailed codes) as `service`.
class ServiceAccess : public QObject
{
    Q_OBJECT
public:
    explicit ServiceAccess(KavloTestServer *server)
        : m_server(server)
    { }

    Q_INVOKABLE QString lastCode(const QString &kind, const QString &username) const
    {
        return m_server->lastCode(kind, username);
    }

    // Turns two-factor sign-in on for an account with a password.
    Q_INVOKABLE bool enableTwoFactor(const QString &username, const QString &password)
    {
        const QString token = m_server->login(username, password);
        if (token.isEmpty()) {
            qWarning("tst_signin_e2e: no token for %s", qPrintable(username));
            return false;
        }
        // The request has to be accepted first: the code read below is sent back under the same
        // token to confirm it. A refusal at either step ends in a warning and false.
        const QJsonObject asked =
                m_server->post(QStringLiteral("settings_2fa_request_enable.php"), {}, token);
        if (!asked.value("ok").toBool()) {
            qWarning("tst_signin_e2e: two-factor request refused: %s",
                     qPrintable(asked.value("error").toString()));
            return false;
        }
        const QString code = m_server->lastCode(QStringLiteral("2fa"), username);
        const QJsonObject confirmed = m_server->post(
                QStringLiteral("settings_2fa_confirm_enable.php"), {{"code", code}}, token);
        if (!confirmed.value("ok").toBool())
            qWarning("tst_signin_e2e: two-factor confirmation refused: %s",
                     qPrintable(confirmed.value("error").toString()));
        return confirmed.value("ok").toBool();
    }

private:
    // Borrowed from SigninE2eSetup, which starts, stops and owns it.
    KavloTestServer *m_server;
};

class SigninE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Every sign-in here forgets the remembered session.
        KavloClient::keepAwayFromSharedSecrets(m_home.path());
        // The && keeps the account from being requested when the service did not start. Either
        // failure leaves m_ready false, and the run goes on so that QML can read the outcome from
        // serviceReady.
        m_ready = m_server.start()
                  && m_server.createUserWithoutPassword(QStringLiteral("newcomer"),
                                                        QStringLiteral("newcomer@example.com"));
        if (!m_ready)
            qWarning("tst_signin_e2e: the local chat service did not start or refused the account");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        auto *client = new AuthClient(engine);
        client->setBaseUrl(m_server.baseUrl());
        engine->rootContext()->setContextProperty(QStringLiteral("liveSession"), client);
        // The constructor takes no parent, so it is set separately to have the engine delete the
        // helper.
        auto *access = new ServiceAccess(&m_server);
        access->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("service"), access);
        // Passed by value: QML gets m_ready as it stands now, and a later change would not reach
        // it.
        engine->rootContext()->setContextProperty(QStringLiteral("serviceReady"), m_ready);
    }

    void cleanupTestCase() { m_server.stop(); }

private:
    QTemporaryDir m_home;
    KavloTestServer m_server;
    bool m_ready = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_signin_e2e, SigninE2eSetup)
#include "tst_signin_e2e.moc"
