// The media viewers in a real window (run it under Xvfb):
//   video  `show` of a 1080p H.264 clip of about 40 MiB (made here with
//          gst-launch-1.0) to the first frame that holds its picture
//   image  `show` of a 6000 x 4000 photo, from a file URL and from a data
//          URL (as message photos arrive): the longest frame gap while it
//          decodes, the longest stall of the GUI thread, and the time to the
//          first frame that shows it
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_viewers [video]
//   [image] [runs]
//   ... bench_viewers image --cap 3000   the photo decoded to 3000 px wide at most,
//                                        an experiment to compare with
// A small animation beneath the viewers keeps frames coming, so that a stall
// shows as a frame gap.

#include "benchkit.h"
#include "mediabackend.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using benchkit::median;

namespace {

const char kScene[] = R"(
import QtQuick
import Kavlo

Item {
    id: harness
    width: 1280
    height: 800

    property alias imageViewer: imageViewer
    property alias videoViewer: videoViewer

    Rectangle {
        width: 40
        height: 40
        color: "#808080"
        NumberAnimation on x { from: 0; to: 600; duration: 2000; loops: Animation.Infinite }
    }

    ImageViewer { id: imageViewer; objectName: "imageViewer" }
    VideoViewer { id: videoViewer; objectName: "videoViewer" }
}
)";

double nowMs(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e6; }

struct Window
{
    // The engine, the window and the harness; the frame times below are
    // taken on the thread that swaps (the kit's frame clock takes them on
    // the GUI thread).
    benchkit::BenchWindow bench{1280, 800};
    QQuickWindow &window = bench.window();
    QQuickItem *harness = nullptr;
    QElapsedTimer clock;
    std::vector<double> frames; // frame swaps, ms since clock start
    std::vector<double> ticks; // GUI thread timer ticks, ms since clock start
    // Render thread phases: [start, end] of each scene sync (the GUI thread
    // waits meanwhile) and of each frame's rendering.
    std::vector<std::pair<double, double>> syncs, renders;
    double phaseStart = 0;
    QTimer ticker;

    bool create()
    {
        clock.start();
        QObject::connect(
                &window, &QQuickWindow::frameSwapped, &window,
                [this] { frames.push_back(nowMs(clock)); }, Qt::DirectConnection);
        QObject::connect(
                &window, &QQuickWindow::beforeSynchronizing, &window,
                [this] { phaseStart = nowMs(clock); }, Qt::DirectConnection);
        QObject::connect(
                &window, &QQuickWindow::afterSynchronizing, &window,
                [this] { syncs.emplace_back(phaseStart, nowMs(clock)); }, Qt::DirectConnection);
        QObject::connect(
                &window, &QQuickWindow::beforeRendering, &window,
                [this] { phaseStart = nowMs(clock); }, Qt::DirectConnection);
        QObject::connect(
                &window, &QQuickWindow::afterRendering, &window,
                [this] { renders.emplace_back(phaseStart, nowMs(clock)); }, Qt::DirectConnection);
        ticker.setInterval(2);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, &window,
                         [this] { ticks.push_back(nowMs(clock)); });
        ticker.start();
        if (!bench.loadText(kScene, QUrl(QStringLiteral("qrc:/bench_viewers/harness.qml"))))
            return false;
        harness = bench.harness();
        return true;
    }

    QObject *viewer(const char *name) { return harness->findChild<QObject *>(QLatin1String(name)); }

    template<typename T>
    T *part(QObject *viewer, const char *name)
    {
        return viewer->findChild<T *>(QLatin1String(name));
    }

    // Spins the event loop until `condition` holds; false on time-out.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000)
    {
        return benchkit::waitFor(condition, timeoutMs);
    }

    // Time of the first frame swapped after `since` (ms); -1 when none comes.
    double firstFrameAfter(double since, int timeoutMs = 10000)
    {
        double found = -1;
        waitFor(
                [&] {
                    for (double f : frames) {
                        if (f > since) {
                            found = f;
                            return true;
                        }
                    }
                    return false;
                },
                timeoutMs);
        return found;
    }

    // The longest of the phases that began between `from` and `to`.
    static double longestPhase(const std::vector<std::pair<double, double>> &phases, double from,
                               double to)
    {
        double longest = 0;
        for (const auto &p : phases) {
            if (p.first >= from && p.first <= to)
                longest = std::max(longest, p.second - p.first);
        }
        return longest;
    }

    static double longestGap(const std::vector<double> &times, double from, double to)
    {
        double longest = 0;
        double previous = from;
        for (double t : times) {
            if (t < from)
                continue;
            if (t > to)
                break;
            longest = std::max(longest, t - previous);
            previous = t;
        }
        return std::max(longest, to - previous);
    }
};

// ---- video ---------------------------------------------------------------------

QString makeClip(const QString &folder)
{
    // Blocky noise scaled up to 1080p keeps the encoder's output near 36
    // Mbit/s: nine seconds of it come to about 40 MiB.
    const QString path = folder + QStringLiteral("/clip-1080p.mp4");
    const QString pipeline =
            QStringLiteral(
                    "videotestsrc num-buffers=270 pattern=snow ! "
                    "video/x-raw,width=480,height=270,framerate=30/1 ! "
                    "videoscale method=nearest-neighbour ! video/x-raw,width=1920,height=1080 ! "
                    "videoconvert ! "
                    "openh264enc complexity=low ! h264parse ! mp4mux name=mux ! filesink "
                    "location=%1 "
                    "audiotestsrc num-buffers=388 ! audioconvert ! avenc_aac ! aacparse ! mux.")
                    .arg(path);
    QProcess gst;
    gst.setProgram(QStringLiteral("gst-launch-1.0"));
    gst.setArguments(QStringList{QStringLiteral("-q"), QStringLiteral("-e")}
                     + QProcess::splitCommand(pipeline));
    gst.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    gst.start();
    if (!gst.waitForFinished(600000) || gst.exitCode() != 0 || !QFileInfo::exists(path))
        return {};
    return path;
}

void benchVideo(const QString &folder, int runs)
{
    std::printf("video: making the clip...\n");
    std::fflush(stdout);
    const QString clip = makeClip(folder);
    if (clip.isEmpty()) {
        std::printf(
                "video: gst-launch-1.0 could not make the clip (openh264enc, avenc_aac, mp4mux)\n");
        return;
    }
    std::printf("video: clip 1920x1080 H.264 + AAC, %.1f MiB\n",
                double(QFileInfo(clip).size()) / 1048576.0);

    Window w;
    if (!w.create())
        return;
    QObject *viewer = w.viewer("videoViewer");
    QObject *player = w.part<QObject>(viewer, "player");
    QObject *output = w.part<QObject>(viewer, "videoOutput");
    auto *sink = output ? output->property("videoSink").value<QVideoSink *>() : nullptr;
    if (!player || !sink) {
        std::printf("video: the viewer's player or video sink was not found\n");
        return;
    }
    double frameAt = -1;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, &w.window,
                     [&](const QVideoFrame &frame) {
                         if (frameAt < 0 && frame.isValid())
                             frameAt = nowMs(w.clock);
                     });
    QTest::qWait(500);

    std::vector<double> firsts, decoded;
    for (int run = 0; run < runs; ++run) {
        frameAt = -1;
        const double start = nowMs(w.clock);
        QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, QUrl::fromLocalFile(clip)));
        const double inCall = nowMs(w.clock) - start;
        if (!w.waitFor([&] { return frameAt >= 0; })) {
            std::printf("video: run %d: no frame arrived\n", run + 1);
            return;
        }
        const double shown = w.firstFrameAfter(frameAt);
        firsts.push_back(shown - start);
        decoded.push_back(frameAt - start);
        std::printf("video: run %d: show() %.0f ms inside the call, first decoded frame %.0f ms, "
                    "first frame on screen with it %.0f ms\n",
                    run + 1, inCall, frameAt - start, shown - start);
        std::fflush(stdout);
        QTest::qWait(1500);
        QMetaObject::invokeMethod(viewer, "close");
        QTest::qWait(800);
    }
    std::printf("video: show to first frame: median %.0f ms (first run %.0f ms; decoded frame "
                "median %.0f ms); "
                "goal 400 ms\n",
                median(firsts), firsts.front(), median(decoded));
    player->setProperty("source", QUrl());
    QTest::qWait(500);
}

// ---- image ---------------------------------------------------------------------

// A 6000 x 4000 JPEG with the detail of a photo (gradients, shapes and fine
// noise), so that decoding costs what a camera's picture costs.
QString makePhoto(const QString &folder)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    {
        QPainter p(&image);
        QLinearGradient g(0, 0, 6000, 4000);
        g.setColorAt(0, QColor(40, 90, 160));
        g.setColorAt(0.5, QColor(220, 180, 90));
        g.setColorAt(1, QColor(30, 120, 60));
        p.fillRect(image.rect(), g);
        QRandomGenerator rng(7);
        for (int i = 0; i < 400; ++i) {
            p.setBrush(QColor::fromRgb(rng.generate()));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(rng.bounded(6000), rng.bounded(4000)), rng.bounded(20, 400),
                          rng.bounded(20, 400));
        }
    }
    QRandomGenerator rng(11);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n, 255));
        }
    }
    const QString path = folder + QStringLiteral("/photo-6000x4000.jpg");
    return image.save(path, "JPG", 90) ? path : QString();
}

void benchImage(const QString &folder, int runs, int cap)
{
    const QString photo = makePhoto(folder);
    if (photo.isEmpty()) {
        std::printf("image: the photo could not be written\n");
        return;
    }
    QFile file(photo);
    file.open(QIODevice::ReadOnly);
    const QString dataUrl =
            QStringLiteral("data:image/jpeg;base64,") + QLatin1String(file.readAll().toBase64());
    std::printf("image: photo 6000x4000 JPEG, %.1f MiB (data URL %.1f MiB of text)\n",
                double(QFileInfo(photo).size()) / 1048576.0, double(dataUrl.size()) / 1048576.0);

    Window w;
    if (!w.create())
        return;
    QObject *viewer = w.viewer("imageViewer");
    QObject *image = w.part<QObject>(viewer, "photo");
    if (!image) {
        std::printf("image: the viewer's picture was not found\n");
        return;
    }
    // An experiment only: the picture decoded to at most `cap` px wide (the
    // viewer itself decodes it at full resolution).
    if (cap > 0) {
        image->setProperty("sourceSize", QSize(cap, 0));
        std::printf("image: EXPERIMENT: decoded to at most %d px wide\n", cap);
    }
    QTest::qWait(500);

    struct Source
    {
        const char *name;
        QVariant value;
    };
    const Source sources[] = {{"file URL", QUrl::fromLocalFile(photo)}, {"data URL", dataUrl}};
    for (const Source &source : sources) {
        std::vector<double> shownTimes, gaps, stalls, inCalls;
        for (int run = 0; run < runs; ++run) {
            const double start = nowMs(w.clock);
            QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, source.value));
            const double inCall = nowMs(w.clock) - start;
            // Image.Ready is 1, Image.Error 3.
            if (!w.waitFor(
                        [&] {
                            const int status = image->property("status").toInt();
                            return status == 1 || status == 3;
                        },
                        30000)) {
                std::printf("image: %s run %d: still loading after 30 s\n", source.name, run + 1);
                return;
            }
            const double ready = nowMs(w.clock);
            if (image->property("status").toInt() != 1) {
                std::printf("image: %s run %d: the picture failed (status %d)\n", source.name,
                            run + 1, image->property("status").toInt());
                return;
            }
            const double shown = w.firstFrameAfter(ready);
            QTest::qWait(300);
            const double end = nowMs(w.clock);
            const double gap = Window::longestGap(w.frames, start, shown);
            const double gapAfter = Window::longestGap(w.frames, start, end);
            const double stall = Window::longestGap(w.ticks, start, end);
            const double sync = Window::longestPhase(w.syncs, start, end);
            const double render = Window::longestPhase(w.renders, start, end);
            shownTimes.push_back(shown - start);
            gaps.push_back(gapAfter);
            stalls.push_back(stall);
            inCalls.push_back(inCall);
            std::printf(
                    "image: %s run %d: show() %.0f ms inside the call, ready %.0f ms, shown %.0f "
                    "ms; "
                    "longest frame gap %.0f ms until shown, %.0f ms including the 300 ms after; "
                    "longest GUI thread stall %.0f ms; longest scene sync %.0f ms, frame rendering "
                    "%.0f ms\n",
                    source.name, run + 1, inCall, ready - start, shown - start, gap, gapAfter,
                    stall, sync, render);
            std::fflush(stdout);
            QMetaObject::invokeMethod(viewer, "close");
            // The same source again would load nothing: start from none.
            image->setProperty("source", QUrl());
            QTest::qWait(500);
        }
        std::printf("image: %s: shown median %.0f ms (goal 1500 ms), longest frame gap median %.0f "
                    "ms, worst "
                    "%.0f ms (goal: none over 50 ms), GUI stall median %.0f ms, show() inside the "
                    "call median %.0f ms\n",
                    source.name, median(shownTimes), median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()), median(stalls), median(inCalls));
    }
}

} // namespace

int main(int argc, char **argv)
{
    kavlo::prepareMediaBackend();
    QGuiApplication app(argc, argv);
    QStringList which;
    int runs = 5;
    int cap = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--cap") && i + 1 < args.size()) {
            cap = args.at(++i).toInt();
            continue;
        }
        bool number = false;
        const int n = arg.toInt(&number);
        if (number && n > 0)
            runs = n;
        else
            which << arg;
    }
    if (which.isEmpty())
        which = {QStringLiteral("video"), QStringLiteral("image")};
    QTemporaryDir folder;
    if (which.contains(QStringLiteral("video")))
        benchVideo(folder.path(), runs);
    if (which.contains(QStringLiteral("image")))
        benchImage(folder.path(), runs, cap);
    return 0;
}
