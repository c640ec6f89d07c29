// CPU time of handling one sync reply of a large account: 500 friends, 200
// received friend requests and 100 group chats of 20 members each. Every
// iteration parses the reply text and applies it (rebuild of every list and
// all signals, with one receiver per signal).
//
//   bench_sync_reply [iterations]

#include "authclient.h"
#include "largeaccount.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using largeaccount::syntheticReply;

// CPU time of the whole process, all threads together. Time spent waiting or while other programs
// run is not in it.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Measures one account size with its own client, so every scenario starts with nothing known. The
// same reply text is applied once as new and then iterations times unchanged. iterations must be
// at least 1, since it is a divisor and an index is taken from the sorted samples.
void runScenario(const char *name, int friendCount, int requestCount, int groupCount,
                 int memberCount, int iterations)
{
    const QByteArray text = syntheticReply(friendCount, requestCount, groupCount, memberCount);

    AuthClient client;
    client.setApplicationActiveForTesting(1);
    client.soundObserver = [](const QUrl &) {};
    // Counts deliveries from the first reply and all later ones together, so the printed total can
    // grow with the number of iterations.
    int received = 0;
    QObject::connect(&client, &AuthClient::friendAdded, [&] { ++received; });
    QObject::connect(&client, &AuthClient::presenceChanged, [&] { ++received; });
    QObject::connect(&client, &AuthClient::friendRequestIncoming, [&] { ++received; });
    QObject::connect(&client, &AuthClient::profileChanged, [&] { ++received; });
    QObject::connect(&client, &AuthClient::friendsChanged, [&] { ++received; });
    QObject::connect(&client, &AuthClient::groupChatsChanged, [&] { ++received; });

    // The first reply lists every friend and request as new.
    double start = cpuSeconds();
    // The parse is part of this figure, as the argument is evaluated between the two clock
    // readings.
    client.applySyncReplyForTesting(QJsonDocument::fromJson(text).object());
    const double first = cpuSeconds() - start;

    std::vector<double> samples;
    samples.reserve(iterations);
    double parseTotal = 0;
    for (int i = 0; i < iterations; ++i) {
        start = cpuSeconds();
        const QJsonObject body = QJsonDocument::fromJson(text).object();
        // Splits the sample into parse and apply. body is destroyed only after end has been read,
        // so letting go of it is in neither part.
        const double parsed = cpuSeconds();
        client.applySyncReplyForTesting(body);
        const double end = cpuSeconds();
        parseTotal += parsed - start;
        samples.push_back(end - start);
    }
    std::sort(samples.begin(), samples.end());
    double total = 0;
    for (double s : samples)
        total += s;

    // Here each body is destroyed inside the timed loop, so this mean covers parse and release,
    // unlike the parse share above.
    start = cpuSeconds();
    for (int i = 0; i < iterations; ++i) {
        const QJsonObject body = QJsonDocument::fromJson(text).object();
        Q_UNUSED(body);
    }
    const double parseAlone = (cpuSeconds() - start) / iterations;

    std::printf("%s: %d friends, %d requests, %d groups x %d members, reply %lld bytes\n", name,
                friendCount, requestCount, groupCount, memberCount,
                static_cast<long long>(text.size()));
    std::printf("  first reply (all new): %.3f ms CPU\n", first * 1e3);
    // With 200 sorted samples the median is index 100, the upper of the two middle ones, and p95
    // is index 190.
    std::printf("  later replies: mean %.3f ms, median %.3f ms, p95 %.3f ms CPU (%d runs)\n",
                total / iterations * 1e3, samples[iterations / 2] * 1e3,
                samples[std::min(iterations - 1, iterations * 95 / 100)] * 1e3, iterations);
    std::printf("    of which JSON parse: mean %.3f ms\n", parseTotal / iterations * 1e3);
    std::printf("  JSON parse and release alone: mean %.3f ms\n", parseAlone * 1e3);
    std::printf("  signals received: %d\n", received);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Set before any AuthClient exists, so that paths from QStandardPaths lead to Qt's test
    // locations and not to the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KavloBench"));
    QCoreApplication::setApplicationName(QStringLiteral("KavloBench"));

    // Text that is not a number gives 0 from atoi and is raised to 1, which keeps the divisions in
    // runScenario() valid.
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    runScenario("large account", 500, 200, 100, 20, iterations);
    runScenario("typical account", 60, 3, 8, 6, iterations);
    return 0;
}
