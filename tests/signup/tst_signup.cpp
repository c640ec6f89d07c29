#include <QQmlEngine>
#include <QtQuickTest>

// Runs the registration screen's tests against the module's resources.
class SignupSetup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_signup, SignupSetup)
#include "tst_signup.moc"
