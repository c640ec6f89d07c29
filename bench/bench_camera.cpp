// The camera page's `show` to its first live frame on the test build's
// stand-in cameras (tests/media/camera), in a real window (run it under Xvfb)
// or offscreen:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_camera [runs]
// Each run opens the page, waits for the first frame at the live picture's
// sink and for the window's next frame after it, then closes the page. The
// first run also builds the capture pipeline; later runs reuse the page.
// The stand-in cameras come from GST_PLUGIN_PATH (set to the build's
// stand-in plug-in unless given).

#include "benchkit.h"
#include "mediabackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Answers the media permission at once, as the session object does on
// this platform.
class PermissionSession : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void requestMediaPermissions() { emit mediaPermissionResult(true); }
    Q_INVOKABLE bool saveImageToFile(const QVariant &, const QString &) { return false; }
signals:
    void mediaPermissionResult(bool granted);
};

const char kScene[] = R"(
import QtQuick
import Kavlo

Item {
    width: 420
    height: 760
    property alias page: page
    CameraCapturePage { id: page; objectName: "page" }
}
)";

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("GST_PLUGIN_PATH"))
        qputenv("GST_PLUGIN_PATH", KAVLO_BENCH_GST_PLUGINS);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path())); // no saved camera
    kavlo::prepareMediaBackend();
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavlo"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavlo"));
    int runs = 8;
    if (argc > 1 && QByteArray(argv[1]).toInt() > 0)
        runs = QByteArray(argv[1]).toInt();

    benchkit::BenchWindow bench(420, 760);
    if (!bench.loadText(kScene, QUrl(QStringLiteral("qrc:/bench_camera/harness.qml"))))
        return 1;
    QQuickItem *harness = bench.harness();
    QQuickWindow &window = bench.window();
    PermissionSession session;
    QObject *page = harness->findChild<QObject *>(QStringLiteral("page"));
    page->setProperty("session", QVariant::fromValue<QObject *>(&session));
    if (!page->property("hasCamera").toBool()) {
        std::printf("no camera (is the stand-in plug-in at %s?)\n",
                    qgetenv("GST_PLUGIN_PATH").constData());
        return 1;
    }
    auto *preview = page->findChild<QObject *>(QStringLiteral("preview"));
    auto *sink = preview->property("videoSink").value<QVideoSink *>();

    QElapsedTimer clock;
    clock.start();
    double lastFrame = -1, lastSwap = -1;
    QObject::connect(
            sink, &QVideoSink::videoFrameChanged, &window,
            [&](const QVideoFrame &frame) {
                if (frame.isValid())
                    lastFrame = double(clock.nsecsElapsed()) / 1e6;
            },
            Qt::DirectConnection);
    QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [&] { lastSwap = double(clock.nsecsElapsed()) / 1e6; }, Qt::DirectConnection);

    std::vector<double> toFrame, toShown;
    std::printf("camera page show() to first live frame, %s, %d runs\n",
                qPrintable(QGuiApplication::platformName()), runs);
    for (int run = 0; run < runs; ++run) {
        lastFrame = lastSwap = -1;
        const double start = double(clock.nsecsElapsed()) / 1e6;
        QMetaObject::invokeMethod(page, "show");
        const bool framed = benchkit::waitFor([&] { return lastFrame > start; });
        const double frameAt = lastFrame;
        const bool shown = framed && benchkit::waitFor([&] { return lastSwap > frameAt; }, 5000);
        if (!framed) {
            std::printf("  run %d: no live frame within 20 s\n", run + 1);
        } else {
            toFrame.push_back(frameAt - start);
            if (shown)
                toShown.push_back(lastSwap - start);
            std::printf("  run %d: frame at the sink %.0f ms, on screen %s ms\n", run + 1,
                        frameAt - start,
                        shown ? qPrintable(QString::number(lastSwap - start, 'f', 0)) : "-");
        }
        QMetaObject::invokeMethod(page, "close");
        QTest::qWait(300);
    }
    if (!toFrame.empty()) {
        std::vector<double> later(toFrame.begin() + 1, toFrame.end());
        std::printf("first run %.0f ms; later runs median %.0f ms, worst %.0f ms (goal 1000 ms)\n",
                    toFrame.front(), benchkit::median(later),
                    later.empty() ? 0 : *std::max_element(later.begin(), later.end()));
    }
    return 0;
}

#include "bench_camera.moc"
