#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../common/twofriends.h"

// Two users, each with a real session object and a real conversation page,
// talk through the local chat service. The QML side sees the two session
// objects as `aliceSession` and `bobSession`.
class ChatE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { m_friends.start("tst_chat_e2e"); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_friends.expose(engine->rootContext());
    }

    void cleanupTestCase() { m_friends.stop(); }

private:
    KavloClient::TwoFriends m_friends;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_chat_e2e, ChatE2eSetup)
#include "tst_chat_e2e.moc"
