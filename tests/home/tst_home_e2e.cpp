/*
 * Prepares the service and the sessions that the QML tests use. Qt Quick Test calls the slots by
 * name: first the service starts and both accounts are made, then the engine gets one session per
 * account, and at the end the service stops. `m_ready` carries a failure in these steps along into
 * the QML property `serviceReady`.
 */
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../common/clienthelpers.h"
#include "../common/kavlotestserver.h"
#include "authclient.h"

// Two home pages, each with a real session object signed in against the
// local chat service: `annaSession` and `bertSession` in QML.
class HomeE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        KavloClient::isolateUserFolders();
        m_ready = m_server.start() && m_server.createAccount(QStringLiteral("anna"), m_password)
                  && m_server.createAccount(QStringLiteral("bert"), m_password);
        if (!m_ready)
            qWarning("tst_home_e2e: the local chat service did not start or refused the accounts");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        for (const QString &name : {QStringLiteral("anna"), QStringLiteral("bert")}) {
            std::unique_ptr<AuthClient> client;
            if (m_ready)
                client = KavloClient::signIn(m_server, name, m_password);
            // A failed sign-in clears `m_ready`, so if anna fails, bert isn't tried. A plain
            // client still takes the place, which keeps both session names defined in QML.
            if (!client) {
                m_ready = false;
                client = std::make_unique<AuthClient>();
            }
            client->setParent(engine);
            engine->rootContext()->setContextProperty(name + QStringLiteral("Session"),
                                                      client.release());
        }
        // Set after the loop so that it includes sign-in failures.
        engine->rootContext()->setContextProperty(QStringLiteral("serviceReady"), m_ready);
    }

    void cleanupTestCase() { m_server.stop(); }

private:
    const QString m_password = QStringLiteral("Secret-pass1");
    KavloTestServer m_server;
    bool m_ready = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_home_e2e, HomeE2eSetup)
#include "tst_home_e2e.moc"
