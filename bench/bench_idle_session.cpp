// A signed-in window left alone, with the real session object against the
// local chat service (its sync and poll timers running as in use): CPU time
// of the whole process and context switches of all its threads (wakeups)
// per second, beside a bare Material window idle in the same process.
//
//   home          signed in, the home page shown, nothing touched;
//   conversation  a direct conversation open in the home page's pane, then
//                 the same after a friend request's sound has played.
//
// Each is measured for `seconds` (10 by default) after 4 s of settling. The
// threads that woke most are listed under each figure.
//
//   tests/media/with-pulse build/bench/bench_idle_session [seconds] [bare] [signin] [home]
//   [conversation]
//
// Runs offscreen with the software renderer unless QT_QPA_PLATFORM and
// QT_QUICK_BACKEND say otherwise; the service is a process of its own and is
// not counted.

#include "../tests/common/kavlotestserver.h"
#include "authclient.h"
#include "benchkit.h"
#include "mediabackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Voluntary and involuntary context switches of every thread, by
// "tid name".
QMap<QString, long> threadSwitches()
{
    QMap<QString, long> result;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        long switches = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:")
                     || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
        result.insert(task + QLatin1Char(' ') + name, switches);
    }
    return result;
}

// Idles `seconds` after 4 s of settling; prints the figure, the frames the
// window drew meanwhile and the threads that woke most.
void measure(const char *what, QObject *window, int seconds, QObject *session = nullptr,
             KavloTestServer *server = nullptr)
{
    settle(4000);
    if (server)
        server->clearRequests();
    // The session's signals emitted meanwhile (each may wake bindings).
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    if (session) {
        const QMetaObject *meta = session->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                spies.push_back(std::make_unique<QSignalSpy>(session, meta->method(i)));
        }
    }
    int frames = 0;
    const auto counting = QObject::connect(qobject_cast<QQuickWindow *>(window),
                                           &QQuickWindow::frameSwapped, [&] { ++frames; });
    const double cpu0 = processCpuMs();
    const QMap<QString, long> before = threadSwitches();
    QElapsedTimer wall;
    wall.start();
    settle(seconds * 1000);
    const double elapsed = double(wall.elapsed());
    const double cpu = 100.0 * (processCpuMs() - cpu0) / elapsed;
    const QMap<QString, long> after = threadSwitches();
    QObject::disconnect(counting);
    std::vector<std::pair<double, QString>> perThread;
    double total = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const double rate = double(it.value() - before.value(it.key())) * 1000.0 / elapsed;
        total += rate;
        if (rate > 0.05)
            perThread.emplace_back(rate, it.key());
    }
    std::sort(perThread.rbegin(), perThread.rend());
    std::printf("  %-36s %5.2f %% of a core, %6.1f wakeups/s, %5.1f frames/s\n", what, cpu, total,
                frames * 1000.0 / elapsed);
    for (size_t i = 0; i < perThread.size() && i < 5; ++i)
        std::printf("      %6.1f/s  thread %s\n", perThread[i].first,
                    perThread[i].second.toLocal8Bit().constData());
    if (server) {
        QMap<QString, int> scripts;
        for (const QJsonValue &request : server->requests())
            ++scripts[request.toObject().value(QStringLiteral("script")).toString()];
        for (auto it = scripts.cbegin(); it != scripts.cend(); ++it)
            std::printf("      %6.1f/s  request %s\n", it.value() * 1000.0 / elapsed,
                        it.key().toLocal8Bit().constData());
    }
    for (const auto &spy : spies) {
        if (spy->count() > 0)
            std::printf("      %6.1f/s  signal %s\n", spy->count() * 1000.0 / elapsed,
                        spy->signal().constData());
    }
}

QObject *child(QObject *root, const char *name)
{
    return root ? root->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    benchkit::useOffscreenByDefault();
    if (qEnvironmentVariableIsEmpty("KAVLO_SERVER_BIN"))
        qputenv("KAVLO_SERVER_BIN", KAVLO_BENCH_SERVER_BIN);
    // Settings, caches and the message cache of a home of its own.
    QTemporaryDir home;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8() + "/" + name);
    int seconds = 10;
    QStringList parts;
    for (int i = 1; i < argc; ++i) {
        if (atoi(argv[i]) > 0)
            seconds = std::max(3, atoi(argv[i]));
        else
            parts << QString::fromLocal8Bit(argv[i]);
    }
    if (parts.isEmpty())
        parts = {QStringLiteral("bare"), QStringLiteral("signin"), QStringLiteral("home"),
                 QStringLiteral("conversation")};

    kavlo::prepareMediaBackend();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("KavloBench"));
    QGuiApplication::setApplicationName(QStringLiteral("KavloBench"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // A small account: two friends and a pending request.
    KavloTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_idle_session: could not start the local chat service\n");
        return 1;
    }
    const QString password = QStringLiteral("Idle-pass1");
    for (const char *name : {"alice", "bob", "cleo", "eve"})
        server.createAccount(QString::fromLatin1(name), password);
    for (const char *name : {"bob", "cleo"})
        server.makeFriends(QStringLiteral("alice"), password, QString::fromLatin1(name), password);
    server.post(QStringLiteral("friends_request.php"), {{"username", "alice"}},
                server.login(QStringLiteral("eve"), password));

    std::printf("bench_idle_session: %d s per figure, after 4 s of settling\n", seconds);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (parts.contains(QStringLiteral("bare"))) {
        QQmlComponent bare(&engine);
        bare.setData(benchkit::kBareMaterialWindow, QUrl());
        std::unique_ptr<QObject> window(bare.create());
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(bare.errorString()));
            return 1;
        }
        measure("bare Material window", window.get(), seconds);
    }

    AuthClient session;
    session.setBaseUrl(server.baseUrl());
    int soundsPlayed = 0;
    session.soundObserver = [&](const QUrl &) { ++soundsPlayed; };
    QQmlComponent mainComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kavlo/qml/Main.qml")));
    std::unique_ptr<QObject> window(mainComponent.createWithInitialProperties(
            {{QStringLiteral("sessionClient"), QVariant::fromValue<QObject *>(&session)}}));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(mainComponent.errorString()));
        return 1;
    }
    if (parts.contains(QStringLiteral("signin")))
        measure("sign-in page (signed out)", window.get(), seconds);

    // Signed in as a user would: the sign-in page hands over to the home page.
    session.login(QStringLiteral("alice"), password, false);
    QObject *homePage = nullptr;
    if (!benchkit::waitFor(
                [&] {
                    homePage = child(window.get(), "friendsPage");
                    return homePage && !homePage->property("loadingFriends").toBool()
                           && session.sessionReady();
                },
                30000)) {
        std::fprintf(stderr, "bench_idle_session: the home page never showed its list\n");
        return 1;
    }
    if (parts.contains(QStringLiteral("home")))
        measure("home page, 2 friends, 1 request", window.get(), seconds, &session, &server);
    if (!parts.contains(QStringLiteral("conversation")))
        return 0;

    QMetaObject::invokeMethod(homePage, "pickChat", Q_ARG(QVariant, QStringLiteral("bob")),
                              Q_ARG(QVariant, QStringLiteral("bob")));
    if (!benchkit::waitFor([&] {
            QObject *pane = homePage->property("chatPane").value<QObject *>();
            return pane && !pane->property("loadingMessages").toBool();
        })) {
        std::fprintf(stderr, "bench_idle_session: the conversation never opened\n");
        return 1;
    }
    measure("conversation open in the pane", window.get(), seconds, &session, &server);

    // A friend request arrives and its sound plays: the sound effect's
    // stream must not keep the process awake afterwards.
    server.createAccount(QStringLiteral("finn"), password);
    server.post(QStringLiteral("friends_request.php"), {{"username", "alice"}},
                server.login(QStringLiteral("finn"), password));
    const int soundsBefore = soundsPlayed;
    if (!benchkit::waitFor([&] { return session.pendingRequests().size() == 2; }))
        std::fprintf(stderr, "bench_idle_session: the second request never arrived\n");
    if (soundsPlayed == soundsBefore)
        std::fprintf(stderr, "bench_idle_session: the request played no sound\n");
    measure("the same, after a request's sound", window.get(), seconds, &session, &server);
    return 0;
}
