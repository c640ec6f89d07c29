// The stand-in session of the screen tests (tests/common/FakeSession.qml)
// against the session object's meta-object: every signal, invokable method
// and property that AuthClient shows to QML exists on the stand-in with the
// same name, kind and number of arguments, so a member added to one and not
// to the other fails here rather than in a page that calls it.
#include "authclient.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

namespace {

struct Member
{
    QMetaMethod::MethodType kind;
    int arguments;
};

// Name -> kind and the most arguments of any overload (default arguments
// make one overload per count; a QML function takes them all).
QMap<QString, Member> methodsOf(const QMetaObject &meta, int from)
{
    QMap<QString, Member> result;
    for (int i = from; i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.access() != QMetaMethod::Public || m.methodType() == QMetaMethod::Constructor)
            continue;
        const QString name = QString::fromLatin1(m.name());
        const QMetaMethod::MethodType kind =
                m.methodType() == QMetaMethod::Signal ? QMetaMethod::Signal : QMetaMethod::Method;
        auto it = result.find(name);
        if (it == result.end())
            result.insert(name, {kind, m.parameterCount()});
        else
            it->arguments = qMax(it->arguments, m.parameterCount());
    }
    return result;
}

QString kindName(QMetaMethod::MethodType kind)
{
    return kind == QMetaMethod::Signal ? QStringLiteral("signal") : QStringLiteral("method");
}

} // namespace

class TestFakeSessionDrift : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_fake;

private slots:
    void initTestCase()
    {
        QQmlComponent component(
                &m_engine, QUrl::fromLocalFile(QStringLiteral(KAVLO_TEST_SOURCE_DIR)
                                               + QStringLiteral("/../common/FakeSession.qml")));
        m_fake.reset(component.create());
        QVERIFY2(m_fake, qPrintable(component.errorString()));
    }

    void methodsAndSignals()
    {
        const QMetaObject &real = AuthClient::staticMetaObject;
        const QMap<QString, Member> wanted = methodsOf(real, real.superClass()->methodCount());
        // The stand-in's own members start after QtObject's.
        const QMap<QString, Member> offered =
                methodsOf(*m_fake->metaObject(), QObject::staticMetaObject.methodCount());
        QStringList missing;
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            // A property's change signal comes with the stand-in's property.
            const auto found = offered.constFind(it.key());
            if (found == offered.cend())
                missing << QStringLiteral("%1 %2 (%3 arguments)")
                                   .arg(kindName(it->kind), it.key())
                                   .arg(it->arguments);
            else if (found->kind != it->kind || found->arguments != it->arguments)
                missing << QStringLiteral("%1 %2 has %3 arguments as a %4, AuthClient's %5")
                                   .arg(kindName(it->kind), it.key())
                                   .arg(found->arguments)
                                   .arg(kindName(found->kind))
                                   .arg(it->arguments);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("FakeSession.qml lacks AuthClient's ")
                                               + missing.join(QStringLiteral("; "))));
    }

    void properties()
    {
        const QMetaObject &real = AuthClient::staticMetaObject;
        const QMetaObject *fake = m_fake->metaObject();
        QStringList missing;
        for (int i = real.superClass()->propertyCount(); i < real.propertyCount(); ++i) {
            const char *name = real.property(i).name();
            if (fake->indexOfProperty(name) < 0)
                missing << QString::fromLatin1(name);
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("FakeSession.qml lacks AuthClient's properties ")
                            + missing.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestFakeSessionDrift)
#include "tst_fakesession_drift.moc"
