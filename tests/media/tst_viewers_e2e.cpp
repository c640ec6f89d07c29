#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../common/twofriends.h"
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
        kavlo::prepareMediaBackend();
        m_friends.start("tst_viewers_e2e");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_friends.expose(engine->rootContext());
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"),
                                                  new MediaFixtures(engine));
    }

    void cleanupTestCase() { m_friends.stop(); }

private:
    KavloClient::TwoFriends m_friends;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_viewers_e2e, ViewersE2eSetup)
#include "tst_viewers_e2e.moc"
