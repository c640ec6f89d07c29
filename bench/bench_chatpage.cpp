// Conversation page benchmark (never run by ctest), in a real window (run it
// under Xvfb: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_chatpage):
//   open   messagesLoaded with 10,000 rows and with 50 (a cached opening):
//          time to the first frame that shows the newest rows; memory above
//          the home page alone
//   flick  scrolling from the end to the top of 10,000 rows: frame times
//   video  a poll bringing a 40 MiB video, with two real session objects
//          and the local chat service: longest frame gap at the receiver
//   bench_chatpage [open] [flick] [video]        (all without arguments)

#include "authclient.h"
#include "crypto.h"

#include "../tests/common/clienthelpers.h"
#include "../tests/common/kavlotestserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

double currentRssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// One window holding the harness; records the time of every frame.
struct Window
{
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *harness = nullptr;
    QElapsedTimer clock;
    std::vector<double> frames; // ms since clock start

    bool create()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KAVLO_BENCH_SOURCE_DIR "/chatpage/harness.qml")));
        QObject *object = component.create();
        harness = qobject_cast<QQuickItem *>(object);
        if (!harness) {
            std::printf("harness: %s\n", qPrintable(component.errorString()));
            return false;
        }
        window.resize(1180, 760);
        harness->setParentItem(window.contentItem());
        clock.start();
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window,
                         [this] { frames.push_back(double(clock.nsecsElapsed()) / 1e6); });
        window.show();
        return QTest::qWaitForWindowExposed(&window, 10000);
    }

    QVariant call(const char *name, const QVariant &arg = {})
    {
        QVariant result;
        if (arg.isValid())
            QMetaObject::invokeMethod(harness, name, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arg));
        else
            QMetaObject::invokeMethod(harness, name, Q_RETURN_ARG(QVariant, result));
        return result;
    }

    // Waits for the first frame swapped after `condition` holds; returns its time.
    double firstFrameWhen(const std::function<bool()> &condition, int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (condition()) {
                const size_t seen = frames.size();
                while (frames.size() == seen && t.elapsed() < timeoutMs)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                return frames.back();
            }
        }
        return -1;
    }
};

void benchOpen()
{
    for (int count : {10000, 50}) {
        Window w;
        if (!w.create())
            return;
        w.call("prepare", count);
        w.call("showHome");
        QTest::qWait(1500);
        const double homeRss = currentRssMiB();
        std::vector<double> firsts, createMs, framesTaken;
        for (int run = 0; run < 5; ++run) {
            const double start = double(w.clock.nsecsElapsed()) / 1e6;
            w.call("openPage");
            createMs.push_back(double(w.clock.nsecsElapsed()) / 1e6 - start);
            const size_t framesBefore = w.frames.size();
            const double first = w.firstFrameWhen([&] { return w.call("showsNewest").toBool(); });
            firsts.push_back(first < 0 ? -1 : first - start);
            framesTaken.push_back(double(w.frames.size() - framesBefore));
            if (run < 4) {
                w.call("closePage");
                QTest::qWait(300);
            }
        }
        QTest::qWait(500);
        const double pageRss = currentRssMiB();
        std::sort(firsts.begin(), firsts.end());
        std::sort(createMs.begin(), createMs.end());
        std::printf("open %5d rows: first frame with the newest rows: median %.0f ms (runs %.0f..%.0f ms; "
                    "creating the page and its rows inside the call %.0f ms, then %.0f frames); "
                    "memory above the home page alone %.1f MiB\n",
                    count, firsts[firsts.size() / 2], firsts.front(), firsts.back(), createMs[createMs.size() / 2],
                    percentile(framesTaken, 0.5), pageRss - homeRss);
    }
}

void benchFlick()
{
    Window w;
    if (!w.create())
        return;
    w.call("prepare", 10000);
    w.call("openPage");
    w.firstFrameWhen([&] { return w.call("showsNewest").toBool(); });
    QTest::qWait(500);
    // 150 px a frame (9000 px/s at 60 frames a second, a fast flick) from the
    // end to the top, one step after each frame.
    w.frames.clear();
    bool more = true;
    int steps = 0;
    QElapsedTimer t;
    t.start();
    while (more && t.elapsed() < 300000) {
        const size_t seen = w.frames.size();
        more = w.call("scrollBy", 150).toBool();
        ++steps;
        while (w.frames.size() == seen && t.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < w.frames.size(); ++i)
        gaps.push_back(w.frames[i] - w.frames[i - 1]);
    std::printf("flick 10000 rows end to top: %d steps of 150 px, %zu frames in %.1f s; frame time median %.1f ms, "
                "p95 %.1f ms, p99 %.1f ms, longest %.1f ms\n",
                steps, w.frames.size(), double(t.elapsed()) / 1000.0, percentile(gaps, 0.5), percentile(gaps, 0.95),
                percentile(gaps, 0.99), percentile(gaps, 1.0));
}

int benchVideo()
{
    KavloTestServer server;
    if (!server.start()) {
        std::printf("video: the local chat service did not start\n");
        return 1;
    }
    const QString password = QStringLiteral("Bench-Pass-123");
    if (!server.createAccount(QStringLiteral("alice"), password) || !server.createAccount(QStringLiteral("bob"), password)
        || !server.makeFriends(QStringLiteral("alice"), password, QStringLiteral("bob"), password)) {
        std::printf("video: accounts could not be set up\n");
        return 1;
    }
    // The page's friend is "bob": Bob sends, Alice watches.
    auto alice = KavloClient::signIn(server, QStringLiteral("alice"), password);
    auto bob = KavloClient::signIn(server, QStringLiteral("bob"), password);
    if (!alice || !bob || !KavloClient::syncNow(*alice) || !KavloClient::syncNow(*bob))
        return 1;
    alice->soundObserver = [](const QUrl &) {};
    bob->soundObserver = [](const QUrl &) {};
    alice->setApplicationActiveForTesting(1);

    Window w;
    if (!w.create())
        return 1;
    w.call("prepare", 0);
    w.harness->setProperty("liveSession", QVariant::fromValue<QObject *>(alice.get()));
    w.call("openPage");
    QTest::qWait(2000);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("video.mp4"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const QByteArray chunk = KavloCrypto::randomBytes(1024 * 1024);
        for (int i = 0; i < 40; ++i)
            f.write(chunk);
    }
    QSignalSpy received(alice.get(), &AuthClient::messageReceived);
    QSignalSpy sent(bob.get(), &AuthClient::ownMessageIdAssigned);
    bob->sendVideoMessage(QStringLiteral("alice"), QUrl::fromLocalFile(path), 12000);
    if (!QTest::qWaitFor([&] { return !sent.isEmpty(); }, 180000)) {
        std::printf("video: the send was not accepted\n");
        return 1;
    }
    // From here on Alice's poll fetches and opens the video.
    w.frames.clear();
    const double from = double(w.clock.nsecsElapsed()) / 1e6;
    if (!QTest::qWaitFor([&] { return !received.isEmpty(); }, 180000)) {
        std::printf("video: nothing arrived at the receiver\n");
        return 1;
    }
    QTest::qWait(1000);
    double longest = 0;
    double previous = from;
    for (double f : w.frames) {
        longest = std::max(longest, f - previous);
        previous = f;
    }
    std::printf("video: a poll bringing a 40 MiB video: %zu frames, longest frame gap %.0f ms; rows %d\n",
                w.frames.size(), longest, w.call("rowCount").toInt());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    KavloClient::isolateUserFolders();
    if (qEnvironmentVariableIsEmpty("KAVLO_SERVER_BIN"))
        qputenv("KAVLO_SERVER_BIN", KAVLO_BENCH_SERVER_BIN);
    QStringList which = app.arguments().mid(1);
    if (which.isEmpty())
        which = {QStringLiteral("open"), QStringLiteral("flick"), QStringLiteral("video")};
    if (which.contains(QStringLiteral("open")))
        benchOpen();
    if (which.contains(QStringLiteral("flick")))
        benchFlick();
    if (which.contains(QStringLiteral("video")))
        return benchVideo();
    return 0;
}
