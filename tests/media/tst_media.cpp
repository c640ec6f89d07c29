#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "mediafixtures.h"

// Runs the screen tests of the media and reaction widgets against the
// module's resources, with test-made media (`fixtures`).
class MediaSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), new MediaFixtures(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_media, MediaSetup)
#include "tst_media.moc"
