// The settings page with 10,000 blocked users on a real session object fed
// sync replies directly: time from creating the page to its first frame, and
// the GUI thread's extra time for a sync that hands the page a new blocked
// list (list rebuild, layout and the next frame) over the same sync with no
// page. Then the GUI thread's time for picking a 5 MB picture (read, type,
// encoding and posting; the request goes to a closed port).
//
//   bench_settings [runs]
//
// Runs offscreen with the software renderer unless QT_QPA_PLATFORM and
// QT_QUICK_BACKEND say otherwise.

#include "benchkit.h"

#include "authclient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using benchkit::median;
using benchkit::threadCpuMs;

const char *kScene = R"(
import QtQuick
import Kavlo

Item {
    width: 1180
    height: 760
    property alias loaded: pageLoader.active
    Loader {
        id: pageLoader
        anchors.fill: parent
        active: false
        sourceComponent: SettingsPage { session: liveSession }
    }
}
)";

// A sync reply whose blocked list holds `count` users; `round` changes
// every name, so each reply brings a list that differs from the last.
QJsonObject syncReply(int count, int round)
{
    QJsonArray blocked;
    for (int i = 0; i < count; ++i)
        blocked.append(QJsonObject{{"id", 100000 + i},
                                   {"username", QStringLiteral("user%1_%2").arg(i).arg(round)},
                                   {"displayName", QStringLiteral("Blocked User %1").arg(i)},
                                   {"avatarUrl", ""}});
    return {{"ok", true},
            {"me",
             QJsonObject{{"username", "bench"}, {"displayName", "Bench"}, {"theme", "kavlo"}}},
            {"friends", QJsonArray()},
            {"pendingRequests", QJsonArray()},
            {"outgoingRequests", QJsonArray()},
            {"blockedUsers", blocked},
            {"groupChats", QJsonArray()}};
}

// GUI-thread CPU ms of applying one prepared reply and drawing the next frame.
double timedSync(benchkit::FrameClock &clock, AuthClient &client, const QJsonObject &reply)
{
    const double cpu0 = threadCpuMs();
    client.applySyncReplyForTesting(reply);
    clock.nextFrame();
    return threadCpuMs() - cpu0;
}

} // namespace

int main(int argc, char **argv)
{
    benchkit::useOffscreenByDefault();
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KavloBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_settings"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.3"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int users = 10000;

    AuthClient client;
    client.setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/"));
    QQuickView view;
    view.engine()->rootContext()->setContextProperty(QStringLiteral("liveSession"), &client);
    QQmlComponent component(view.engine());
    auto *scene = benchkit::showScene(view, component, kScene, "bench_settings");
    if (!scene)
        return 1;
    benchkit::FrameClock clock(&view);
    clock.nextFrame();

    std::vector<QJsonObject> replies;
    for (int i = 0; i < runs + 1; ++i)
        replies.push_back(syncReply(users, i));
    client.applySyncReplyForTesting(replies.back());
    clock.nextFrame();

    // Opening: creating the page to its first frame, 10,000 blocked users
    // held. Then, in turns, a sync with no page (the session's own share)
    // and the same kind of sync with the page open.
    std::vector<double> opening;
    std::vector<double> baseline;
    std::vector<double> withPage;
    std::vector<double> share;
    for (int i = 0; i < runs; ++i) {
        scene->setProperty("loaded", false);
        clock.nextFrame();
        const double base = timedSync(clock, client, replies[i]);
        QElapsedTimer wall;
        wall.start();
        scene->setProperty("loaded", true);
        clock.nextFrame();
        opening.push_back(double(wall.nsecsElapsed()) / 1e6);
        const double with = timedSync(clock, client, replies[i + 1]);
        baseline.push_back(base);
        withPage.push_back(with);
        share.push_back(with - base);
    }

    // Picking a 5 MB picture: the GUI thread's share of updateAvatar.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    {
        QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
        const QByteArray header("\x89PNG\r\n\x1a\n", 8);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(QRandomGenerator::global()->bounded(256));
        bytes.replace(0, header.size(), header);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            fprintf(stderr, "bench_settings: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::vector<double> picking;
    for (int i = 0; i < std::max(5, runs / 4); ++i) {
        QElapsedTimer wall;
        wall.start();
        client.updateAvatar(QUrl::fromLocalFile(path));
        picking.push_back(double(wall.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    printf("settings page, %d blocked users, %d runs\n", users, runs);
    printf("  open to first frame:          median %.1f ms, worst %.1f ms\n", median(opening),
           *std::max_element(opening.begin(), opening.end()));
    printf("  sync with no page (session):  median %.1f ms CPU\n", median(baseline));
    printf("  sync with the page:           median %.1f ms CPU\n", median(withPage));
    printf("  the page's share of a sync:   median %.1f ms CPU, worst %.1f ms\n", median(share),
           *std::max_element(share.begin(), share.end()));
    printf("  picking a 5 MB picture:       median %.1f ms, worst %.1f ms (GUI thread)\n",
           median(picking), *std::max_element(picking.begin(), picking.end()));
    return 0;
}
