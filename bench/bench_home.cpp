// The home page with 1,000 friends and 100 group chats on the stand-in
// session of the screen tests: time to the page's first frame, and the
// GUI thread's time for a sync that changes nothing and for one that moves a
// conversation to the top (signals, list rebuild, layout and the next frame).
//
//   bench_home [runs]
//
// Runs offscreen with the software renderer unless QT_QPA_PLATFORM and
// QT_QUICK_BACKEND say otherwise.

#include "benchkit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QTimer>

#include <functional>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using benchkit::median;
using benchkit::threadCpuMs;

const char *kScene = R"(
import QtQuick
import Kavlo
import "%1"

Item {
    id: scene
    width: 1180
    height: 760
    property alias loaded: pageLoader.active
    property int revision: pageLoader.item ? pageLoader.item.listRevision : -1
    property int moves: 0

    FakeSession { id: fake }

    function pad(n) { return (n < 10 ? "0" : "") + n }
    // One clock reading for the whole run: a sync that changes nothing
    // brings exactly the same texts.
    readonly property real base: Date.now()
    function stamp(secs) {
        const d = new Date(base - secs * 1000)
        return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
    }

    // A fresh copy of the account's lists, as a real sync hands over. The
    // friends 0, 2, 4, ... have talked (one minute apart), the others not.
    function lists() {
        const friends = []
        for (let i = 0; i < 1000; ++i) {
            const talked = i % 2 === 0
            friends.push({ id: 1000 + i, username: "user" + i, displayName: "User Number " + i,
                           publicKey: "", status: i % 3 ? "online" : "away",
                           lastSeenAt: stamp(i * 7), lastMessageAt: talked ? stamp(600 + i * 60) : null,
                           groupId: null, bio: "", avatarUrl: "", unreadCount: i % 5 })
        }
        // The moved conversation: the friend that talked longest ago gets a message now.
        if (moves > 0)
            friends[998].lastMessageAt = stamp(-moves)
        const groups = []
        for (let g = 0; g < 100; ++g)
            groups.push({ id: g + 1, name: "Group " + g, creatorId: 1, currentKeyVersion: 1,
                          lastMessageAt: g % 2 ? stamp(300 + g * 90) : null, unread: g % 7,
                          members: [{}, {}, {}, {}, {}], myKeys: [], people: [] })
        return { friends: friends, groupChats: groups }
    }

    // The next sync's lists, made before the clock starts.
    property var pending: null
    function prepare(move) {
        if (move)
            moves += 1
        pending = lists()
    }
    function sync() {
        fake.applySync(pending)
    }

    Component.onCompleted: fake.applySync(lists())

    Loader {
        id: pageLoader
        anchors.fill: parent
        active: false
        sourceComponent: FriendsPage { session: fake }
    }
}
)";

// Runs `action`, then waits for the list's rebuild and the frame after it.
// Returns { wall ms, GUI-thread CPU ms }.
std::pair<double, double> timedSync(benchkit::FrameClock &clock, QObject *scene, bool move)
{
    const int before = scene->property("revision").toInt();
    QMetaObject::invokeMethod(scene, "prepare", Q_ARG(QVariant, move));
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    QMetaObject::invokeMethod(scene, "sync");
    benchkit::waitFor([&] { return scene->property("revision").toInt() > before; });
    clock.nextFrame();
    const double cpu = threadCpuMs() - cpu0;
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    return {ms, cpu};
}

// The stand-in session's own share: the same sync and the next frame with no
// page listening.
double timedBaseline(benchkit::FrameClock &clock, QObject *scene)
{
    QMetaObject::invokeMethod(scene, "prepare", Q_ARG(QVariant, false));
    const double cpu0 = threadCpuMs();
    QMetaObject::invokeMethod(scene, "sync");
    clock.nextFrame();
    return threadCpuMs() - cpu0;
}

} // namespace

int main(int argc, char **argv)
{
    benchkit::useOffscreenByDefault();
    qputenv("QML_XHR_ALLOW_FILE_READ", "1");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QQuickView view;
    QQmlComponent component(view.engine());
    auto *scene = benchkit::showScene(view, component, kScene, "bench_home");
    if (!scene)
        return 1;
    benchkit::FrameClock clock(&view);
    clock.nextFrame();

    std::vector<double> baseline;
    for (int i = 0; i < runs; ++i)
        baseline.push_back(timedBaseline(clock, scene));

    // First frame of the page, its 1,100 rows included.
    QElapsedTimer wall;
    wall.start();
    scene->setProperty("loaded", true);
    clock.nextFrame();
    const double firstFrameMs = double(wall.nsecsElapsed()) / 1e6;

    // Let the first sync's deferred rebuild and the fade of the cover pass.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    std::vector<double> sameWall, sameCpu, moveWall, moveCpu;
    for (int i = 0; i < runs; ++i) {
        const auto same = timedSync(clock, scene, false);
        sameWall.push_back(same.first);
        sameCpu.push_back(same.second);
        const auto moved = timedSync(clock, scene, true);
        moveWall.push_back(moved.first);
        moveCpu.push_back(moved.second);
    }

    printf("bench_home: 1000 friends, 100 groups, %d runs each (medians)\n", runs);
    printf("  first frame of the page          %8.1f ms\n", firstFrameMs);
    const double standIn = median(baseline);
    printf("  stand-in session alone           %8.1f ms GUI-thread CPU (its lists, signals, a "
           "frame)\n",
           standIn);
    printf("  sync changing nothing            %8.1f ms wall, %8.1f ms GUI-thread CPU, page's "
           "share %5.1f ms\n",
           median(sameWall), median(sameCpu), median(sameCpu) - standIn);
    printf("  sync moving one to the top       %8.1f ms wall, %8.1f ms GUI-thread CPU, page's "
           "share %5.1f ms\n",
           median(moveWall), median(moveCpu), median(moveCpu) - standIn);
    return 0;
}
