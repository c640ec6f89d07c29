#include <QLocale>
#include <QQmlEngine>
#include <QtQuickTest>

#ifdef KAVLO_QUICK_TEST_ACCESSIBILITY
#include <QQmlContext>

#include "accessibilityprobe.h"
#endif

// The entry point of a screen test folder (kavlo_add_quicktest): runs every
// tst_*.qml of the folder against the module's resources, in an English
// locale so that weekday and month names are known.
class KavloQuickTestSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
#ifdef KAVLO_QUICK_TEST_ACCESSIBILITY
        // What a screen reader gets of an item, as `accessibility`.
        engine->rootContext()->setContextProperty(QStringLiteral("accessibility"),
                                                  new AccessibilityProbe(engine));
#endif
    }
};

int main(int argc, char **argv)
{
    KavloQuickTestSetup setup;
    return quick_test_main_with_setup(argc, argv, KAVLO_QUICK_TEST_NAME, QUICK_TEST_SOURCE_DIR,
                                      &setup);
}

#include "quicktestmain.moc"
