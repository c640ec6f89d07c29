// Group key work and group poll replies, timed inside one session object:
//   - creating a group of 50 chosen friends (51 key agreements and wrappings
//     with the own copy, and the request handed to the transport);
//   - removing one member of a 51-member group (the member list answered:
//     50 key agreements and wrappings, and the removal request);
//   - one poll reply of 100 text messages, half under key version 1 and half
//     under version 2, from 50 senders (opening, entries, one cache
//     transaction of 100 rows, one signal per message with a receiver).
//
//   bench_groups [runs]
//
// Requests go to a closed local port: only the client's own work is timed.

#include "authclient.h"
#include "crypto.h"
#include "../tests/groups/groupprobe.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Friend ids run from 100 to 149, and the poll loop picks senders by i % 50. With 100 messages
// each member therefore sends two per reply: member 0 sends messages 0 and 50, one under each key
// version.
constexpr int kMembers = 50;
constexpr int kMessages = 100;

// Collects the durations of one measured operation in milliseconds, one entry per run.
struct Timing
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    // Sorts the samples in place, so their run order is gone afterwards. The median is the element
    // at index size / 2: with 21 samples that is index 10, the exact middle; with 20 it is also
    // index 10, the upper of the two middle values, not their mean.
    void print(const char *what)
    {
        std::sort(ms.begin(), ms.end());
        std::printf("%-52s median %7.2f ms   min %7.2f   max %7.2f   (%zu runs)\n", what,
                    ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
    }
};

// Base64 output is plain ASCII, so the Latin-1 conversion loses nothing.
QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

} // namespace

int main(int argc, char **argv)
{
    // The platform and the XDG directories must be set before the application object and the
    // session exist, because Qt picks its platform plugin on construction and derives its standard
    // paths from these variables. The temporary directory is declared before the client, so it is
    // destroyed, and its contents removed, after the client is gone.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName("KavloBench");
    QCoreApplication::setApplicationName("KavloBench");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 21;

    const KavloCrypto::KeyPair own = KavloCrypto::generateKeyPair();
    std::vector<KavloCrypto::KeyPair> people;
    QVariantList friends;
    QStringList names;
    // Starts with the user's own entry, id 1 as in setIdentity below, and grows to 51 entries. The
    // separate list of members for the poll part holds just the 50 others.
    QJsonArray memberList{QJsonObject{{"id", 1}, {"publicKey", b64(own.publicKey)}}};
    QVariantList members;
    for (int i = 0; i < kMembers; ++i) {
        people.push_back(KavloCrypto::generateKeyPair());
        const qint64 id = 100 + i;
        const QString name = QStringLiteral("member_%1").arg(i);
        names << name;
        friends << QVariantMap{
                {"id", id}, {"username", name}, {"publicKey", b64(people.back().publicKey)}};
        memberList.append(QJsonObject{{"id", id}, {"publicKey", b64(people.back().publicKey)}});
        members << QVariantMap{
                {"id", id},
                {"username", name},
                {"displayName", QStringLiteral("Member %1").arg(i)},
                {"avatarUrl", QStringLiteral("https://chat.example.org/api/avatars/%1-1").arg(id)},
                {"publicKey", b64(people.back().publicKey)}};
    }

    AuthClient client;
    client.setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/"));
    GroupProbe probe(client);
    probe.setIdentity(1, QStringLiteral("bench_user"));
    probe.setOwnKeys(own.privateKey, own.publicKey);
    probe.setFriends(friends);
    probe.openCache();

    Timing create, remove, poll, pollCold;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        client.createGroupChat(QStringLiteral("Fifty"), names);
        create.add(timer.nsecsElapsed() / 1e6);

        timer.start();
        // The server's member list is passed in directly, so no round trip is timed. The list is
        // never changed, so each run removes one member from the full 51; the id cycles, with run
        // 0 and run 50 both taking id 100.
        probe.rotateAndRemove(
                7, 100 + run % kMembers,
                QJsonObject{{"ok", true}, {"currentKeyVersion", 1}, {"members", memberList}});
        remove.add(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents(); // let the failed requests finish
    }

    // Group 7, versions 1 and 2, both copies wrapped by member 0.
    const QByteArray key1 = KavloCrypto::randomBytes(32), key2 = KavloCrypto::randomBytes(32);
    // Key agreement gives both sides the same secret, so the session can reach it from its own
    // private key and the public key of member 100, which wrappedByUserId names.
    const QByteArray wrapSecret =
            KavloCrypto::deriveSharedSecret(people[0].privateKey, own.publicKey);
    QVariantList myKeys;
    for (int v = 1; v <= 2; ++v) {
        const KavloCrypto::Sealed copy = KavloCrypto::seal(v == 1 ? key1 : key2, wrapSecret);
        myKeys << QVariantMap{{"version", v},
                              {"encryptedGroupKey", b64(copy.ciphertext)},
                              {"groupKeyNonce", b64(copy.nonce)},
                              {"wrappedByUserId", 100}};
    }
    // Version 2 is current, yet both wrapped copies are supplied, since half of each reply is
    // sealed under version 1.
    probe.setGroupChats({QVariantMap{{"id", 7},
                                     {"currentKeyVersion", 2},
                                     {"members", members},
                                     {"people", members},
                                     {"myKeys", myKeys}}});
    int received = 0;
    QObject::connect(&client, &AuthClient::groupMessageReceived, &client, [&] { ++received; });

    // Building and sealing the messages stays outside the timed span. Message ids don't repeat
    // between runs: run 0 uses 1 to 100, run 1 uses 101 to 200.
    for (int run = 0; run < runs; ++run) {
        QJsonArray messages;
        for (int i = 0; i < kMessages; ++i) {
            const int version = i < kMessages / 2 ? 1 : 2;
            const QByteArray text =
                    QStringLiteral("Message %1 of run %2: see you all at the usual place at eight")
                            .arg(i)
                            .arg(run)
                            .toUtf8();
            const KavloCrypto::Sealed sealed = KavloCrypto::seal(text, version == 1 ? key1 : key2);
            messages.append(QJsonObject{{"id", qint64(run) * kMessages + i + 1},
                                        {"senderId", 100 + i % kMembers},
                                        {"type", "text"},
                                        {"createdAt", "2026-12-21 10:00:00"},
                                        {"ciphertext", b64(sealed.ciphertext)},
                                        {"nonce", b64(sealed.nonce)},
                                        {"mimeType", QJsonValue()},
                                        {"durationMs", QJsonValue()},
                                        {"clientNonce", QStringLiteral("n-%1-%2").arg(run).arg(i)},
                                        {"keyVersion", version}});
        }
        const QJsonObject reply{{"ok", true},
                                {"messages", messages},
                                {"reactionsSnapshot", QJsonValue()},
                                {"reactionsVersion", run}};
        // The conversation is opened afresh before the timer starts, and the serial it returns
        // must accompany the reply given to applyPoll.
        const quint64 serial = probe.openWithoutFetch(7);
        // The first run is kept in a series of its own, so the cost of opening the keys doesn't
        // blur the later figures.
        timer.start();
        probe.applyPoll(serial, 7, true, 200, reply);
        (run == 0 ? pollCold : poll).add(timer.nsecsElapsed() / 1e6);
    }
    // With 21 runs 2100 signals are expected. A shortfall means the poll timings cover less work
    // than their labels say; it is reported, but the figures are still printed.
    if (received != runs * kMessages)
        std::printf("warning: %d of %d messages reported\n", received, runs * kMessages);

    create.print("create a group of 50 (51 wrapped copies)");
    remove.print("remove one of 51 members (50 wrapped copies)");
    pollCold.print("poll reply, 100 messages, 2 versions (keys opened)");
    poll.print("poll reply, 100 messages, 2 versions (keys held)");
    return 0;
}
