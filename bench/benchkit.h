// The benchmarks' helper library (kavlo_benchkit): statistics, memory, CPU
// time, waiting on the event loop, a frame clock and a window set-up.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QQmlComponent;
class QQuickItem;
class QQuickView;

namespace benchkit {

// ---- Statistics -------------------------------------------------------------

// The value at fraction `p` (0..1) of the sorted samples, nearest rank:
// p 0.5 is the median (the upper middle of an even count), 1 the largest.
// 0 for no samples.
double percentile(std::vector<double> samples, double p);
inline double median(std::vector<double> samples) { return percentile(std::move(samples), 0.5); }
double maximum(const std::vector<double> &samples);

// ---- Memory and CPU ---------------------------------------------------------

// Resident memory of the process now, and its peak so far, in MiB.
double residentMiB();
double peakResidentMiB();
// CPU time the calling thread has used, in milliseconds.
double threadCpuMs();

// ---- Waiting ----------------------------------------------------------------

// Spins the event loop until `condition` holds; false on time-out. It never
// sleeps between events (a sleep would stretch the frames being measured).
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000);

// ---- Frames -----------------------------------------------------------------

// The time of every frame a window swaps, in ms since the clock started.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow *window);
    ~FrameClock();

    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    const std::vector<double> &frames() const { return m_frames; }
    size_t count() const { return m_frames.size(); }
    void clear() { m_frames.clear(); }
    // The gaps between frames swapped after frame number `from`.
    std::vector<double> gapsSince(size_t from) const;
    // Waits for `condition`, then for the next frame; returns that frame's
    // time, or -1 on time-out.
    double firstFrameWhen(const std::function<bool()> &condition, int timeoutMs = 20000);
    // Waits for the next frame; false on time-out.
    bool nextFrame(int timeoutMs = 20000);

private:
    QQuickWindow *m_window;
    QMetaObject::Connection m_connection;
    QElapsedTimer m_clock;
    std::vector<double> m_frames;
};

// ---- Window set-up ----------------------------------------------------------

// An engine that finds the module Kavlo, a window of the given size and a
// harness item made from a QML file or text, shown and exposed.
class BenchWindow
{
public:
    BenchWindow(int width, int height);
    ~BenchWindow();

    // Makes the harness (a QML file, or QML text with `base` as its address)
    // and shows the window; false, with the reason printed, on failure.
    bool load(const QUrl &file);
    bool loadText(const QByteArray &qml, const QUrl &base = QUrl());

    QQmlEngine &engine() { return m_engine; }
    QQuickWindow &window() { return m_window; }
    QQuickItem *harness() const { return m_harness; }
    FrameClock &clock() { return *m_clock; }
    // Calls a harness function with no or one argument.
    QVariant call(const char *name, const QVariant &argument = QVariant());

private:
    bool show(QObject *created, const QString &errors);

    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem *m_harness = nullptr;
    std::unique_ptr<FrameClock> m_clock;
};

// A scene in a view sized to it: `scene` is QML text in which %1, where it
// appears, stands for the folder of the tests' shared pieces
// (FakeSession.qml); it is made with `component` (of the view's engine, whose
// context properties are set before), put in the view, sized 1180x760 and
// shown. The scene's root, or nullptr with the reason printed under `name`.
QQuickItem *showScene(QQuickView &view, QQmlComponent &component, const char *scene,
                      const char *name);

// The offscreen platform and the software scene graph, unless the
// environment names others (a run under Xvfb with OpenGL). Before the
// application object is made.
void useOffscreenByDefault();

// A bare Material window with one label, as large as Kavlo's: the reference
// of the start-up and idle figures.
extern const char *const kBareMaterialWindow;

} // namespace benchkit
