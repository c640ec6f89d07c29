/*
 * Starts the chat service, creates the accounts and friendships, signs everyone in and hands the
 * sessions to QML. Qt Quick Test calls applicationAvailable before qmlEngineAvailable, so the
 * sessions exist when they are exposed. A failed step does not stop the program: it leaves
 * `m_ready` false, which QML reads as `serviceReady`.
 */
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

#include "../common/clienthelpers.h"
#include "../common/kavlotestserver.h"
#include "authclient.h"

// Three real group pages (ann, ben, cleo; ann is friends with both) with
// their own signed-in session objects against the local chat service. The
// QML side sees them as annSession, benSession and cleoSession.
namespace {
const QString kPassword = QStringLiteral("Group-pass1");
}

class GroupChatE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        KavloClient::isolateUserFolders();
        m_ready = m_server.start();
        // `m_ready &&` comes first, so after one failure the remaining steps are skipped.
        for (const char *name : {"ann", "ben", "cleo"})
            m_ready = m_ready && m_server.createAccount(QString::fromLatin1(name), kPassword);
        for (const char *name : {"ben", "cleo"})
            m_ready =
                    m_ready
                    && m_server.makeFriends("ann", kPassword, QString::fromLatin1(name), kPassword);
        const QStringList users = {QStringLiteral("ann"), QStringLiteral("ben"),
                                   QStringLiteral("cleo")};
        m_ready = m_ready && KavloClient::signInAll(m_server, users, kPassword, m_clients);
        if (!m_ready)
            qWarning("tst_groupchat_e2e: the local chat service or an account is not ready");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const char *names[] = {"annSession", "benSession", "cleoSession"};
        // After a failed setup `m_clients` can hold fewer than three sessions; the names without
        // one are then set to null instead of reading past the end.
        for (size_t i = 0; i < 3; ++i)
            engine->rootContext()->setContextProperty(QString::fromLatin1(names[i]),
                                                      i < m_clients.size() ? m_clients[i].get()
                                                                           : nullptr);
        engine->rootContext()->setContextProperty(QStringLiteral("serviceReady"), m_ready);
    }

    void cleanupTestCase()
    {
        // The sessions go before the service they talk to. QML held only raw pointers to them, as
        // `m_clients` owns them.
        m_clients.clear();
        m_server.stop();
    }

private:
    KavloTestServer m_server;
    std::vector<std::unique_ptr<AuthClient>> m_clients;
    bool m_ready = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_groupchat_e2e, GroupChatE2eSetup)
#include "tst_groupchat_e2e.moc"
