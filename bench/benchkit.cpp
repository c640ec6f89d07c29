/*
 * Measuring and window helpers for the benchmarks: statistics over samples, process memory and
 * thread CPU readings, event-loop waits, and a QML window whose frame swaps are timed. A
 * `BenchWindow` creates its harness item from QML, then starts a `FrameClock` on the window before
 * showing it. The clock appends a time per swap, and its waits compare the length of that list
 * before and after spinning the event loop. Frame records therefore grow only while the thread
 * that owns the window processes events.
 */
#include "benchkit.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace benchkit {

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // The index is truncated, then clamped so that p = 1 stays in range: five samples give index 2
    // for p = 0.5, and for p = 1 index 5 becomes 4. With four samples, 0.5 picks index 2, the
    // upper of the two middle values, with no averaging.
    const size_t at = std::min(samples.size() - 1, size_t(p * double(samples.size())));
    return samples[at];
}

double maximum(const std::vector<double> &samples)
{
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field of statm is the resident size in pages, hence the page size factor; a
    // missing field counts as 0.
    return parts.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in KiB, so one division gives MiB.
    return double(u.ru_maxrss) / 1024.0;
}

// Counts only the calling thread's CPU time, so work on a render thread is not in it.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the time limit, so one that already holds succeeds without
    // processing any events.
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

FrameClock::FrameClock(QQuickWindow *window)
    : m_window(window)
{
    m_clock.start();
    // With the window as context, a swap signalled from a render thread is queued to the window's
    // thread. That keeps `m_frames` on one thread, but the time is taken when the event is
    // handled, not at the swap itself.
    m_connection = QObject::connect(window, &QQuickWindow::frameSwapped, window,
                                    [this] { m_frames.push_back(now()); });
}

FrameClock::~FrameClock() { QObject::disconnect(m_connection); }

std::vector<double> FrameClock::gapsSince(size_t from) const
{
    std::vector<double> gaps;
    for (size_t i = from + 1; i < m_frames.size(); ++i)
        gaps.push_back(m_frames[i] - m_frames[i - 1]);
    return gaps;
}

double FrameClock::firstFrameWhen(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition()) {
            // Only swaps recorded after the condition was seen to hold count, since earlier frames
            // may lack the change.
            const size_t seen = m_frames.size();
            while (m_frames.size() == seen && t.elapsed() < timeoutMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return m_frames.size() > seen ? m_frames.back() : -1;
        }
    }
    return -1;
}

bool FrameClock::nextFrame(int timeoutMs)
{
    const size_t seen = m_frames.size();
    // A still scene swaps no frames by itself, so one is requested.
    m_window->update();
    return waitFor([&] { return m_frames.size() > seen; }, timeoutMs);
}

BenchWindow::BenchWindow(int width, int height)
{
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window.resize(width, height);
}

BenchWindow::~BenchWindow()
{
    // The clock disconnects from the window, and the harness goes, while the window and engine
    // members still exist. `setParentItem` sets only the visual parent, so the harness is deleted
    // here.
    m_clock.reset();
    delete m_harness;
}

bool BenchWindow::load(const QUrl &file)
{
    QQmlComponent component(&m_engine, file);
    return show(component.create(), component.errorString());
}

bool BenchWindow::loadText(const QByteArray &qml, const QUrl &base)
{
    QQmlComponent component(&m_engine);
    component.setData(qml, base);
    return show(component.create(), component.errorString());
}

bool BenchWindow::show(QObject *created, const QString &errors)
{
    // The cast gives null both when creation failed and when the root is not an Item; the delete
    // below covers either case.
    m_harness = qobject_cast<QQuickItem *>(created);
    if (!m_harness) {
        std::printf("harness: %s\n", qPrintable(errors));
        delete created;
        return false;
    }
    m_harness->setParentItem(m_window.contentItem());
    // Created before the window is shown, so that the first frames are recorded too.
    m_clock = std::make_unique<FrameClock>(&m_window);
    m_window.show();
    if (QTest::qWaitForWindowExposed(&m_window, 10000))
        return true;
    std::printf("the window never showed\n");
    return false;
}

QVariant BenchWindow::call(const char *name, const QVariant &argument)
{
    QVariant result;
    // An invalid QVariant stands for "no argument", because the invoked method must match in its
    // number of parameters.
    if (argument.isValid())
        QMetaObject::invokeMethod(m_harness, name, Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(m_harness, name, Q_RETURN_ARG(QVariant, result));
    return result;
}

QQuickItem *showScene(QQuickView &view, QQmlComponent &component, const char *scene,
                      const char *name)
{
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QString text = QString::fromUtf8(scene);
    if (text.contains(QLatin1String("%1")))
        text = text.arg(
                QUrl::fromLocalFile(QStringLiteral(KAVLO_SOURCE_DIR "/tests/common")).toString());
    component.setData(text.toUtf8(), QUrl(QString::fromUtf8(name) + QStringLiteral(".qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(component.errorString()));
        return nullptr;
    }
    view.setContent(QUrl(), &component, root);
    view.resize(1180, 760);
    view.show();
    return root;
}

void useOffscreenByDefault()
{
    // Values already set by the caller win. Call this before the application object is built, as
    // the platform plugin is chosen then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
}

const char *const kBareMaterialWindow = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    visible: true
    width: 1180
    height: 760
    Material.theme: Material.Dark
    Label { anchors.centerIn: parent; text: "Kavlo" }
}
)";

} // namespace benchkit
