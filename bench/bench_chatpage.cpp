// Conversation page benchmark (never run by ctest), in a real window (run it
// under Xvfb: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_chatpage):
//   open   messagesLoaded with 10,000 rows and with 50 (a cached opening):
//          time to the first frame that shows the newest rows; memory above
//          the home page alone
//   flick  scrolling from the end to the top of 10,000 rows: frame times
//   video  a poll bringing a 40 MiB video, with two real session objects
//          and the local chat service: longest frame gap at the receiver
//   voice  10,000 rows, text only and with 2,000 voice messages (each in a
//          process of its own): memory above the home page alone, flicking
//          frame times, then memory with a few players made by a press
//          (run it with a sound server, tests/media/with-pulse)
//   pick   a picked 40 MiB video on the sender's page with a real session
//          object: longest frame gap while it is read, sealed and posted
//          (video and pick end with the window idle for as long as their
//          longest round)
//   many   10,000 messages arriving in the open conversation with a real
//          session object (after a screenful of earlier ones, whose own
//          arrival is printed first): longest frame gap, read marks per poll
//          reply
//   manyempty  the same, started from the empty open conversation: the
//          first message rows of the process arrive with the 10,000
//   photo  a poll bringing a 10 MB photo (noise: its data URL is ~13 MB),
//          with two real session objects and the local chat service: longest
//          frame gap until its row shows it, then until the viewer shows it
//   arrive [empty] KIND...  (alone) rows of those kinds ("text", "video",
//          "screenful": 20 texts at once) arriving one by one on the stand-in session (in a page of
//          50 texts, or an empty one): longest frame gap after each
//   Every live figure is printed beside the same window idle in the same run.
//   With "noahead" among the arguments, an empty conversation's list makes no
//   row view ahead of its first message (the reference for that); with
//   "noglyphs", the list draws no glyphs ahead of its rows.
//   bench_chatpage [open] [flick] [video] [voice] [pick] [many] [manyempty] [photo]
//   (without arguments: all but manyempty)

#include "authclient.h"
#include "crypto.h"

#include "../tests/common/clienthelpers.h"
#include "../tests/common/kavlotestserver.h"
#include "../tests/common/twofriends.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QJsonArray>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "benchkit.h"

using benchkit::percentile;
using benchkit::residentMiB;

namespace {

bool noRowAhead = false;
bool noGlyphsAhead = false;

// One window holding the harness; records the time of every frame.
struct Window : benchkit::BenchWindow
{
    Window()
        : benchkit::BenchWindow(1180, 760)
    { }
    bool create()
    {
        if (!load(QUrl::fromLocalFile(
                    QStringLiteral(KAVLO_BENCH_SOURCE_DIR "/chatpage/harness.qml"))))
            return false;
        harness()->setProperty("rowAhead", !noRowAhead);
        harness()->setProperty("glyphsAhead", !noGlyphsAhead);
        return true;
    }
    double firstFrameWhen(const std::function<bool()> &condition, int timeoutMs = 20000)
    {
        return clock().firstFrameWhen(condition, timeoutMs);
    }
};

void benchOpen()
{
    for (int count : {10000, 50}) {
        Window w;
        if (!w.create())
            return;
        w.call("prepare", count);
        w.call("showHome");
        QTest::qWait(1500);
        const double homeRss = residentMiB();
        std::vector<double> firsts, createMs, framesTaken;
        for (int run = 0; run < 5; ++run) {
            const double start = w.clock().now();
            w.call("openPage");
            createMs.push_back(w.clock().now() - start);
            const size_t framesBefore = w.clock().count();
            const double first = w.firstFrameWhen([&] { return w.call("showsNewest").toBool(); });
            firsts.push_back(first < 0 ? -1 : first - start);
            framesTaken.push_back(double(w.clock().count() - framesBefore));
            if (run < 4) {
                w.call("closePage");
                QTest::qWait(300);
            }
        }
        QTest::qWait(500);
        const double pageRss = residentMiB();
        std::sort(firsts.begin(), firsts.end());
        std::sort(createMs.begin(), createMs.end());
        std::printf("open %5d rows: first frame with the newest rows: median %.0f ms (runs "
                    "%.0f..%.0f ms; "
                    "creating the page and its rows inside the call %.0f ms, then %.0f frames); "
                    "memory above the home page alone %.1f MiB\n",
                    count, firsts[firsts.size() / 2], firsts.front(), firsts.back(),
                    createMs[createMs.size() / 2], percentile(framesTaken, 0.5), pageRss - homeRss);
    }
}

struct FlickFigures
{
    int steps = 0;
    size_t frames = 0;
    double seconds = 0;
    std::vector<double> gaps;
};

// 150 px a frame (9000 px/s at 60 frames a second, a fast flick) from the
// end to the top, one step after each frame.
FlickFigures flickToTop(Window &w)
{
    FlickFigures out;
    w.clock().clear();
    bool more = true;
    QElapsedTimer t;
    t.start();
    while (more && t.elapsed() < 300000) {
        const size_t seen = w.clock().count();
        more = w.call("scrollBy", 150).toBool();
        ++out.steps;
        while (w.clock().count() == seen && t.elapsed() < 300000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            // processEvents() outside an event loop leaves deleteLater()
            // alone: without this the views of rows scrolled past would all
            // stay alive until the end, as no running program keeps them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    for (size_t i = 1; i < w.clock().count(); ++i)
        out.gaps.push_back(w.clock().frames()[i] - w.clock().frames()[i - 1]);
    out.frames = w.clock().count();
    out.seconds = double(t.elapsed()) / 1000.0;
    return out;
}

void benchFlick()
{
    Window w;
    if (!w.create())
        return;
    w.call("prepare", 10000);
    w.call("openPage");
    w.firstFrameWhen([&] { return w.call("showsNewest").toBool(); });
    QTest::qWait(500);
    const FlickFigures f = flickToTop(w);
    std::printf("flick 10000 rows end to top: %d steps of 150 px, %zu frames in %.1f s; frame time "
                "median %.1f ms, "
                "p95 %.1f ms, p99 %.1f ms, longest %.1f ms\n",
                f.steps, f.frames, f.seconds, percentile(f.gaps, 0.5), percentile(f.gaps, 0.95),
                percentile(f.gaps, 0.99), percentile(f.gaps, 1.0));
}

// A 12 s AAC clip in MPEG-4 for the voice rows, made with GStreamer.
QString makeVoiceClip(const QString &path)
{
    const QString pipeline =
            QStringLiteral("audiotestsrc num-buffers=517 ! audioconvert ! avenc_aac ! aacparse ! "
                           "mp4mux ! filesink location=%1")
                    .arg(path);
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              QStringList{QStringLiteral("-q"), QStringLiteral("-e")}
                      + QProcess::splitCommand(pipeline));
    if (!gst.waitForFinished(120000) || gst.exitCode() != 0 || !QFile::exists(path))
        return QString();
    return QUrl::fromLocalFile(path).toString();
}

// One variant of the voice benchmark, in this process: every voiceEvery-th
// of 10,000 rows a voice message (0: text only).
int benchVoiceRows(int voiceEvery)
{
    QTemporaryDir dir;
    const QString clip = makeVoiceClip(dir.filePath(QStringLiteral("clip.m4a")));
    if (voiceEvery > 0 && clip.isEmpty()) {
        std::printf("voice: couldn't make the clip (gst-launch-1.0 with avenc_aac)\n");
        return 1;
    }
    Window w;
    if (!w.create())
        return 1;
    w.harness()->setProperty("voiceEvery", voiceEvery);
    w.harness()->setProperty("voiceClip", clip);
    w.call("prepare", 10000);
    w.call("showHome");
    QTest::qWait(1500);
    const double homeRss = residentMiB();
    w.call("openPage");
    w.firstFrameWhen([&] { return w.call("showsNewest").toBool(); });
    QTest::qWait(1500);
    const double loadedRss = residentMiB();
    const FlickFigures f = flickToTop(w);
    QTest::qWait(1500);
    const double flickedRss = residentMiB();
    // The first player pays for the media framework once; later ones less.
    double oneRss = flickedRss, threeRss = flickedRss;
    int players = 0;
    if (voiceEvery > 0) {
        w.call("playVoiceInView", 1);
        QTest::qWait(3000);
        oneRss = residentMiB();
        w.call("playVoiceInView", 2);
        QTest::qWait(3000);
        threeRss = residentMiB();
        players = w.call("voicePlayers").toInt();
    }
    std::printf("voice rows 10000 (%d voice): memory above the home page alone %.1f MiB loaded, "
                "%.1f MiB after "
                "the flick, %.1f MiB with one player made by a press, %.1f MiB with %d; flick end "
                "to top: %d steps, "
                "%zu frames in %.1f s; frame time median %.1f ms, p95 %.1f ms, p99 %.1f ms, "
                "longest %.1f ms\n",
                voiceEvery > 0 ? 10000 / voiceEvery : 0, loadedRss - homeRss, flickedRss - homeRss,
                oneRss - homeRss, threeRss - homeRss, players, f.steps, f.frames, f.seconds,
                percentile(f.gaps, 0.5), percentile(f.gaps, 0.95), percentile(f.gaps, 0.99),
                percentile(f.gaps, 1.0));
    std::fflush(stdout);
    return 0;
}

// Text only, then 2,000 of the 10,000 rows voice messages, each in a fresh
// process so that neither inherits the other's heap.
void benchVoice(const QString &self)
{
    for (int voiceEvery : {0, 5}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(self, {QStringLiteral("voicerows"), QString::number(voiceEvery)});
        if (!child.waitForFinished(600000))
            std::printf("voice: variant %d did not finish\n", voiceEvery);
    }
}

// The longest gap between the frames swapped from `from` to `until` (the
// edges count as frames), and the median one.
struct Gaps
{
    double longest = 0;
    double median = 0;
    size_t frames = 0;
    double longestEnds = 0; // when the longest gap ended
};

Gaps gapsBetween(Window &w, double from, double until)
{
    Gaps out;
    std::vector<double> gaps;
    double previous = from;
    for (double f : w.clock().frames()) {
        if (f < from)
            continue;
        if (f > until)
            break;
        if (f - previous > out.longest) {
            out.longest = f - previous;
            out.longestEnds = f;
        }
        gaps.push_back(f - previous);
        previous = f;
        ++out.frames;
    }
    gaps.push_back(until - previous);
    if (until - previous > out.longest)
        out.longestEnds = until;
    out.longest = benchkit::maximum(gaps);
    out.median = percentile(gaps, 0.5);
    return out;
}

// The same window with nothing happening, for `ms`: the reference every
// figure of this window is read against.
Gaps idleFor(Window &w, int ms)
{
    w.clock().clear();
    const double from = w.clock().now();
    QTest::qWait(ms);
    return gapsBetween(w, from, w.clock().now());
}

// The longest gap grows with the time watched: a round of an upload (about
// 37 s against the 2 s idle window before it) is also read against the
// window idle for as long as its longest round, once after the rounds.
void printLongIdle(Window &w, const char *phase, double ms)
{
    const Gaps idle = idleFor(w, int(ms));
    std::printf("%s: the same window idle for as long as the longest round (%.0f s): longest "
                "frame gap %.0f ms, median %.1f ms\n",
                phase, ms / 1000.0, idle.longest, idle.median);
    std::fflush(stdout);
}

// A conversation page with "bob" on a real session object, settled.
bool openLivePage(Window &w, AuthClient *session)
{
    if (!w.create())
        return false;
    w.call("prepare", 0);
    w.harness()->setProperty("liveSession", QVariant::fromValue<QObject *>(session));
    w.call("openPage");
    QTest::qWait(2000);
    return true;
}

// Bob sends, Alice watches her conversation with him: both real session
// objects, their sounds silenced, Alice's window active and her page open.
bool startWatchedConversation(KavloClient::TwoFriends &friends, const char *name, Window &w)
{
    if (!friends.start(name))
        return false;
    friends.alice->soundObserver = [](const QUrl &) {};
    friends.bob->soundObserver = [](const QUrl &) {};
    friends.alice->setApplicationActiveForTesting(1);
    return openLivePage(w, friends.alice.get());
}

// 41,943,040 random bytes (40 MiB, the largest video the session sends).
QString writeLargestVideo(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const QByteArray chunk = KavloCrypto::randomBytes(1024 * 1024);
    for (int i = 0; i < 40; ++i)
        f.write(chunk);
    return path;
}

// The sender's page, a real session object and the local chat service: a
// 40 MiB file accepted in the picker. Frame gaps from the acceptance until
// the service's id for the row came back.
int benchPick()
{
    KavloClient::TwoFriends friends;
    if (!friends.start("bench_chatpage pick"))
        return 1;
    std::unique_ptr<AuthClient> &alice = friends.alice;
    alice->soundObserver = [](const QUrl &) {};

    // The page's friend is "bob": Alice picks and sends.
    Window w;
    if (!openLivePage(w, alice.get()))
        return 1;
    QTemporaryDir dir;
    const QString path = writeLargestVideo(dir, QStringLiteral("holiday.mp4"));
    QSignalSpy assigned(alice.get(), &AuthClient::ownMessageIdAssigned);
    QSignalSpy failed(alice.get(), &AuthClient::chatError);
    int rc = 0;
    double longestRound = 0;
    for (int round = 1; round <= 3; ++round) {
        const Gaps idle = idleFor(w, 2000);
        assigned.clear();
        w.clock().clear();
        const double from = w.clock().now();
        w.call("pick", QUrl::fromLocalFile(path));
        const double callMs = w.clock().now() - from;
        if (!QTest::qWaitFor([&] { return !assigned.isEmpty() || !failed.isEmpty(); }, 180000)) {
            std::printf("pick: no answer from the service\n");
            return 1;
        }
        const double until = w.clock().now();
        longestRound = std::max(longestRound, until - from);
        const Gaps busy = gapsBetween(w, from, until);
        std::printf("pick round %d: a picked 40 MiB video: %s after %.0f ms; inside the picker's "
                    "handler %.1f ms; longest frame gap until then %.0f ms (%.1fx the idle "
                    "window's %.0f ms; idle median %.1f ms); rows %d\n",
                    round, failed.isEmpty() ? "posted" : "REFUSED", until - from, callMs,
                    busy.longest, busy.longest / std::max(idle.longest, 1.0), idle.longest,
                    idle.median, w.call("rowCount").toInt());
        std::fflush(stdout);
        if (!failed.isEmpty())
            rc = 1;
        QTest::qWait(500);
    }
    printLongIdle(w, "pick", longestRound);
    return rc;
}

int benchVideo()
{
    // The page's friend is "bob": Bob sends, Alice watches.
    KavloClient::TwoFriends friends;
    Window w;
    if (!startWatchedConversation(friends, "bench_chatpage video", w))
        return 1;
    std::unique_ptr<AuthClient> &alice = friends.alice;
    std::unique_ptr<AuthClient> &bob = friends.bob;
    QTemporaryDir dir;
    const QString path = writeLargestVideo(dir, QStringLiteral("video.mp4"));
    QSignalSpy received(alice.get(), &AuthClient::messageReceived);
    QSignalSpy sent(bob.get(), &AuthClient::ownMessageIdAssigned);
    // When the sender's answer came and when the row arrived: the round's
    // longest gap may be the sender's (the same process and GUI thread), so
    // the receiver's share is also read apart, from half a second before
    // the answer (the receiver's poll may fetch it first) to the end.
    double receivedAt = 0, sentAt = 0;
    QObject::connect(alice.get(), &AuthClient::messageReceived,
                     [&] { receivedAt = w.clock().now(); });
    QObject::connect(bob.get(), &AuthClient::ownMessageIdAssigned,
                     [&] { sentAt = w.clock().now(); });
    double longestRound = 0;
    for (int round = 1; round <= 3; ++round) {
        const Gaps idle = idleFor(w, 2000);
        received.clear();
        sent.clear();
        // Alice's poll may fetch the video while Bob's request is still
        // being answered: the frames count from the send.
        w.clock().clear();
        const double from = w.clock().now();
        bob->sendVideoMessage(QStringLiteral("alice"), QUrl::fromLocalFile(path), 12000);
        if (!QTest::qWaitFor([&] { return !sent.isEmpty() && !received.isEmpty(); }, 180000)) {
            std::printf("video: nothing arrived at the receiver\n");
            return 1;
        }
        QTest::qWait(1000);
        const double until = w.clock().now();
        const Gaps busy = gapsBetween(w, from, until);
        const Gaps arrival = gapsBetween(w, std::max(from, sentAt - 500), until);
        std::printf("video round %d: a poll bringing a 40 MiB video: %zu frames, longest frame "
                    "gap %.0f ms (%.1fx the idle window's %.0f ms; idle median %.1f ms), ending "
                    "%.1f s after the send; answer to the sender at %.1f s, row at %.1f s; "
                    "longest gap around the arrival %.0f ms (%.1fx); rows %d\n",
                    round, busy.frames, busy.longest, busy.longest / std::max(idle.longest, 1.0),
                    idle.longest, idle.median, (busy.longestEnds - from) / 1000.0,
                    (sentAt - from) / 1000.0, (receivedAt - from) / 1000.0, arrival.longest,
                    arrival.longest / std::max(idle.longest, 1.0), w.call("rowCount").toInt());
        std::fflush(stdout);
        longestRound = std::max(longestRound, until - from);
    }
    printLongIdle(w, "video", longestRound);
    return 0;
}

// Rows of the given kinds ("text", "video", ...) arriving one by one in an
// open page of 50 texts (or an empty one) on the stand-in session: the longest frame gap
// after each, beside the same window idle. The first row of a kind shows
// what is made or drawn for the first time in the process.
void benchArrive(QStringList kinds)
{
    const bool empty = kinds.value(0) == QLatin1String("empty");
    if (empty)
        kinds.removeFirst();
    Window w;
    if (!w.create())
        return;
    w.call("prepare", empty ? 0 : 50);
    w.call("openPage");
    if (empty)
        QTest::qWait(300);
    else
        w.firstFrameWhen([&] { return w.call("showsNewest").toBool(); });
    QTest::qWait(1500);
    QTemporaryDir dir;
    const QString file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("clip.mp4"))).toString();
    for (const QString &kind : kinds) {
        const Gaps idle = idleFor(w, 1000);
        w.clock().clear();
        const double from = w.clock().now();
        if (kind == QLatin1String("screenful")) {
            // A screenful of texts at once, as a poll reply brings them.
            for (int i = 0; i < 20; ++i)
                QMetaObject::invokeMethod(
                        w.harness(), "arrive", Q_ARG(QVariant, QStringLiteral("text")),
                        Q_ARG(QVariant,
                              QStringLiteral("Message number %1 of a long evening").arg(i)));
        } else {
            QMetaObject::invokeMethod(w.harness(), "arrive", Q_ARG(QVariant, kind),
                                      Q_ARG(QVariant, kind == QLatin1String("text")
                                                              ? QStringLiteral("Hello")
                                                              : file));
        }
        const double callMs = w.clock().now() - from;
        QTest::qWait(500);
        const Gaps busy = gapsBetween(w, from, w.clock().now());
        std::printf("arrive %s: inside the call %.1f ms; longest frame gap %.0f ms (the idle "
                    "window's %.0f ms)\n",
                    qPrintable(kind), callMs, busy.longest, idle.longest);
        std::fflush(stdout);
    }
}

// 10,000 messages from Bob reach Alice's open conversation: the service
// hands them out 500 a reply. Alice's worker is held while Bob posts, so
// that they arrive as full replies, one after another. The conversation
// first gets a screenful of earlier messages (the first message rows this
// window, and this process, ever makes and draws: their own figure), so
// that the 10,000 arrive in a conversation that shows messages, beside the
// same window idle with them.
int benchMany(bool emptyStart)
{
    KavloClient::TwoFriends friends;
    if (!friends.start("bench_chatpage many"))
        return 1;
    std::unique_ptr<AuthClient> &alice = friends.alice;
    alice->soundObserver = [](const QUrl &) {};
    alice->setApplicationActiveForTesting(1);
    Window w;
    if (!openLivePage(w, alice.get()))
        return 1;

    constexpr int earlier = 30;
    if (!emptyStart) {
        const Gaps empty = idleFor(w, 2000);
        w.clock().clear();
        const double firstFrom = w.clock().now();
        for (int i = 0; i < earlier; ++i)
            friends.bob->sendChatMessage(QStringLiteral("alice"),
                                         QStringLiteral("An earlier message, number %1").arg(i));
        if (!QTest::qWaitFor([&] { return w.call("rowCount").toInt() >= earlier; }, 60000)) {
            std::printf("many: the earlier messages did not arrive\n");
            return 1;
        }
        QTest::qWait(1000);
        const Gaps first = gapsBetween(w, firstFrom, w.clock().now());
        std::printf("many: the first %d messages in the empty conversation (the first rows this "
                    "process makes and draws): longest frame gap %.0f ms (the empty window idle: "
                    "longest %.0f ms, median %.1f ms)\n",
                    earlier, first.longest, empty.longest, empty.median);
        std::fflush(stdout);
    }

    const Gaps idle = idleFor(w, 3000);

    QSemaphore gate;
    alice->runOnWorkerForTesting([&gate] { gate.acquire(); });
    const int repliesBefore = alice->conversationRepliesPreparedForTesting();
    const int marksBefore = alice->readMarksPostedForTesting();
    // Bob's session seals and posts them (texts go out at once, in order).
    QSignalSpy assigned(friends.bob.get(), &AuthClient::ownMessageIdAssigned);
    for (int i = 0; i < 10000; ++i) {
        friends.bob->sendChatMessage(QStringLiteral("alice"),
                                     QStringLiteral("Message number %1 of a long evening").arg(i));
        if (i % 200 == 199)
            (void)QTest::qWaitFor([&] { return assigned.size() >= i - 100; }, 60000);
    }
    if (!QTest::qWaitFor([&] { return assigned.size() == 10000; }, 300000)) {
        gate.release();
        std::printf("many: Bob's sends were not all accepted\n");
        return 1;
    }
    QTest::qWait(1500);
    const int rowsBefore = w.call("rowCount").toInt();
    w.clock().clear();
    const double from = w.clock().now();
    gate.release();
    if (!QTest::qWaitFor([&] { return w.call("rowCount").toInt() >= rowsBefore + 10000; },
                         300000)) {
        std::printf("many: only %d of the 10,000 rows arrived\n",
                    w.call("rowCount").toInt() - rowsBefore);
        return 1;
    }
    const double until = w.clock().now();
    QTest::qWait(1000);
    const Gaps busy = gapsBetween(w, from, until);
    std::vector<double> gaps = w.clock().gapsSince(0);
    int over100 = 0;
    for (double g : gaps)
        over100 += g > 100;
    const int replies = alice->conversationRepliesPreparedForTesting() - repliesBefore;
    const int marks = alice->readMarksPostedForTesting() - marksBefore;
    std::printf("many: 10,000 messages arriving in the open conversation in %.1f s: longest frame "
                "gap %.0f ms, %d frames over 100 ms, median %.1f ms (idle window: longest %.0f "
                "ms, median %.1f ms); %d poll replies, %d read marks posted; the longest gap "
                "ended %.2f s after the first reply was let through\n",
                (until - from) / 1000.0, busy.longest, over100, busy.median, idle.longest,
                idle.median, replies, marks, (busy.longestEnds - from) / 1000.0);
    return 0;
}

// A PNG of random pixels (it does not compress): 1870 x 1870 RGB, ~10 MB.
QString writeNoisePhoto(const QTemporaryDir &dir)
{
    QImage image(1870, 1870, QImage::Format_RGB888);
    const QByteArray noise = KavloCrypto::randomBytes(int(image.sizeInBytes()));
    std::memcpy(image.bits(), noise.constData(), size_t(noise.size()));
    const QString path = dir.filePath(QStringLiteral("noise.png"));
    return image.save(path, "PNG") ? path : QString();
}

// Bob sends a ~10 MB photo into Alice's open conversation: frame gaps from
// the send until her row shows the picture, then from opening the viewer on
// it until the viewer shows it.
int benchPhoto()
{
    KavloClient::TwoFriends friends;
    Window w;
    if (!startWatchedConversation(friends, "bench_chatpage photo", w))
        return 1;
    std::unique_ptr<AuthClient> &alice = friends.alice;
    std::unique_ptr<AuthClient> &bob = friends.bob;
    QTemporaryDir dir;
    const QString path = writeNoisePhoto(dir);
    if (path.isEmpty()) {
        std::printf("photo: couldn't write the photo\n");
        return 1;
    }
    QSignalSpy received(alice.get(), &AuthClient::messageReceived);
    QSignalSpy sent(bob.get(), &AuthClient::ownMessageIdAssigned);
    double receivedAt = 0;
    QObject::connect(alice.get(), &AuthClient::messageReceived, alice.get(),
                     [&] { receivedAt = w.clock().now(); });
    for (int round = 1; round <= 3; ++round) {
        const Gaps idle = idleFor(w, 2000);
        received.clear();
        sent.clear();
        const int rowsBefore = w.call("rowCount").toInt();
        w.clock().clear();
        const double from = w.clock().now();
        bob->sendImageMessage(QStringLiteral("alice"), QUrl::fromLocalFile(path));
        if (!QTest::qWaitFor(
                    [&] {
                        return !sent.isEmpty() && !received.isEmpty()
                               && w.call("rowCount").toInt() > rowsBefore
                               && w.call("newestPhotoShown").toBool();
                    },
                    180000)) {
            std::printf("photo: the photo did not show at the receiver\n");
            return 1;
        }
        const double shown = w.clock().now();
        const int urlChars = received.first().at(3).toString().size();
        QTest::qWait(1000);
        const Gaps busy = gapsBetween(w, from, w.clock().now());
        // Before the message is taken (Bob's send in this process, Alice's
        // reply coming in) and from then on (the row and its picture).
        const Gaps beforeTaken = gapsBetween(w, from, receivedAt);
        const Gaps afterTaken = gapsBetween(w, receivedAt, w.clock().now());
        if (round == 1) {
            const QVariantList costs = w.call("photoSourceCosts").toList();
            std::printf("photo: on the GUI thread, Photos.source() of the row's text %.4f ms (%s); "
                        "converting the text to a URL %.1f ms\n",
                        costs.value(0).toDouble(), qPrintable(costs.value(2).toString()),
                        costs.value(1).toDouble());
            QTest::qWait(500);
        }

        w.clock().clear();
        const double opened = w.clock().now();
        w.call("openViewerOnNewestPhoto");
        if (!QTest::qWaitFor([&] { return w.call("viewerShown").toBool(); }, 60000)) {
            std::printf("photo: the viewer did not show the photo\n");
            return 1;
        }
        const double viewerShown = w.clock().now();
        QTest::qWait(500);
        const Gaps viewer = gapsBetween(w, opened, w.clock().now());
        w.call("closeViewer");
        QTest::qWait(500);
        std::printf(
                "photo round %d: a poll bringing a %.1f MB data URL: shown after %.0f ms; "
                "longest frame gap %.0f ms (%.1fx the idle window's %.0f ms; idle median "
                "%.1f ms; until the message is taken %.0f ms, from then on %.0f ms); the viewer "
                "on it: shown after %.0f ms, longest frame gap %.0f ms (%.1fx idle); rows %d\n",
                round, urlChars / 1e6, shown - from, busy.longest,
                busy.longest / std::max(idle.longest, 1.0), idle.longest, idle.median,
                beforeTaken.longest, afterTaken.longest, viewerShown - opened, viewer.longest,
                viewer.longest / std::max(idle.longest, 1.0), w.call("rowCount").toInt());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    KavloClient::isolateUserFolders();
    if (qEnvironmentVariableIsEmpty("KAVLO_SERVER_BIN"))
        qputenv("KAVLO_SERVER_BIN", KAVLO_BENCH_SERVER_BIN);
    QStringList which = app.arguments().mid(1);
    // The reference for an empty conversation's first rows: its list makes
    // no row view ahead of the first message.
    noRowAhead = which.removeAll(QStringLiteral("noahead")) > 0;
    noGlyphsAhead = which.removeAll(QStringLiteral("noglyphs")) > 0;
    if (which.value(0) == QLatin1String("arrive")) {
        benchArrive(which.mid(1));
        return 0;
    }
    if (which.value(0) == QLatin1String("voicerows"))
        return benchVoiceRows(which.value(1).toInt());
    if (which.isEmpty())
        which = {QStringLiteral("open"),  QStringLiteral("flick"), QStringLiteral("video"),
                 QStringLiteral("voice"), QStringLiteral("pick"),  QStringLiteral("many"),
                 QStringLiteral("photo")};
    if (which.contains(QStringLiteral("open")))
        benchOpen();
    if (which.contains(QStringLiteral("flick")))
        benchFlick();
    int rc = 0;
    if (which.contains(QStringLiteral("video")))
        rc |= benchVideo();
    if (which.contains(QStringLiteral("voice")))
        benchVoice(app.applicationFilePath());
    if (which.contains(QStringLiteral("pick")))
        rc |= benchPick();
    if (which.contains(QStringLiteral("many")))
        rc |= benchMany(false);
    if (which.contains(QStringLiteral("manyempty")))
        rc |= benchMany(true);
    if (which.contains(QStringLiteral("photo")))
        rc |= benchPhoto();
    return rc;
}
