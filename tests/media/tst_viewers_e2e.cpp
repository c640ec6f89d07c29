#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../common/clienthelpers.h"
#include "../common/kavlotestserver.h"
#include "authclient.h"
#include "mediabackend.h"
#include "mediafixtures.h"

// Two friends with real session objects against the local chat service, in a
// real window: what one sends, the other's viewers show and play from what
// the session object opened. QML sees `aliceSession`, `bobSession`,
// `serviceReady` and the test-made media as `fixtures`.
class ViewersE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        KavloClient::isolateUserFolders();
        kavlo::prepareMediaBackend();
        m_ready = m_server.start()
                  && m_server.createAccount(QStringLiteral("alice"), QStringLiteral("Alice-pass1"))
                  && m_server.createAccount(QStringLiteral("bob"), QStringLiteral("Bobby-pass1"))
                  && m_server.makeFriends(QStringLiteral("alice"), QStringLiteral("Alice-pass1"),
                                          QStringLiteral("bob"), QStringLiteral("Bobby-pass1"));
        if (m_ready) {
            m_alice = KavloClient::signIn(m_server, QStringLiteral("alice"), QStringLiteral("Alice-pass1"));
            m_bob = KavloClient::signIn(m_server, QStringLiteral("bob"), QStringLiteral("Bobby-pass1"));
            // Alice's first sync came before Bob had registered his keys.
            m_ready = m_alice && m_bob && KavloClient::syncNow(*m_alice) && KavloClient::syncNow(*m_bob);
        }
        if (!m_ready)
            qWarning("tst_viewers_e2e: the local chat service did not start or refused the accounts");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("aliceSession"), m_alice.get());
        context->setContextProperty(QStringLiteral("bobSession"), m_bob.get());
        context->setContextProperty(QStringLiteral("serviceReady"), m_ready);
        context->setContextProperty(QStringLiteral("fixtures"), new MediaFixtures(engine));
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
        m_server.stop();
    }

private:
    KavloTestServer m_server;
    std::unique_ptr<AuthClient> m_alice;
    std::unique_ptr<AuthClient> m_bob;
    bool m_ready = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_viewers_e2e, ViewersE2eSetup)
#include "tst_viewers_e2e.moc"
