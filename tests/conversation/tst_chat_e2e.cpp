#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../common/clienthelpers.h"
#include "../common/kavlotestserver.h"
#include "authclient.h"

// Two users, each with a real session object and a real conversation page,
// talk through the local chat service. The QML side sees the two session
// objects as `aliceSession` and `bobSession`.
class ChatE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        KavloClient::isolateUserFolders();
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
            qWarning("tst_chat_e2e: the local chat service did not start or refused the accounts");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("aliceSession"), m_alice.get());
        engine->rootContext()->setContextProperty(QStringLiteral("bobSession"), m_bob.get());
        engine->rootContext()->setContextProperty(QStringLiteral("serviceReady"), m_ready);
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

QUICK_TEST_MAIN_WITH_SETUP(tst_chat_e2e, ChatE2eSetup)
#include "tst_chat_e2e.moc"
