/*
 * Runs Qt Quick Test with a setup object that diverts http and https links into a recorder. QML
 * reads the recorded links through a context property, next to an accessibility probe made for
 * each engine.
 */
#include "../common/accessibilityprobe.h"

#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Receives the links that the screens hand to the system's link handler, so
// that no browser opens during the tests.
class LinkRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList urls READ urls NOTIFY urlsChanged)
public:
    QStringList urls() const { return m_urls; }
    Q_INVOKABLE void clear()
    {
        m_urls.clear();
        emit urlsChanged();
    }
public slots:
    // QDesktopServices invokes this slot by the name given to setUrlHandler, so a rename here must
    // be matched there.
    void open(const QUrl &url)
    {
        m_urls << url.toString();
        emit urlsChanged();
    }
signals:
    void urlsChanged();

private:
    QStringList m_urls;
};

class UpdateDialogSetup : public QObject
{
    Q_OBJECT
public:
    // The handlers point at the recorder member, so they are removed here, before it is destroyed.
    ~UpdateDialogSetup() override
    {
        for (const char *scheme : {"https", "http"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
public slots:
    void applicationAvailable()
    {
        for (const char *scheme : {"https", "http"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    }
    // Called once per QML test file, each with its own engine; the recorder is shared, so links
    // stay in it across files until clear().
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("linkRecorder"), &recorder);
        engine->rootContext()->setContextProperty(QStringLiteral("accessibility"),
                                                  new AccessibilityProbe(engine));
    }

private:
    LinkRecorder recorder;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_updatedialog, UpdateDialogSetup)
#include "tst_updatedialog.moc"
