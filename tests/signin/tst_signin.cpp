#include <QQmlEngine>
#include <QtQuickTest>

// Runs the sign-in screens' tests against the module's resources.
class SigninSetup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_signin, SigninSetup)
#include "tst_signin.moc"
