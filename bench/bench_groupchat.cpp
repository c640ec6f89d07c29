// Group conversation page benchmark (never run by ctest), in a real window:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_groupchat [runs]
// A group whose cache holds 10,000 messages from 50 members; the session
// hands the newest 50 at the opening. Measures the push of the page to the
// first frame that shows the newest rows, resident memory once settled above
// the home page alone, and frame times while the 50 rows scroll end to top
// and back, 12 px per frame.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "benchkit.h"

using benchkit::percentile;
using benchkit::residentMiB;

namespace {

QVariant callOn(QObject *harness, const char *name)
{
    QVariant result;
    QMetaObject::invokeMethod(harness, name, Q_RETURN_ARG(QVariant, result));
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    qputenv("QML_XHR_ALLOW_FILE_READ", "1");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    benchkit::BenchWindow bench(420, 760);
    if (!bench.load(QUrl::fromLocalFile(
                QStringLiteral(KAVLO_BENCH_SOURCE_DIR "/groupchat/harness.qml"))))
        return 1;
    QQuickItem *harness = bench.harness();
    QQuickWindow &window = bench.window();
    benchkit::FrameClock &clock = bench.clock();

    callOn(harness, "prepare");
    callOn(harness, "showHome");
    QTest::qWait(1500);
    const double homeRss = residentMiB();

    std::vector<double> firstFrame, scrollMs;
    double pageRss = 0;
    for (int run = 0; run < runs; ++run) {
        const double start = clock.now();
        callOn(harness, "openPage");
        firstFrame.push_back(clock.firstFrameWhen([&] {
            return callOn(harness, "showsNewest").toBool();
        }) - start);
        QTest::qWait(1000);
        pageRss = residentMiB();

        // Scroll from the end to the top and back, one 12 px step per frame.
        auto *list = qobject_cast<QQuickItem *>(callOn(harness, "list").value<QObject *>());
        const double top = list->property("originY").toDouble();
        const double end = top + list->property("contentHeight").toDouble() - list->height();
        double y = end;
        int direction = -1;
        int legs = 0;
        double last = -1;
        auto step = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            const double now = clock.now();
            if (last >= 0)
                scrollMs.push_back(now - last);
            last = now;
            if (legs >= 2)
                return;
            y += 12 * direction;
            if (y <= top || y >= end) {
                y = std::clamp(y, top, end);
                direction = -direction;
                ++legs;
            }
            list->setProperty("contentY", y);
        });
        list->setProperty("contentY", end - 1);
        QElapsedTimer wait;
        wait.start();
        while (legs < 2 && wait.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(step);

        if (run + 1 < runs) {
            callOn(harness, "closePage");
            QTest::qWait(300);
        }
    }

    std::printf(
            "runs %d; push to the first frame with the newest rows: median %.0f ms, max %.0f ms\n",
            runs, percentile(firstFrame, 0.5), percentile(firstFrame, 1));
    std::printf("resident memory once settled, above the home page alone: %.1f MiB\n",
                pageRss - homeRss);
    std::printf("scroll frames: %zu, median %.2f ms, p99 %.2f ms, max %.2f ms, over 16 ms: %lld\n",
                scrollMs.size(), percentile(scrollMs, 0.5), percentile(scrollMs, 0.99),
                percentile(scrollMs, 1),
                (long long)std::count_if(scrollMs.begin(), scrollMs.end(),
                                         [](double ms) { return ms > 16; }));
    return 0;
}
