// What a busy account costs the GUI thread, in a real window (never run by
// ctest; run it under Xvfb:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_gui_thread):
//   home   the home page of an account with 500 friends, 200 received
//          requests and 100 groups of 20 members on the real session
//          object: a sync every 1.5 s, each reply text handed to the
//          session's own reply handling (parse, compare, apply, the page's
//          update) as a finished sync.php request is; every other sync
//          moves one conversation to the top and one friend's presence
//   poll   a conversation page of 10,000 rows with the status update of a
//          poll every 500 ms (the read mark moves at every fourth)
//   flick  those 10,000 rows flicked from the end to the top, beside a
//          plain list of 10,000 Labels in the same window
// Each phase is measured beside the same window idle in the same run, its
// idle periods taken between the working ones. A stall is the longest wait
// of a 1 ms timer on the GUI thread, split into the GUI thread's CPU, its
// wait for a processor and the time it was blocked (most of it waiting for
// the render thread's sync); frame gaps are read from frameSwapped while a
// small spinner keeps frames coming.
//
//   bench_gui_thread [home] [poll] [flick]   (all without arguments)

#include "authclient.h"
#include "benchkit.h"
#include "largeaccount.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <vector>

namespace {

using benchkit::percentile;
using benchkit::threadCpuMs;

const char *kHarness = R"(
import QtQuick
import QtQuick.Controls
import Kavlo
import "%1"

Item {
    id: harness
    width: 1180
    height: 760
    property var liveSession: null
    property var page: null
    property var rows: []

    FakeSession { id: fake }

    Rectangle { anchors.fill: parent; color: Theme.bg }

    Component { id: homeComponent; FriendsPage { anchors.fill: parent } }
    Component { id: chatComponent; ChatPage { anchors.fill: parent } }
    Component {
        id: labelsComponent
        ListView {
            anchors.fill: parent
            model: 10000
            delegate: Label {
                required property int index
                width: ListView.view.width
                padding: 12
                text: "Message " + index + (index % 5 === 0 ? ", a longer one that wraps onto a second line." : "")
                wrapMode: Text.Wrap
            }
        }
    }

    Rectangle {
        width: 8; height: 8; color: Theme.accent; z: 10
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }

    function close() {
        if (page) {
            page.destroy()
            page = null
        }
    }
    function showHome() {
        close()
        page = homeComponent.createObject(harness, { session: harness.liveSession })
    }
    function homeRows() {
        return page ? page.conversationKeys.length : 0
    }
    function showConversation(count) {
        close()
        const list = []
        for (let i = 1; i <= count; ++i) {
            const mine = i % 3 === 0
            list.push({ id: i, mine: mine, type: "text", imageUrl: "", voiceUrl: "", videoUrl: "",
                        durationMs: 0, createdAt: "2025-03-04 17:05:09",
                        text: (mine ? "Own message " : "Message from the friend ") + i
                              + (i % 5 === 0 ? ", a longer one that wraps onto a second line in the bubble." : "") })
        }
        rows = list
        fake.applySync({ friends: [{ id: 2, username: "bob", displayName: "Bob", status: "online",
                                     lastSeenAt: null, avatarUrl: "", unreadCount: 0 }] })
        fake.respond.loadMessages = u => fake.messagesLoaded(u, harness.rows)
        page = chatComponent.createObject(harness, { session: fake, friendUsername: "bob",
                                                     friendDisplayName: "Bob" })
    }
    function statuses(delivered, read) {
        fake.messageStatusesUpdated("bob", delivered, read)
    }
    function showLabels() {
        close()
        page = labelsComponent.createObject(harness)
        page.positionViewAtEnd()
    }
    function list() {
        if (!page)
            return null
        if (page instanceof ListView)
            return page
        for (const name of ["messageList"]) {
            const found = findList(page, name)
            if (found)
                return found
        }
        return null
    }
    function findList(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findList(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    function toEnd() {
        const view = list()
        view.positionViewAtEnd()
    }
    // One step of a flick towards the top; false at the top.
    function scrollBy(px) {
        const view = list()
        const top = view.originY
        view.contentY = Math.max(top, view.contentY - px)
        return view.contentY > top
    }
}
)";

// The time the calling thread has spent runnable but not running (waiting
// for a processor), in ms.
double runQueueWaitMs()
{
    static thread_local int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[96] = {};
    if (fd < 0 || ::pread(fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return 0;
    return double(waiting) / 1e6;
}

// A stall of the heartbeat: its length and, of it, the GUI thread's CPU
// time and its wait for a processor (the rest it was blocked, mostly on
// the render thread); -1 where a period's edge ends it.
struct Stall
{
    double ms = 0;
    double cpu = -1;
    double runWait = -1;
    double syncWait = 0; // of the blocked time: waiting for the render thread's sync
    double endsAfter = 0; // ms after the period began
};

struct Window
{
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *harness = nullptr;
    QElapsedTimer clock;
    std::vector<double> frames;
    // Each heartbeat: when, the GUI thread's CPU time and its time spent
    // runnable but waiting for a processor, all in ms.
    struct Beat
    {
        double at;
        double cpu;
        double runWait;
    };
    std::vector<Beat> beats;
    std::vector<double> syncAsked;
    std::vector<double> syncDone;
    QTimer heartbeat;

    bool create(AuthClient *live)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        const QString common =
                QUrl::fromLocalFile(QStringLiteral(KAVLO_SOURCE_DIR "/tests/common")).toString();
        component.setData(QString::fromUtf8(kHarness).arg(common).toUtf8(),
                          QUrl(QStringLiteral("bench_gui_thread.qml")));
        harness = qobject_cast<QQuickItem *>(component.create());
        if (!harness) {
            std::printf("harness: %s\n", qPrintable(component.errorString()));
            return false;
        }
        harness->setProperty("liveSession", QVariant::fromValue(static_cast<QObject *>(live)));
        window.resize(1180, 760);
        harness->setParentItem(window.contentItem());
        clock.start();
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window,
                         [this] { frames.push_back(now()); });
        // A frame's sync: the GUI thread asks for it after its animations
        // and waits until the render thread has synchronized (the render
        // thread writes only while the GUI thread waits).
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window,
                         [this] { syncAsked.push_back(now()); });
        QObject::connect(
                &window, &QQuickWindow::afterSynchronizing, &window,
                [this] { syncDone.push_back(now()); }, Qt::DirectConnection);
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [this] {
            beats.push_back({now(), threadCpuMs(), runQueueWaitMs()});
        });
        window.show();
        return benchkit::waitFor([this] { return window.isExposed() && !frames.empty(); });
    }

    double now() const { return double(clock.nsecsElapsed()) / 1e6; }

    QVariant call(const char *name, const QVariant &a = {}, const QVariant &b = {})
    {
        QVariant result;
        if (b.isValid())
            QMetaObject::invokeMethod(harness, name, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, a), Q_ARG(QVariant, b));
        else if (a.isValid())
            QMetaObject::invokeMethod(harness, name, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, a));
        else
            QMetaObject::invokeMethod(harness, name, Q_RETURN_ARG(QVariant, result));
        return result;
    }

    // Runs the event loop for `ms`, sleeping while there is nothing to do.
    void spin(double ms)
    {
        const double end = now() + ms;
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(std::max(0, int(ms)));
        while (now() < end) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Runs the event loop, sleeping, until `condition` holds (at most 20 s).
    template<typename Condition>
    bool until(Condition condition)
    {
        const double end = now() + 20000;
        QTimer wake;
        wake.start(5);
        while (!condition() && now() < end)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return condition();
    }

    // Longest wait of the heartbeat between `from` and `to` (ms since
    // start), and how the GUI thread spent it.
    Stall longestBeatGap(double from, double to) const
    {
        Stall longest;
        const Beat *last = eachBeatPair(from, to, [&](const Beat &previous, const Beat &b) {
            if (b.at - previous.at > longest.ms)
                longest = {b.at - previous.at, b.cpu - previous.cpu, b.runWait - previous.runWait,
                           syncWaitBetween(previous.at, b.at), b.at - from};
        });
        if (!last || to - last->at > longest.ms)
            longest = {last ? to - last->at : to - from, -1, -1, 0, to - from};
        return longest;
    }

    // The most GUI-thread CPU between two beats from `from` to `to`: the
    // longest piece of work no timer got between (a stall may instead be
    // the thread blocked, which hides a shorter piece of work).
    double longestCpuPiece(double from, double to) const
    {
        double longest = 0;
        eachBeatPair(from, to, [&](const Beat &previous, const Beat &b) {
            longest = std::max(longest, b.cpu - previous.cpu);
        });
        return longest;
    }

    // Calls `pair(previous, beat)` for each two beats in turn between
    // `from` and `to`; gives the last beat there (null: none).
    template<typename Pair>
    const Beat *eachBeatPair(double from, double to, Pair pair) const
    {
        const Beat *last = nullptr;
        for (const Beat &b : beats) {
            if (b.at < from)
                continue;
            if (b.at > to)
                break;
            if (last)
                pair(*last, b);
            last = &b;
        }
        return last;
    }

    // The time between `from` and `to` the GUI thread spent waiting for a
    // frame's sync (from asking for it to the render thread's end of it).
    double syncWaitBetween(double from, double to) const
    {
        double total = 0;
        auto done = syncDone.begin();
        for (double asked : syncAsked) {
            done = std::lower_bound(done, syncDone.end(), asked);
            if (done == syncDone.end())
                break;
            const double a = std::max(asked, from), b = std::min(*done, to);
            if (b > a)
                total += b - a;
            if (asked > to)
                break;
        }
        return total;
    }

    double longestFrameGap(double from, double to) const
    {
        double longest = 0;
        double last = -1;
        for (double t : frames) {
            if (t < from || t > to)
                continue;
            if (last >= 0)
                longest = std::max(longest, t - last);
            last = t;
        }
        return longest;
    }
};

// Figures of one phase: per period (a sync or a poll), its stall; overall
// the GUI thread's CPU time per second and the longest frame gap.
struct Phase
{
    std::vector<double> stalls;
    std::vector<Stall> stallParts;
    std::vector<double> cpuPieces; // each period's longest piece of GUI-thread CPU
    std::vector<double> workCpu; // GUI-thread CPU of each period's own work
    double cpuPerSecond = 0;
    double longestFrameGap = 0;
};

// `act(i)` starts period i's work and returns once it is done. Two passes:
// one with the heartbeat for the stalls, one without it (its wake-ups cost
// CPU of their own) for the CPU time per second.
template<typename Act>
Phase runPhase(Window &w, int periods, double periodMs, Act act)
{
    Phase out;
    w.heartbeat.start();
    double start = w.now();
    for (int i = 0; i < periods; ++i) {
        const double from = w.now();
        act(i);
        w.spin(periodMs - (w.now() - from));
        const Stall stall = w.longestBeatGap(from, w.now());
        out.stalls.push_back(stall.ms);
        out.stallParts.push_back(stall);
        out.cpuPieces.push_back(w.longestCpuPiece(from, w.now()));
    }
    out.longestFrameGap = w.longestFrameGap(start, w.now());
    w.heartbeat.stop();
    w.spin(200);
    start = w.now();
    const double cpu0 = threadCpuMs();
    for (int i = 0; i < periods; ++i) {
        const double from = w.now();
        const double work0 = threadCpuMs();
        act(periods + i);
        out.workCpu.push_back(threadCpuMs() - work0);
        w.spin(periodMs - (w.now() - from));
    }
    out.cpuPerSecond = (threadCpuMs() - cpu0) / ((w.now() - start) / 1000.0);
    return out;
}

// The same as runPhase, with the idle window's periods taken in between
// the working ones (idle, work, idle, work, ...): both see the same load of
// the machine, which moves by more than a poll's work in a few seconds.
// Returns {idle, work}.
template<typename Act>
std::pair<Phase, Phase> runInterleaved(Window &w, int periods, double periodMs, Act act)
{
    Phase out[2];
    w.heartbeat.start();
    for (int i = 0; i < 2 * periods; ++i) {
        const bool working = i % 2 == 1;
        const double from = w.now();
        if (working)
            act(i / 2);
        w.spin(periodMs - (w.now() - from));
        const Stall stall = w.longestBeatGap(from, w.now());
        Phase &p = out[working];
        p.stalls.push_back(stall.ms);
        p.stallParts.push_back(stall);
        p.cpuPieces.push_back(w.longestCpuPiece(from, w.now()));
        p.longestFrameGap = std::max(p.longestFrameGap, w.longestFrameGap(from, w.now()));
    }
    w.heartbeat.stop();
    w.spin(200);
    double cpu[2] = {0, 0}, ms[2] = {0, 0};
    for (int i = 0; i < 2 * periods; ++i) {
        const bool working = i % 2 == 1;
        const double from = w.now();
        const double cpu0 = threadCpuMs();
        if (working) {
            act(periods + i / 2);
            out[1].workCpu.push_back(threadCpuMs() - cpu0);
        }
        w.spin(periodMs - (w.now() - from));
        cpu[working] += threadCpuMs() - cpu0;
        ms[working] += w.now() - from;
    }
    for (int k = 0; k < 2; ++k)
        out[k].cpuPerSecond = cpu[k] / (ms[k] / 1000.0);
    return {out[0], out[1]};
}

void printPhase(const char *name, const Phase &p, double idleCpu = -1)
{
    std::printf("  %-36s stall median %5.1f ms, worst %5.1f ms; longest frame gap %5.1f ms; "
                "GUI-thread CPU %5.1f ms/s",
                name, percentile(p.stalls, 0.5), percentile(p.stalls, 1.0), p.longestFrameGap,
                p.cpuPerSecond);
    if (idleCpu >= 0)
        std::printf(" (%+.1f ms/s over idle); its own work median %.1f ms, worst %.1f ms CPU",
                    p.cpuPerSecond - idleCpu, percentile(p.workCpu, 0.5),
                    percentile(p.workCpu, 1.0));
    std::printf("\n");
    // Where the stalls over 8 ms went: the GUI thread's own CPU, its wait
    // for a processor (other programs), and the rest blocked (the render
    // thread's frame, which the idle window shows as well).
    int over = 0;
    double cpu = 0, runWait = 0, blocked = 0, syncWait = 0;
    for (const Stall &s : p.stallParts) {
        if (s.ms <= 8 || s.cpu < 0)
            continue;
        ++over;
        cpu += s.cpu;
        runWait += s.runWait;
        blocked += s.ms - s.cpu - s.runWait;
        syncWait += s.syncWait;
    }
    if (!p.cpuPieces.empty()) {
        const std::vector<double> later(p.cpuPieces.begin() + 1, p.cpuPieces.end());
        std::printf("  %-36s longest piece of GUI-thread CPU: first period %.1f ms, the others "
                    "median %.1f ms, worst %.1f ms\n",
                    "", p.cpuPieces.front(), later.empty() ? 0.0 : percentile(later, 0.5),
                    later.empty() ? 0.0 : percentile(later, 1.0));
    }
    std::printf("  %-36s %d of %zu periods stall over 8 ms", "", over, p.stallParts.size());
    if (over > 0)
        std::printf(": of them on average %.1f ms the GUI thread's CPU, %.1f ms waiting for a "
                    "processor, %.1f ms blocked (%.1f ms of it on the render thread's sync)",
                    cpu / over, runWait / over, blocked / over, syncWait / over);
    const auto worst = std::max_element(p.stallParts.begin(), p.stallParts.end(),
                                        [](const Stall &a, const Stall &b) { return a.ms < b.ms; });
    if (worst != p.stallParts.end() && worst->cpu >= 0)
        std::printf("; the worst (%.1f ms, %.0f ms into period %d): %.1f CPU, %.1f waiting, "
                    "%.1f blocked (%.1f on the sync)",
                    worst->ms, worst->endsAfter - worst->ms, int(worst - p.stallParts.begin()) + 1,
                    worst->cpu, worst->runWait, worst->ms - worst->cpu - worst->runWait,
                    worst->syncWait);
    std::printf("\n");
}

void benchHome()
{
    AuthClient client;
    client.setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/")); // nothing listens there
    client.setApplicationActiveForTesting(1);
    client.soundObserver = [](const QUrl &) {};
    Window w;
    if (!w.create(&client))
        return;
    const int periods = 12;
    std::vector<QByteArray> replies;
    for (int i = 0; i <= 2 * periods; ++i)
        replies.push_back(largeaccount::syntheticReply(500, 200, 100, 20, i % 2 ? i : 0));

    client.deliverSyncReplyForTesting(replies[0]);
    // The session object alone, with no page: its own share of a sync.
    int applied = 0;
    QObject::connect(&client, &AuthClient::groupChatsChanged, [&] { ++applied; });
    w.until([&] { return applied == 1; });
    const Phase alone = runPhase(w, periods / 2, 1500, [&](int i) {
        const int before = applied;
        client.deliverSyncReplyForTesting(replies[size_t(i + 1)]);
        w.until([&] { return applied > before; });
    });
    w.call("showHome");
    if (!benchkit::waitFor([&] { return w.call("homeRows").toInt() == 600; })) {
        std::printf("home: the list did not fill\n");
        return;
    }
    w.spin(2000);

    QObject *page = w.harness->property("page").value<QObject *>();
    int appliedCount = 0;
    // A period's own work: from the reply's arrival to the page's update
    // after it (the worker's share runs meanwhile on its own thread).
    const auto [idle, syncs] = runInterleaved(w, periods, 1500, [&](int i) {
        const int before = page->property("listRevision").toInt();
        client.deliverSyncReplyForTesting(replies[size_t(i + 1)]);
        if (w.until([&] { return page->property("listRevision").toInt() > before; }))
            ++appliedCount;
    });
    std::printf("home: 500 friends, 200 requests, 100 groups x 20 members, reply %lld bytes, "
                "2 x %d syncs of 1.5 s (%d applied)\n",
                static_cast<long long>(replies[1].size()), periods, appliedCount);
    printPhase("the same window idle", idle);
    printPhase("a sync, the session object alone", alone, idle.cpuPerSecond);
    printPhase("a sync every 1.5 s", syncs, idle.cpuPerSecond);
}

void benchPoll()
{
    Window w;
    if (!w.create(nullptr))
        return;
    w.call("showConversation", 10000);
    w.spin(500);
    w.call("toEnd");
    // The opening's own status update: every own row takes its tick once.
    w.call("statuses", 9300, 9000);
    w.spin(1500);
    const int periods = 24;
    int read = 9000;
    const auto [idle, polls] = runInterleaved(w, periods, 500, [&](int i) {
        if (i % 4 == 3)
            read += 3;
        w.call("statuses", read + 300, read);
    });
    std::printf("poll: a conversation of 10,000 rows, %d status updates of 500 ms\n", periods);
    printPhase("the same window idle", idle);
    printPhase("a poll's status update every 500 ms", polls, idle.cpuPerSecond);
}

std::vector<double> flickGaps(Window &w)
{
    w.call("toEnd");
    w.spin(800);
    const size_t first = w.frames.size();
    QElapsedTimer t;
    t.start();
    bool more = true;
    while (more && t.elapsed() < 120000) {
        const size_t seen = w.frames.size();
        more = w.call("scrollBy", 150).toBool();
        while (w.frames.size() == seen && t.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::vector<double> gaps;
    for (size_t i = first + 1; i < w.frames.size(); ++i)
        gaps.push_back(w.frames[i] - w.frames[i - 1]);
    return gaps;
}

void benchFlick()
{
    Window w;
    if (!w.create(nullptr))
        return;
    w.call("showLabels");
    w.spin(500);
    const std::vector<double> labels = flickGaps(w);
    w.call("showConversation", 10000);
    w.spin(1000);
    w.call("statuses", 9000, 8000);
    w.spin(500);
    const std::vector<double> page = flickGaps(w);
    std::printf("flick: end to top in steps of 150 px a frame\n");
    std::printf("  %-34s %zu frames; frame time median %5.1f ms, p99 %5.1f ms, longest %5.1f ms\n",
                "plain list of 10,000 Labels", labels.size(), percentile(labels, 0.5),
                percentile(labels, 0.99), percentile(labels, 1.0));
    std::printf("  %-34s %zu frames; frame time median %5.1f ms, p99 %5.1f ms, longest %5.1f ms\n",
                "conversation of 10,000 rows", page.size(), percentile(page, 0.5),
                percentile(page, 0.99), percentile(page, 1.0));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KavloBench"));
    QCoreApplication::setApplicationName(QStringLiteral("KavloBenchGuiThread"));
    QStringList which = app.arguments().mid(1);
    if (which.isEmpty())
        which = {QStringLiteral("home"), QStringLiteral("poll"), QStringLiteral("flick")};
    if (which.contains(QStringLiteral("home")))
        benchHome();
    if (which.contains(QStringLiteral("poll")))
        benchPoll();
    if (which.contains(QStringLiteral("flick")))
        benchFlick();
    return 0;
}
