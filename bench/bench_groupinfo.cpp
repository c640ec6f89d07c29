// The group information panel of a 200-member group while syncs replace the
// session's groupChats every 1500 ms: time to open, frame times while the
// member list scrolls, and member rows created across 10 unchanged syncs.
//
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_groupinfo [runs]
//
// The stand-in session is a QML object of the benchmark's own: the same
// properties the panel reads, with a timer that replaces groupChats by an
// equal copy, as a sync does.

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchkit.h"

using benchkit::percentile;

namespace {

const char kScene[] = R"(
import QtQuick
import Kavlo

Item {
    width: 420
    height: 760

    // The window's colour.
    readonly property color background: Theme.bg
    property alias panel: panel
    property alias session: session

    QtObject {
        id: session
        objectName: "session"
        property var friends: []
        property var groupChats: []
        property string myUsername: "ann"
        property int syncs: 0
        signal groupChatError(string message)
        signal profileChanged()

        function build() {
            const members = []
            for (let i = 0; i < 200; ++i)
                members.push({ id: i === 0 ? 1 : 1099511627781 + i, username: i === 0 ? "ann" : "user" + i,
                               displayName: i === 0 ? "Ann" : "Member number " + i,
                               avatarUrl: i % 5 === 0 ? "qrc:/qt/qml/Kavlo/assets/logo-512.png" : "",
                               publicKey: "" })
            return [{ id: 7, name: "Crowd", creatorId: 1, currentKeyVersion: 1, members: members,
                      people: [], myKeys: [] }]
        }
        // What a sync does: the whole list replaced by an equal copy.
        function sync() {
            groupChats = build()
            syncs += 1
        }
        Component.onCompleted: sync()
    }

    Timer {
        objectName: "syncTimer"
        interval: 1500
        repeat: true
        running: true
        onTriggered: session.sync()
    }

    Item {
        anchors.fill: parent
        GroupInfoPanel { id: panel; objectName: "panel"; session: session; groupId: 7 }
    }
}
)";

// Runs the event loop until `done` holds or `ms` pass, without sleeping
// between events (a sleep would stretch the frames being measured).
template<typename F>
bool spinUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The member rows that exist now (delegates live in the list's content item).
QSet<QObject *> memberRows(QObject *list)
{
    QSet<QObject *> rows;
    auto *content = list->property("contentItem").value<QQuickItem *>();
    const auto children = content ? content->childItems() : QList<QQuickItem *>();
    for (QQuickItem *child : children)
        if (child->objectName() == QLatin1String("memberRow"))
            rows.insert(child);
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    // Frames as fast as they can be made, so that an interval is a frame's cost.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");

    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    benchkit::BenchWindow bench(420, 760);
    if (!bench.loadText(kScene, QUrl(QStringLiteral("bench_groupinfo.qml"))))
        return 1;
    QQuickItem *root = bench.harness();
    QQuickWindow *window = &bench.window();
    window->setColor(root->property("background").value<QColor>());
    QObject *panel = root->property("panel").value<QObject *>();
    QObject *session = root->property("session").value<QObject *>();
    QObject *list = panel->property("memberList").value<QObject *>();
    auto *flick = qobject_cast<QQuickItem *>(list);
    benchkit::FrameClock &clock = bench.clock();

    std::vector<double> openCall, openFrame, openedAt, frameMs, idleMs, syncOpenMs, syncClosedMs;
    int rowsBuiltBySyncs = 0;
    int rowsShown = 0;
    for (int run = 0; run < runs; ++run) {
        // Opening: the open() call itself, then the first frame with the rows.
        const size_t framesBefore = clock.count();
        const double t0 = clock.now();
        QMetaObject::invokeMethod(panel, "open");
        openCall.push_back(clock.now() - t0);
        spinUntil([&] { return clock.count() > framesBefore && !memberRows(list).isEmpty(); },
                  5000);
        openFrame.push_back(clock.frames().back() - t0);
        spinUntil([&] { return panel->property("opened").toBool(); }, 5000);
        openedAt.push_back(clock.now() - t0);

        // Ten unchanged syncs, each followed by a frame: rows created anew.
        QSet<QObject *> seen = memberRows(list);
        rowsShown = seen.size();
        for (int i = 0; i < 10; ++i) {
            const double s0 = clock.now();
            QMetaObject::invokeMethod(session, "sync");
            syncOpenMs.push_back(clock.now() - s0);
            const size_t f = clock.count();
            spinUntil([&] { return clock.count() > f; }, 2000);
            const QSet<QObject *> now = memberRows(list);
            for (QObject *row : now)
                rowsBuiltBySyncs += seen.contains(row) ? 0 : 1;
            seen = now;
        }

        // Scrolling from the top to the end and back, 12 px per frame, each
        // step made as the previous frame is swapped, while the 1500 ms syncs
        // go on.
        const double end = flick->property("contentHeight").toDouble() - flick->height();
        flick->setProperty("contentY", 0.0);
        QTest::qWait(50);
        double y = 0;
        int direction = 1;
        int legs = 0;
        double last = -1;
        QMetaObject::Connection step =
                QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
                    const double now = clock.now();
                    if (last >= 0)
                        frameMs.push_back(now - last);
                    last = now;
                    if (legs >= 2)
                        return;
                    y += 12 * direction;
                    if (y >= end || y <= 0) {
                        y = std::clamp(y, 0.0, end);
                        direction = -direction;
                        ++legs;
                    }
                    flick->setProperty("contentY", y);
                });
        flick->setProperty("contentY", 1.0);
        spinUntil([&] { return legs >= 2; }, 120000);
        QObject::disconnect(step);

        // The floor: the same panel redrawn with nothing changed.
        {
            int redraws = 0;
            double previous = -1;
            QMetaObject::Connection again =
                    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
                        const double now = clock.now();
                        if (previous >= 0)
                            idleMs.push_back(now - previous);
                        previous = now;
                        if (++redraws < 300)
                            window->update();
                    });
            window->update();
            spinUntil([&] { return redraws >= 300; }, 60000);
            QObject::disconnect(again);
        }

        QMetaObject::invokeMethod(panel, "close");
        spinUntil([&] { return !panel->property("visible").toBool(); }, 5000);
        for (int i = 0; i < 10; ++i) {
            const double s0 = clock.now();
            QMetaObject::invokeMethod(session, "sync");
            syncClosedMs.push_back(clock.now() - s0);
        }
        QTest::qWait(100);
    }

    const int syncs = session->property("syncs").toInt();
    printf("runs %d, syncs during the runs %d, rows shown %d\n", runs, syncs, rowsShown);
    printf("open() call:                 median %.1f ms, max %.1f ms\n", percentile(openCall, 0.5),
           percentile(openCall, 1));
    printf("open() to first frame:       median %.1f ms, max %.1f ms\n", percentile(openFrame, 0.5),
           percentile(openFrame, 1));
    printf("open() to opened (fade-in):  median %.1f ms\n", percentile(openedAt, 0.5));
    printf("scroll frames: %zu, median %.2f ms, p99 %.2f ms, max %.2f ms, over 16 ms: %lld\n",
           frameMs.size(), percentile(frameMs, 0.5), percentile(frameMs, 0.99),
           percentile(frameMs, 1),
           (long long)std::count_if(frameMs.begin(), frameMs.end(),
                                    [](double ms) { return ms > 16; }));
    printf("redraw, nothing changed: median %.2f ms, p99 %.2f ms\n", percentile(idleMs, 0.5),
           percentile(idleMs, 0.99));
    printf("one unchanged sync (stand-in builds the list + panel): open %.2f ms, closed %.2f ms "
           "(medians)\n",
           percentile(syncOpenMs, 0.5), percentile(syncClosedMs, 0.5));
    printf("rows created by %d unchanged syncs: %d\n", 10 * runs, rowsBuiltBySyncs);
    return 0;
}
