#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../common/twofriends.h"
#include "../media/mediafixtures.h"
#include "mediabackend.h"
#include "voicefixtures.h"

// Two users, each with a real session object and a real conversation page,
// send each other a voice clip and a photo through the local chat service,
// on a PulseAudio server of the program's own. The QML side sees the session
// objects as `aliceSession` and `bobSession`, and `fixtures`/`voice` for
// making and reading files.
class MediaE2eSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        kavlo::prepareMediaBackend();
        m_friends.start("tst_media_e2e");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlContext *context = engine->rootContext();
        m_friends.expose(context);
        context->setContextProperty(QStringLiteral("fixtures"), new MediaFixtures(engine));
        context->setContextProperty(QStringLiteral("voice"), new VoiceFixtures(engine));
    }

    void cleanupTestCase() { m_friends.stop(); }

private:
    KavloClient::TwoFriends m_friends;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_media_e2e, MediaE2eSetup)
#include "tst_media_e2e.moc"
