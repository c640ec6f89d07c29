#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

#include "../common/clienthelpers.h"
#include "../common/kavlotestserver.h"
#include "authclient.h"

// The real group dialog and panel with four signed-in session objects
// (ann, ben, cleo, dora; ann is friends with the other three) against the
// local chat service. The QML side sees them as annSession ... doraSession
// and the service's side channel as `service`.
namespace {
const QString kPassword = QStringLiteral("Group-pass1");
}

class ServiceAccess : public QObject
{
    Q_OBJECT
public:
    explicit ServiceAccess(KavloTestServer *server)
        : m_server(server)
    { }

    // The admin of a group as the service records it (-1 when unknown).
    Q_INVOKABLE double groupAdmin(int groupId, const QString &asUser)
    {
        const QJsonObject group = m_server->get(
                QStringLiteral("groups_chat_get.php?groupId=%1").arg(groupId), token(asUser));
        return group.value("ok").toBool()
                       ? double(group.value("creatorId").toVariant().toLongLong())
                       : -1;
    }

    // The service's own answer to a hand-over asked for by `asUser`.
    Q_INVOKABLE QString transferRefusal(int groupId, double userId, const QString &asUser)
    {
        const QJsonObject r =
                m_server->post(QStringLiteral("groups_chat_transfer_admin.php"),
                               {{"groupId", groupId}, {"userId", qint64(userId)}}, token(asUser));
        return r.value("ok").toBool() ? QString() : r.value("error").toString();
    }

    // From now on no sync request is answered: the clients keep the lists they hold.
    Q_INVOKABLE void holdSyncs()
    {
        m_server->setFault({{"script", "sync.php"}, {"mode", "silence"}});
    }

private:
    QString token(const QString &user)
    {
        if (!m_tokens.contains(user))
            m_tokens.insert(user, m_server->login(user, kPassword));
        return m_tokens.value(user);
    }

    KavloTestServer *m_server;
    QHash<QString, QString> m_tokens;
};

class GroupInfoE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        KavloClient::isolateUserFolders();
        m_ready = m_server.start();
        for (const char *name : {"ann", "ben", "cleo", "dora"})
            m_ready = m_ready && m_server.createAccount(QString::fromLatin1(name), kPassword);
        for (const char *name : {"ben", "cleo", "dora"})
            m_ready =
                    m_ready
                    && m_server.makeFriends("ann", kPassword, QString::fromLatin1(name), kPassword);
        const QStringList users = {QStringLiteral("ann"), QStringLiteral("ben"),
                                   QStringLiteral("cleo"), QStringLiteral("dora")};
        m_ready = m_ready && KavloClient::signInAll(m_server, users, kPassword, m_clients);
        if (!m_ready)
            qWarning("tst_groupinfo_e2e: the local chat service or an account is not ready");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const char *names[] = {"annSession", "benSession", "cleoSession", "doraSession"};
        for (size_t i = 0; i < 4; ++i)
            engine->rootContext()->setContextProperty(QString::fromLatin1(names[i]),
                                                      i < m_clients.size() ? m_clients[i].get()
                                                                           : nullptr);
        auto *access = new ServiceAccess(&m_server);
        access->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("service"), access);
        engine->rootContext()->setContextProperty(QStringLiteral("serviceReady"), m_ready);
    }

    void cleanupTestCase()
    {
        m_clients.clear();
        m_server.stop();
    }

private:
    KavloTestServer m_server;
    std::vector<std::unique_ptr<AuthClient>> m_clients;
    bool m_ready = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_groupinfo_e2e, GroupInfoE2eSetup)
#include "tst_groupinfo_e2e.moc"
