// Direct messages:
//   open   opening a conversation whose cache holds 10,000 messages (the
//          50-row read with decryption, up to messagesLoaded)
//   poll   handling a poll reply that carries 100 text messages (JSON parse,
//          opening, sealed cache writes in one batch, signals)
//   video  sending and receiving a 40 MiB video through the local chat
//          service (sealing, base64, JSON both ways), with peak memory
//
//   bench_messages [open] [poll] [video]      (all three without arguments)

#include "authclient.h"
#include "crypto.h"

#include "../tests/common/clienthelpers.h"
#include "../tests/common/kavlotestserver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "benchkit.h"

using benchkit::median;
using benchkit::peakResidentMiB;
using benchkit::percentile;
using benchkit::residentMiB;

// Puts a session object into a signed-in state without a service.
class MessageCacheProbe
{
public:
    // Keeps only a reference, so the client must outlive the probe.
    explicit MessageCacheProbe(AuthClient &client)
        : c(client)
    { }
    // Writes the identity straight into the client's fields and opens the cache last, when key,
    // name and id are all in place.
    void signIn(const QString &name, qint64 userId, const QByteArray &privateKey)
    {
        c.myPrivateKey = privateKey;
        c.m_myUsername = name;
        c.myUserId = userId;
        c.openMessageCache();
    }
    // Updates the friend list and the name-to-id map together, since a friend known to only one of
    // them would be half registered. The raw key is stored as base64 text. Duplicates are not
    // checked, so call it once per name.
    void addFriend(const QString &name, qint64 id, const QByteArray &publicKey)
    {
        c.m_friends.append(QVariantMap{
                {QStringLiteral("id"), id},
                {QStringLiteral("username"), name},
                {QStringLiteral("publicKey"), QString::fromLatin1(publicKey.toBase64())}});
        c.usernameToId.insert(name, id);
    }
    // Needs signIn and addFriend first, because the secret depends on the own private key and the
    // friend's public key. benchPoll seals its messages with it so that the client can open them.
    QByteArray secretWith(const QString &name) const { return c.sharedSecretWith(name); }
    // Writes messages with ids 1 to count inside one cache batch, so the time benchOpen reports
    // for filling is that of a batched write. Even ids are marked as own messages: 1 is the
    // friend's, 2 is mine, 3 the friend's again.
    void fill(const QString &conversation, int count)
    {
        c.beginCacheBatch();
        for (int i = 1; i <= count; ++i) {
            QVariantMap entry{
                    {"id", qint64(i)},
                    {"mine", i % 2 == 0},
                    {"type", "text"},
                    {"createdAt", "2026-12-21 10:00:00"},
                    {"text",
                     QStringLiteral("A cached message of ordinary length, number %1.").arg(i)},
                    {"imageUrl", ""},
                    {"voiceUrl", ""},
                    {"videoUrl", ""},
                    {"durationMs", 0}};
            c.writeCachedMessage(conversation, i, entry);
        }
        c.commitCacheBatch();
    }
    quint64 serial() const { return c.polledChat.serial; }
    // Passes the serial of the chat polled at this moment, so the reply counts as one for the
    // current conversation. A conversation should therefore have been opened with loadMessages
    // before.
    void applyPoll(const QString &name, const QJsonObject &body)
    {
        c.applyPollReply(name, c.polledChat.serial, true, body);
    }

private:
    AuthClient &c;
};

namespace {

// Fills a cache once, then times 200 openings of the same conversation on one client. No service
// is started here, so what is timed is the local work inside loadMessages.
void benchOpen()
{
    AuthClient client;
    client.setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/"));
    MessageCacheProbe probe(client);
    probe.signIn(QStringLiteral("bench_open"), 1, KavloCrypto::generateKeyPair().privateKey);
    probe.addFriend(QStringLiteral("friend"), 2, KavloCrypto::generateKeyPair().publicKey);
    QElapsedTimer fillTimer;
    fillTimer.start();
    probe.fill(QStringLiteral("friend"), 10000);
    const double fillMs = double(fillTimer.nsecsElapsed()) / 1e6;

    int delivered = 0;
    // Connected before the first opening and overwritten by each delivery, so the printed number
    // is the size of the last list, not a sum.
    QObject::connect(&client, &AuthClient::messagesLoaded,
                     [&](const QString &, const QVariantList &list) { delivered = list.size(); });
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        client.loadMessages(QStringLiteral("friend"));
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        // Stopped after the time is taken, so ending the polling is not measured and the next
        // round starts without one running.
        client.stopMessagePolling();
    }
    std::printf("open: 10,000 cached messages (written in %.0f ms), %d shown; loadMessages median "
                "%.2f ms, "
                "p95 %.2f ms (goal < 10 ms)\n",
                fillMs, delivered, median(times), percentile(times, 0.95));
}

// Builds 50 replies of 100 messages each and times only how the client handles them. Sealing the
// messages and writing the JSON text happen before each round's timer starts.
void benchPoll()
{
    AuthClient client;
    client.setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/"));
    client.soundObserver = [](const QUrl &) {};
    MessageCacheProbe probe(client);
    probe.signIn(QStringLiteral("bench_poll"), 1, KavloCrypto::generateKeyPair().privateKey);
    probe.addFriend(QStringLiteral("friend"), 2, KavloCrypto::generateKeyPair().publicKey);
    const QByteArray secret = probe.secretWith(QStringLiteral("friend"));
    // Makes the friend's chat the open one before replies are applied to it.
    client.loadMessages(QStringLiteral("friend"));

    int received = 0;
    QObject::connect(&client, &AuthClient::messageReceived, [&] { ++received; });
    std::vector<double> times;
    // Runs on across rounds: the first reply carries ids 1 to 100, the second 101 to 200, so no
    // message repeats an earlier id.
    qint64 nextId = 1;
    for (int round = 0; round < 50; ++round) {
        QJsonArray messages;
        for (int i = 0; i < 100; ++i, ++nextId) {
            const auto sealed = KavloCrypto::seal(
                    QStringLiteral("Polled message %1, about as long as a chat line.")
                            .arg(nextId)
                            .toUtf8(),
                    secret);
            messages.append(
                    QJsonObject{{"id", nextId},
                                {"senderId", 2},
                                {"type", "text"},
                                {"createdAt", "2026-12-21 10:00:00"},
                                {"ciphertext", QString::fromLatin1(sealed.ciphertext.toBase64())},
                                {"nonce", QString::fromLatin1(sealed.nonce.toBase64())},
                                {"mimeType", QJsonValue::Null},
                                {"durationMs", QJsonValue::Null},
                                {"clientNonce", "x"}});
        }
        // The reply is turned into bytes here so that the timed part begins with parsing, as it
        // would for data from the network.
        const QByteArray text = QJsonDocument(QJsonObject{{"ok", true},
                                                          {"messages", messages},
                                                          {"otherDeliveredUpTo", 0},
                                                          {"otherReadUpTo", 0},
                                                          {"otherTyping", false},
                                                          {"reactionsSnapshot", QJsonValue::Null},
                                                          {"reactionsVersion", 0}})
                                        .toJson(QJsonDocument::Compact);
        QElapsedTimer t;
        t.start();
        probe.applyPoll(QStringLiteral("friend"), QJsonDocument::fromJson(text).object());
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    client.stopMessagePolling();
    std::printf(
            "poll: reply of 100 text messages (%d reported in all); median %.2f ms, p95 %.2f ms\n",
            received, median(times), percentile(times, 0.95));
}

// Sends one video from one client to another through a real local service and returns 0 only if a
// file of the full size arrives. Failures on the way print a line or return 1 directly, before any
// figures are printed.
int benchVideo()
{
    KavloTestServer server;
    if (!server.start()) {
        std::printf("video: the local chat service did not start (KAVLO_SERVER_BIN)\n");
        return 1;
    }
    const QString password = QStringLiteral("Bench-Pass-123");
    if (!server.createAccount(QStringLiteral("vid_a"), password)
        || !server.createAccount(QStringLiteral("vid_b"), password)
        || !server.makeFriends(QStringLiteral("vid_a"), password, QStringLiteral("vid_b"),
                               password)) {
        std::printf("video: accounts could not be set up\n");
        return 1;
    }
    auto a = KavloClient::signIn(server, QStringLiteral("vid_a"), password);
    auto b = KavloClient::signIn(server, QStringLiteral("vid_b"), password);
    if (!a || !b)
        return 1;
    a->soundObserver = [](const QUrl &) {};
    b->soundObserver = [](const QUrl &) {};
    // The receiver's window is active: the conversation itself is measured,
    // not a new-message preview fetched at the same time.
    a->setApplicationActiveForTesting(1);
    b->setApplicationActiveForTesting(1);
    // Both sides know each other's key.
    if (!KavloClient::syncNow(*a) || !KavloClient::syncNow(*b))
        return 1;

    QTemporaryDir dir;
    const qint64 size = 40LL * 1024 * 1024;
    const QString path = dir.filePath(QStringLiteral("video.mp4"));
    {
        // The inner scope closes the file, which flushes its buffer, before the sender reads it.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // One random block of 1 MiB is written 40 times, which gives exactly the 41,943,040 bytes
        // of size. The content is no playable video; the final check looks at the length alone.
        QByteArray chunk = KavloCrypto::randomBytes(1024 * 1024);
        for (int i = 0; i < 40; ++i)
            f.write(chunk);
    }
    const double payloadMiB = double(size) / (1024.0 * 1024.0);
    // Read after both clients have signed in, so their own memory is part of the baseline and not
    // of the growth.
    const double baseline = residentMiB();

    // Both spies exist before the send, so a result signalled inside the call itself is recorded
    // as well.
    QSignalSpy ids(a.get(), &AuthClient::ownMessageIdAssigned);
    QSignalSpy errors(a.get(), &AuthClient::chatError);
    QElapsedTimer t;
    t.start();
    a->sendVideoMessage(QStringLiteral("vid_b"), QUrl::fromLocalFile(path), 1000);
    // Covers the part of sending that runs before the call returns; sendMs below is read from the
    // same timer and includes it.
    const double sealMs = double(t.nsecsElapsed()) / 1e6;
    {
        // A real event loop: QTest::qWaitFor sleeps 10 ms between rounds, and
        // the upload is fed from this thread one piece per round (about 36 s
        // for 40 MiB instead of about 1.5 s).
        QEventLoop loop;
        QObject::connect(a.get(), &AuthClient::ownMessageIdAssigned, &loop, &QEventLoop::quit);
        QObject::connect(a.get(), &AuthClient::chatError, &loop, &QEventLoop::quit);
        // Ends the wait after 60 seconds if neither signal comes; both spies are then still empty
        // and the failure text is "no reply".
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // A quit issued before exec has no effect, so the loop is entered only if no result is in
        // yet. Otherwise it would sit until the timeout.
        if (ids.isEmpty() && errors.isEmpty())
            loop.exec();
    }
    if (ids.isEmpty()) {
        std::printf("video: send failed: %s\n",
                    qPrintable(errors.isEmpty() ? QStringLiteral("no reply")
                                                : errors.at(0).at(0).toString()));
        return 1;
    }
    const double sendMs = double(t.nsecsElapsed()) / 1e6;
    // Read before receiving starts, because the peak never falls and the two phases could not be
    // told apart later.
    const double peakAfterSend = peakResidentMiB();

    QSignalSpy loaded(b.get(), &AuthClient::messagesLoaded);
    t.restart();
    b->loadMessages(QStringLiteral("vid_a"));
    if (!loaded.wait(60000)) {
        std::printf("video: nothing loaded at the receiver\n");
        return 1;
    }
    const double receiveMs = double(t.nsecsElapsed()) / 1e6;
    // Takes the first message of the latest list. An empty list gives an empty map and thus an
    // empty path, whose size is 0, so the check below reports WRONG instead of crashing.
    const QVariantMap entry = loaded.constLast().at(1).toList().value(0).toMap();
    const QString file = QUrl(entry.value(QStringLiteral("videoUrl")).toString()).toLocalFile();
    const bool same = QFileInfo(file).size() == size;
    b->stopMessagePolling();
    const double peak = peakResidentMiB();
    // With a baseline of 80 MiB and a peak of 240 MiB, the two ratios are 240 / 40 = 6.0 and (240
    // - 80) / 40 = 4.0.
    std::printf(
            "video: 40 MiB; send %.0f ms (sealing and encoding inside the call %.0f ms), receive "
            "%.0f ms, "
            "media file %s\n"
            "       RSS before %.0f MiB; peak after sending %.0f MiB, after receiving %.0f MiB; "
            "peak %.1fx the payload, peak above the start %.1fx (goal < 5x)\n",
            sendMs, sealMs, receiveMs, same ? "complete" : "WRONG", baseline, peakAfterSend, peak,
            peak / payloadMiB, (peak - baseline) / payloadMiB);
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the application object and any client, so that no settings or cache path is
    // used before the folders are switched.
    KavloClient::isolateUserFolders();
    if (qEnvironmentVariableIsEmpty("KAVLO_SERVER_BIN"))
        qputenv("KAVLO_SERVER_BIN", KAVLO_BENCH_SERVER_BIN);
    QGuiApplication app(argc, argv);
    // Drops the program name. Unknown words are ignored: if none of the three names is given among
    // the arguments, nothing runs and the exit code is 0.
    QStringList which = app.arguments().mid(1);
    if (which.isEmpty())
        which = {QStringLiteral("open"), QStringLiteral("poll"), QStringLiteral("video")};
    // Only the video part can make this non-zero; the other two print figures without judging
    // them. A failed video does not stop the parts after it.
    int rc = 0;
    // The video first: peak memory is a high-water mark of the process.
    if (which.contains(QStringLiteral("video")))
        rc |= benchVideo();
    if (which.contains(QStringLiteral("open")))
        benchOpen();
    if (which.contains(QStringLiteral("poll")))
        benchPoll();
    return rc;
}
