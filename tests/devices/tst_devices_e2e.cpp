#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

#include "../common/clienthelpers.h"
#include "../common/kavlotestserver.h"
#include "authclient.h"
#include "mediabackend.h"

// The real main window with a real session object against the local chat
// service, on a PulseAudio server of the program's own: which steps open a
// record stream. Bob is Alice's friend and has made the group "Walk" with
// her. QML sees `windowSession` (an AuthClient pointed at the service, not
// signed in: the window's sign-in page signs Alice in), `bobSession`,
// `serviceReady` and `pulse`.
namespace {
const QString kPassword = QStringLiteral("Devices-pass1");
}

// What the sound server reports.
class PulseProbe : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The number of record streams (source outputs) open on the server;
    // -1 when it does not answer.
    Q_INVOKABLE int recordStreams() const
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                              QStringLiteral("source-outputs")});
        if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
            return -1;
        const QList<QByteArray> lines = pactl.readAllStandardOutput().split('\n');
        int count = 0;
        for (const QByteArray &line : lines)
            count += line.trimmed().isEmpty() ? 0 : 1;
        return count;
    }
};

class DevicesE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        kavlo::prepareMediaBackend();
        KavloClient::isolateUserFolders();
        m_ready = m_server.start() && m_server.createAccount(QStringLiteral("alice"), kPassword)
                  && m_server.createAccount(QStringLiteral("bob"), kPassword)
                  && m_server.makeFriends(QStringLiteral("alice"), kPassword, QStringLiteral("bob"),
                                          kPassword);
        // Both sign in once, so that each has the other's keys; Bob makes
        // the group; Alice's first session goes.
        std::vector<std::unique_ptr<AuthClient>> clients;
        m_ready = m_ready
                  && KavloClient::signInAll(m_server,
                                            {QStringLiteral("alice"), QStringLiteral("bob")},
                                            kPassword, clients);
        if (m_ready) {
            m_bob = std::move(clients[1]);
            QSignalSpy created(m_bob.get(), &AuthClient::groupChatCreated);
            m_bob->createGroupChat(QStringLiteral("Walk"), {QStringLiteral("alice")});
            m_ready = created.wait(15000) && KavloClient::syncNow(*m_bob);
        }
        clients.clear();
        m_window = std::make_unique<AuthClient>();
        m_window->setBaseUrl(m_server.baseUrl());
        if (!m_ready)
            qWarning("tst_devices_e2e: the local chat service or an account is not ready");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("windowSession"), m_window.get());
        context->setContextProperty(QStringLiteral("bobSession"), m_bob.get());
        context->setContextProperty(QStringLiteral("serviceReady"), m_ready);
        context->setContextProperty(QStringLiteral("pulse"), new PulseProbe(engine));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_bob.reset();
        m_server.stop();
    }

private:
    KavloTestServer m_server;
    std::unique_ptr<AuthClient> m_window;
    std::unique_ptr<AuthClient> m_bob;
    bool m_ready = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_devices_e2e, DevicesE2eSetup)
#include "tst_devices_e2e.moc"
