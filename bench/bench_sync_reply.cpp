// CPU time of handling one sync reply of a large account: 500 friends, 200
// received friend requests and 100 group chats of 20 members each. Every
// iteration parses the reply text and applies it (rebuild of every list and
// all signals, with one receiver per signal).
//
//   bench_sync_reply [iterations]

#include "authclient.h"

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

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString fakeKey(qint64 seed)
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char((seed * 31 + i * 7) & 0xff);
    return QString::fromLatin1(key.toBase64());
}

QJsonObject person(qint64 id)
{
    return QJsonObject{
            {"id", id},
            {"username", QStringLiteral("user_%1").arg(id)},
            {"displayName", QStringLiteral("User Number %1").arg(id)},
            {"avatarUrl", QStringLiteral("https://chat.example.org/api/avatars/%1-3").arg(id)},
            {"publicKey", fakeKey(id)},
    };
}

QByteArray syntheticReply(int friendCount, int requestCount, int groupCount, int memberCount)
{
    QJsonArray friends;
    QJsonArray unread;
    for (qint64 i = 1; i <= friendCount; ++i) {
        friends.append(QJsonObject{
                {"id", i},
                {"username", QStringLiteral("user_%1").arg(i)},
                {"displayName", QStringLiteral("User Number %1").arg(i)},
                {"publicKey", fakeKey(i)},
                {"status", i % 3 == 0 ? "online" : (i % 3 == 1 ? "away" : "offline")},
                {"lastSeenAt", "2026-12-21 22:41:07"},
                {"lastMessageAt", i % 4 == 0 ? QJsonValue() : QJsonValue("2026-12-21 21:03:55")},
                {"groupId", QJsonValue()},
                {"bio", QStringLiteral("Bio of user %1, a line of ordinary length.").arg(i)},
                {"avatarUrl", QStringLiteral("https://chat.example.org/api/avatars/%1-3").arg(i)},
        });
        if (i % 5 == 0)
            unread.append(QJsonObject{{"otherUserId", i}, {"unread", int(i % 7)}});
    }
    QJsonArray incoming;
    for (qint64 i = 0; i < requestCount; ++i) {
        incoming.append(QJsonObject{
                {"id", 10000 + i},
                {"username", QStringLiteral("asker_%1").arg(i)},
                {"displayName", QStringLiteral("Asker %1").arg(i)},
                {"createdAt", "2026-12-20 10:00:00"},
                {"avatarUrl", ""},
        });
    }
    QJsonArray groups;
    for (int g = 1; g <= groupCount; ++g) {
        QJsonArray members;
        for (int m = 0; m < memberCount; ++m)
            members.append(person(1 + (g * memberCount + m) % friendCount));
        QJsonArray keys;
        for (int v = 1; v <= 2; ++v) {
            keys.append(QJsonObject{{"version", v},
                                    {"encryptedGroupKey", QString(64, QChar('A'))},
                                    {"groupKeyNonce", QString(16, QChar('B'))},
                                    {"wrappedByUserId", 1 + (g * memberCount) % friendCount}});
        }
        groups.append(QJsonObject{
                {"id", g},
                {"name", QStringLiteral("Group %1").arg(g)},
                {"creatorId", 1 + (g * memberCount) % friendCount},
                {"currentKeyVersion", 2},
                {"lastMessageAt", "2026-12-21 20:00:00"},
                {"unread", g % 3},
                {"members", members},
                {"people", members},
                {"myKeys", keys},
        });
    }
    const QJsonObject me{{"id", 999999},
                         {"username", "me"},
                         {"displayName", "Me"},
                         {"bio", ""},
                         {"avatarUrl", ""},
                         {"displayNameChangeAvailableAt", QJsonValue()},
                         {"twoFactorEnabled", false},
                         {"theme", "kavlo"}};
    const QJsonObject reply{{"ok", true},
                            {"me", me},
                            {"unread", unread},
                            {"friends", friends},
                            {"incomingRequests", incoming},
                            {"outgoingRequests", QJsonArray()},
                            {"blockedUsers", QJsonArray()},
                            {"groupChats", groups}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void runScenario(const char *name, int friendCount, int requestCount, int groupCount,
                 int memberCount, int iterations)
{
    const QByteArray text = syntheticReply(friendCount, requestCount, groupCount, memberCount);

    AuthClient client;
    client.setApplicationActiveForTesting(1);
    client.soundObserver = [](const QUrl &) {};
    int received = 0;
    QObject::connect(&client, &AuthClient::friendAdded, [&] { ++received; });
    QObject::connect(&client, &AuthClient::presenceChanged, [&] { ++received; });
    QObject::connect(&client, &AuthClient::friendRequestIncoming, [&] { ++received; });
    QObject::connect(&client, &AuthClient::profileChanged, [&] { ++received; });
    QObject::connect(&client, &AuthClient::friendsChanged, [&] { ++received; });
    QObject::connect(&client, &AuthClient::groupChatsChanged, [&] { ++received; });

    // The first reply lists every friend and request as new.
    double start = cpuSeconds();
    client.applySyncReplyForTesting(QJsonDocument::fromJson(text).object());
    const double first = cpuSeconds() - start;

    std::vector<double> samples;
    samples.reserve(iterations);
    double parseTotal = 0;
    for (int i = 0; i < iterations; ++i) {
        start = cpuSeconds();
        const QJsonObject body = QJsonDocument::fromJson(text).object();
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
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KavloBench"));
    QCoreApplication::setApplicationName(QStringLiteral("KavloBench"));

    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    runScenario("large account", 500, 200, 100, 20, iterations);
    runScenario("typical account", 60, 3, 8, 6, iterations);
    return 0;
}
