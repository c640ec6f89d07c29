#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../media/mediafixtures.h"
#include "voicefixtures.h"

// Screen tests of the conversation media pieces (voice recorder, voice
// bubble, emoji panel, attachments): `fixtures` makes media, `voice` reads
// recordings and makes folders. With KAVLO_TEST_SECOND_MIC set, a second
// virtual microphone "OtherMic" is added to the test's PulseAudio server.
class ConversationMediaSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // The settings store of the app (microphone and camera choice).
        QCoreApplication::setOrganizationName(QStringLiteral("Kavlo"));
        QCoreApplication::setApplicationName(QStringLiteral("Kavlo"));
        if (qEnvironmentVariableIsSet("KAVLO_TEST_SECOND_MIC")) {
            QProcess::execute(QStringLiteral("pactl"),
                              {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                               QStringLiteral("source_name=othermic"),
                               QStringLiteral("description=OtherMic"),
                               QStringLiteral("max_latency_msec=10")});
        }
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"),
                                                  new MediaFixtures(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("voice"),
                                                  new VoiceFixtures(engine));
    }
};

int main(int argc, char **argv)
{
    ConversationMediaSetup setup;
    return quick_test_main_with_setup(argc, argv, "tst_conversationmedia", QUICK_TEST_SOURCE_DIR,
                                      &setup);
}

#include "main.moc"
