#include "../common/accessibilityprobe.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Stands in for an input method: sends a composition (uncommitted text) to
// an item, as an on-screen keyboard or a compose sequence would.
class Composer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void compose(QObject *item, const QString &preedit)
    {
        QInputMethodEvent event(preedit, {});
        QCoreApplication::sendEvent(item, &event);
    }
};

// Runs the sign-in screens' tests against the module's resources.
class SigninSetup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("composer"), new Composer(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("accessibility"),
                                                  new AccessibilityProbe(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_signin, SigninSetup)
#include "tst_signin.moc"
