// What a signed-in window makes and costs before anybody asks for anything:
//
//   hand-over   from the sign-in page's hand-over (the push of the home page)
//               to the home page's first frame, with 3 friends and with 300
//               friends and 30 groups, side by side with a bare page that
//               holds the same list of rows;
//   open        the first opening of a conversation with 50 cached rows in
//               the home page's pane (the pane's page made at that moment);
//   idle        CPU and context switches (wakeups) per second of the whole
//               process, idle with the home page, with a conversation in the
//               pane, and with a bare Material window, on the stand-in
//               session (no network, no sound: what the screens cost alone);
//   startup     process start to the first frame of the sign-in page (the
//               program's own window) against a bare Material window, each
//               in a process of its own.
//
//   bench_ondemand [runs] [handover] [open] [idle] [startup]
//
// Runs offscreen with the software renderer unless QT_QPA_PLATFORM and
// QT_QUICK_BACKEND say otherwise.

#include "benchkit.h"
#include "mediabackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using benchkit::median;
using benchkit::waitFor;

const char *kScene = R"(
import QtQuick
import QtQuick.Controls
import Kavlo
import "%1"

Item {
    id: scene
    width: 1180
    height: 760

    FakeSession { id: fake }

    readonly property real base: Date.now()
    function pad(n) { return (n < 10 ? "0" : "") + n }
    function stamp(secs) {
        const d = new Date(base - secs * 1000)
        return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
    }

    property int friendCount: 3
    property int groupCount: 0

    function lists() {
        const friends = []
        for (let i = 0; i < friendCount; ++i)
            friends.push({ id: 1000 + i, username: "user" + i, displayName: "User Number " + i,
                           publicKey: "", status: i % 3 ? "online" : "away", lastSeenAt: stamp(i * 7),
                           lastMessageAt: i % 2 === 0 ? stamp(600 + i * 60) : null, groupId: null,
                           bio: "", avatarUrl: "", unreadCount: i % 5 })
        const groups = []
        for (let g = 0; g < groupCount; ++g)
            groups.push({ id: g + 1, name: "Group " + g, creatorId: 1, currentKeyVersion: 1,
                          lastMessageAt: g % 2 ? stamp(300 + g * 90) : null, unread: g % 7,
                          members: [{}, {}, {}, {}, {}], myKeys: [], people: [] })
        return { friends: friends, groupChats: groups }
    }

    // The bare page's rows: a name and a second line per conversation.
    function bareRows() {
        const rows = []
        for (let i = 0; i < friendCount; ++i)
            rows.push({ name: "User Number " + i, line: i % 3 ? "Online" : "Away" })
        for (let g = 0; g < groupCount; ++g)
            rows.push({ name: "Group " + g, line: "5 members" })
        return rows
    }

    function cachedMessages(n) {
        const list = []
        for (let i = 0; i < n; ++i)
            list.push({ id: 100 + i, mine: i % 2 === 0, type: "text", text: "Message number " + i + " of the cache",
                        imageUrl: "", voiceUrl: "", videoUrl: "", durationMs: 0, createdAt: stamp(3600 - i * 30) })
        return list
    }

    function setup(friends, groups) {
        friendCount = friends
        groupCount = groups
        fake.calls = []
        fake.applySync(lists())
        const cached = cachedMessages(50)
        // The first sync of a page answers on a later turn, as the service's
        // would: from a timer, which runs after the window's frame timer that
        // is already due (a reply comes from the socket, never as a posted
        // call ahead of the frame). The lists are made here once: making
        // them and the stand-in's book-keeping are the service's work, which
        // the real session does on its sync thread.
        replyTimer.reply = lists()
        fake.respond = ({
            loadMessages: (username) => fake.messagesLoaded(username, cached),
            refreshFriends: () => replyTimer.restart()
        })
    }

    Timer {
        id: replyTimer
        property var reply: ({})
        interval: 0
        onTriggered: fake.applySync(reply)
    }

    property var pushed: null
    function handOver(kind) {
        fake.calls = []
        pushed = stack.push(kind === "home" ? homeComponent : bareComponent,
                            kind === "home" ? {} : { rows: bareRows() }, StackView.Immediate)
    }
    function back() {
        stack.pop(null, StackView.Immediate)
        pushed = null
    }
    function openConversation() {
        pushed.pickChat("user1", "User Number 1")
    }
    readonly property bool homeReady: pushed !== null && pushed.loadingFriends === false

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item {}
    }

    Component {
        id: homeComponent
        FriendsPage { session: fake }
    }

    Component {
        id: bareComponent
        Item {
            id: bare
            property var rows: []
            ListView {
                anchors.fill: parent
                anchors.margins: 20
                spacing: 8
                model: bare.rows
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    width: ListView.view.width
                    height: 64
                    radius: 12
                    color: Theme.surface
                    Rectangle {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: 12
                        color: Theme.accent
                    }
                    Column {
                        x: 64
                        anchors.verticalCenter: parent.verticalCenter
                        Label { text: row.modelData.name; font.bold: true }
                        Label { text: row.modelData.line; font.pixelSize: 11 }
                    }
                }
            }
        }
    }
}
)";

// Runs `action`, then waits for the next frame; returns wall milliseconds.
template<typename Action>
double toNextFrame(QQuickWindow &window, Action action)
{
    bool armed = false, swapped = false;
    auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        if (armed)
            swapped = true;
    });
    QElapsedTimer wall;
    wall.start();
    action();
    armed = true;
    window.update();
    waitFor([&] { return swapped; });
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

long contextSwitches()
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")
                || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return total;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// { % of a core, context switches per second } over `seconds` of idling.
std::pair<double, double> idle(int seconds)
{
    // Opening a page leaves a few seconds of settling (layout, the list's
    // last moves, fades); idle is what follows.
    settle(4000);
    const double cpu0 = processCpuMs();
    const long switches0 = contextSwitches();
    QElapsedTimer wall;
    wall.start();
    settle(seconds * 1000);
    const double elapsed = double(wall.elapsed());
    return {100.0 * (processCpuMs() - cpu0) / elapsed,
            double(contextSwitches() - switches0) * 1000.0 / elapsed};
}

// The child process of the start-up run: the program's window or a bare one,
// made as main() makes it; prints the milliseconds from process start to the
// first frame.
int startupChild(int argc, char **argv, bool program)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    kavlo::prepareMediaBackend();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Kavlo"));
    QGuiApplication::setApplicationName(QStringLiteral("Kavlo"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (program)
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kavlo/qml/Main.qml")));
    else
        engine.loadData(benchkit::kBareMaterialWindow);
    auto *window = engine.rootObjects().isEmpty()
                           ? nullptr
                           : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        printf("%.1f\n", double(sinceMain.nsecsElapsed()) / 1e6);
        fflush(stdout);
        app.exit(0);
    });
    return app.exec();
}

double startupRun(const QString &self, const QString &kind)
{
    // From the start of the process (loading the libraries included) to the
    // child's report of its first frame.
    QProcess child;
    QElapsedTimer wall;
    wall.start();
    child.start(self, {QStringLiteral("--startup-child"), kind});
    if (!child.waitForReadyRead(60000))
        return -1;
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    child.waitForFinished(60000);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && strcmp(argv[1], "--startup-child") == 0)
        return startupChild(argc, argv, strcmp(argv[2], "program") == 0);

    benchkit::useOffscreenByDefault();
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    // Settings, caches and the remembered session of a home of its own.
    QTemporaryDir home;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8() + "/" + name);

    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Kavlo"));
    QGuiApplication::setApplicationName(QStringLiteral("Kavlo"));
    QStringList parts;
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.toInt() > 0)
            runs = arg.toInt();
        else
            parts << arg;
    }
    if (parts.isEmpty())
        parts = {QStringLiteral("handover"), QStringLiteral("open"), QStringLiteral("idle"),
                 QStringLiteral("startup")};

    QQuickView view;
    QQmlComponent component(view.engine());
    auto *scene = benchkit::showScene(view, component, kScene, "bench_ondemand");
    if (!scene)
        return 1;
    toNextFrame(view, [] {});

    auto setup = [&](int friends, int groups) {
        QMetaObject::invokeMethod(scene, "setup", Q_ARG(QVariant, friends),
                                  Q_ARG(QVariant, groups));
    };
    auto handOver = [&](const char *kind) {
        return toNextFrame(view, [&] {
            QMetaObject::invokeMethod(scene, "handOver",
                                      Q_ARG(QVariant, QString::fromLatin1(kind)));
        });
    };
    auto back = [&] {
        QMetaObject::invokeMethod(scene, "back");
        // The popped page is deleted later, and "later" would be the main
        // loop, which never runs here: without this every page of the run
        // would stay alive and follow the stand-in's syncs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        toNextFrame(view, [] {});
    };

    printf("bench_ondemand: %d runs each (medians; the first run of each kind apart)\n", runs);
    if (parts.contains(QStringLiteral("handover"))) {
        const int sizes[][2] = {{3, 0}, {300, 30}};
        for (const auto &size : sizes) {
            setup(size[0], size[1]);
            std::vector<double> home, bare;
            double firstHome = 0, firstBare = 0;
            for (int i = 0; i <= runs; ++i) {
                const double h = handOver("home");
                back();
                const double b = handOver("bare");
                back();
                if (i == 0) {
                    firstHome = h;
                    firstBare = b;
                } else {
                    home.push_back(h);
                    bare.push_back(b);
                }
            }
            printf("  hand-over to first frame, %3d friends %2d groups: home page %7.1f ms, bare "
                   "page %6.1f ms, ratio %4.2f (first run %6.1f / %5.1f ms)\n",
                   size[0], size[1], median(home), median(bare), median(home) / median(bare),
                   firstHome, firstBare);
        }
    }

    if (parts.contains(QStringLiteral("open"))) {
        setup(300, 30);
        std::vector<double> open;
        double first = 0;
        for (int i = 0; i <= runs; ++i) {
            handOver("home");
            if (!waitFor([&] { return scene->property("homeReady").toBool(); }))
                fprintf(stderr, "bench_ondemand: the home page's first list never came\n");
            settle(200);
            const double ms = toNextFrame(
                    view, [&] { QMetaObject::invokeMethod(scene, "openConversation"); });
            back();
            if (i == 0)
                first = ms;
            else
                open.push_back(ms);
        }
        printf("  first opening of a conversation, 50 cached rows, in the pane: %6.1f ms (first "
               "run %6.1f ms)\n",
               median(open), first);
    }

    if (parts.contains(QStringLiteral("idle"))) {
        const int seconds = 5;
        const auto none = idle(seconds);
        printf("  idle, stand-in scene with no page:        %5.2f %% of a core, %6.1f wakeups/s\n",
               none.first, none.second);
        const int sizes[][2] = {{3, 0}, {300, 30}};
        for (const auto &size : sizes) {
            setup(size[0], size[1]);
            handOver("home");
            waitFor([&] { return scene->property("homeReady").toBool(); });
            const auto home = idle(seconds);
            printf("  idle, home page, %3d friends %2d groups:  %5.2f %% of a core, %6.1f "
                   "wakeups/s\n",
                   size[0], size[1], home.first, home.second);
            QMetaObject::invokeMethod(scene, "openConversation");
            const auto chat = idle(seconds);
            printf("  idle, conversation in the pane:           %5.2f %% of a core, %6.1f "
                   "wakeups/s\n",
                   chat.first, chat.second);
            back();
        }
    }

    if (parts.contains(QStringLiteral("startup"))) {
        const QString self = QCoreApplication::applicationFilePath();
        std::vector<double> program, bare;
        for (int i = 0; i < std::max(11, runs); ++i) {
            program.push_back(startupRun(self, QStringLiteral("program")));
            bare.push_back(startupRun(self, QStringLiteral("bare")));
        }
        printf("  start-up to the first frame: sign-in page %6.1f ms, bare Material window %6.1f "
               "ms, ratio %4.2f\n",
               median(program), median(bare), median(program) / median(bare));
    }
    return 0;
}
