#include <QLocale>
#include <QQmlEngine>
#include <QtQuickTest>

// Runs the screen tests of the application shell against the module's
// resources, in an English locale so that weekday and month names are known.
class ShellSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_shell, ShellSetup)
#include "tst_shell.moc"
