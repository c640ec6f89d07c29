#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../common/twofriends.h"

// Alice's home page and Bob's conversation page, each with a real session
// object, against the local chat service: `aliceSession` and `bobSession`.
class HomePaneE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { m_friends.start("tst_home_pane_e2e"); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_friends.expose(engine->rootContext());
    }

    void cleanupTestCase() { m_friends.stop(); }

private:
    KavloClient::TwoFriends m_friends;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_home_pane_e2e, HomePaneE2eSetup)
#include "tst_home_pane_e2e.moc"
