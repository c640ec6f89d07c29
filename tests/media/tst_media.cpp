#include <QCoreApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "mediabackend.h"
#include "mediafixtures.h"

// Runs the screen tests of the media and reaction widgets against the
// module's resources, with test-made media (`fixtures`).
class MediaSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // The settings store the camera page reads, as the program names it.
        QCoreApplication::setOrganizationName(QStringLiteral("Kavlo"));
        QCoreApplication::setApplicationName(QStringLiteral("Kavlo"));
        kavlo::prepareMediaBackend();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        auto *fixtures = new MediaFixtures(engine);
        // A temporary location whose path needs escaping in a URL: takes
        // must still land where their URLs point.
        const QString temp = fixtures->folder() + QStringLiteral("/tmp #1 \u00e9%20");
        QDir().mkpath(temp);
        if (!qEnvironmentVariableIsSet("KAVLO_MEDIA_PLAIN_TMP"))
            qputenv("TMPDIR", QFile::encodeName(temp));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), fixtures);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_media, MediaSetup)
#include "tst_media.moc"
