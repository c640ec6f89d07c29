// What a conversation reply gives the screens, in order: every signal, sound
// and read mark of the replies in the table below (direct and group, first
// fetch and poll; text, photo, voice and video mixed), against a responder
// that serves exactly those replies.
#include "authclient.h"
#include "crypto.h"

#include "../common/clienthelpers.h"
#include "replyprobe.h"
#include "scriptedhttp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// Ids used on the wire and in the expected strings. Alice is the signed-in user, so a message she
// sent must come out as "mine"; Bob is the partner in the direct conversations, and Carol serves
// as a second group sender and as the conversation to switch to. The group tests switch to kGroup
// + 1, a group makeClient does not set up.
constexpr qint64 kAlice = 1;
constexpr qint64 kBob = 2;
constexpr qint64 kCarol = 3;
constexpr int kGroup = 7;
// One time for each message, so no order can come from timestamps: what the tests compare is the
// order of the reply and its ids.
const QString kCreatedAt = QStringLiteral("2026-01-01 10:00:00");

// One message of a scripted reply, before sealing. The table fills it by position, so the field
// order is part of its use: {12, kAlice, "voice", "voice bytes", false, {}, 1500} sets a duration
// by first spelling out badKey and clientNonce. A new field belongs at the end, with a default.
struct Msg
{
    qint64 id;
    qint64 sender;
    QString type; // "text", "image", "voice", "video"
    QByteArray payload;
    bool badKey = false; // sealed under a key the receiver does not hold
    // Matched against the row's pendingNonces: a match makes the message the echo of an own send.
    // Left empty for the other messages.
    QString clientNonce = {};
    // Reaches the wire for voice and video only; the other types are expected to be reported with
    // 0.
    int durationMs = 0;
};

// One case of the table: what the responder serves, what the client already awaits, and what must
// come out. Most rows fill it by position, so fields must keep their order; the two long rows set
// them by name.
struct Row
{
    QString name;
    bool group = false;
    bool firstFetch = false; // the reply answers the first fetch, not a poll
    QList<Msg> messages;
    QJsonObject extras; // the reply's other members
    QStringList pendingNonces; // own sends still awaiting their echo
    // Compared as a whole with the recorded events, once those of the empty first fetch before a
    // poll have been cut off. An event not listed here, such as an error, therefore fails the row.
    QStringList expected; // signals and sounds, in order
    // One entry for each request to messages_read.php, not for each message marked: four messages
    // in a reply still give one entry, the id of the last.
    QList<qint64> readMarks; // ids of the read marks posted
    // Ids expected in the conversation's cache, oldest first. They can go beyond what was
    // reported, since an own echo is cached without a signal.
    QList<qint64> cachedIds;
};

QString mimeOf(const QString &type)
{
    if (type == QLatin1String("image"))
        return QStringLiteral("image/png");
    if (type == QLatin1String("voice"))
        return QStringLiteral("audio/mp4");
    if (type == QLatin1String("video"))
        return QStringLiteral("video/mp4");
    return {};
}

// Builds a message as the service would send it: payload sealed, ciphertext and nonce in Base64.
// With badKey a fresh random key is used and then forgotten, so the receiver cannot open the
// message. keyVersion 1 agrees with the version under which makeClient registers the group key.
QJsonObject wireMessage(const Msg &m, const QByteArray &key)
{
    const auto sealed = KavloCrypto::seal(m.payload, m.badKey ? KavloCrypto::randomBytes(32) : key);
    QJsonObject o{{"id", m.id},
                  {"senderId", m.sender},
                  {"type", m.type},
                  {"createdAt", kCreatedAt},
                  {"ciphertext", QString::fromLatin1(sealed.ciphertext.toBase64())},
                  {"nonce", QString::fromLatin1(sealed.nonce.toBase64())},
                  {"clientNonce", m.clientNonce},
                  {"keyVersion", 1}};
    if (m.type != QLatin1String("text"))
        o.insert("mimeType", mimeOf(m.type));
    if (m.type == QLatin1String("voice") || m.type == QLatin1String("video"))
        o.insert("durationMs", m.durationMs);
    return o;
}

// A content as the screens get it, shown by its carrier and the bytes it
// carries: "data(image/png):<bytes>", "file:<bytes>" or the text itself.
QString summary(const QString &content)
{
    // A data URL is cut at its first comma, and 5 is the length of "data:". For
    // "data:image/png;base64,cGhvdG8=" the comma is at 21, the head is "image/png;base64", its
    // part before the semicolon is "image/png", and the result is "data(image/png):photo".
    if (content.startsWith(QLatin1String("data:"))) {
        const int comma = int(content.indexOf(QLatin1Char(',')));
        const QString head = content.mid(5, comma - 5);
        return QStringLiteral("data(%1):%2")
                .arg(head.section(QLatin1Char(';'), 0, 0),
                     QString::fromUtf8(QByteArray::fromBase64(content.mid(comma + 1).toLatin1())));
    }
    // The file is read at the moment the signal arrives, so the media must already be on disk by
    // then. One that cannot be opened gives "file:<missing>", which shows up as a plain mismatch
    // in the compared events.
    if (content.startsWith(QLatin1String("file:"))) {
        QFile file(QUrl(content).toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("file:<missing>");
        return QStringLiteral("file:") + QString::fromUtf8(file.readAll());
    }
    return content;
}

// Shows a list entry as id/type/content, for example "40/text/first". The content sits under a
// different key for each media type; a text, or a type not named here, is taken from "text".
QString entrySummary(const QVariantMap &e)
{
    const QString type = e.value("type").toString();
    QString content = e.value("text").toString();
    if (type == QLatin1String("image"))
        content = e.value("imageUrl").toString();
    else if (type == QLatin1String("voice"))
        content = e.value("voiceUrl").toString();
    else if (type == QLatin1String("video"))
        content = e.value("videoUrl").toString();
    return QStringLiteral("%1/%2/%3").arg(e.value("id").toString(), type, summary(content));
}

// Joins the entries in list order. An empty list gives an empty string, which is why the empty
// first fetch is expected as "loaded:bob:" with nothing after the last colon.
QString listSummary(const QVariantList &list)
{
    QStringList parts;
    for (const QVariant &v : list)
        parts << entrySummary(v.toMap());
    return parts.join(QLatin1Char(','));
}

// Builds the expected line in the format the messageReceived receiver records, so the two must
// change together. received(10, "text", "hello", 0, false) gives
// "received:bob:10:text:hello:2026-01-01 10:00:00:0:theirs". The content is filled in before the
// last two arguments, so payloads must not contain place markers like %1.
QString received(qint64 id, const QString &type, const QString &content, int duration, bool mine)
{
    return QStringLiteral("received:bob:%1:%2:%3:%4:%5:%6")
            .arg(id)
            .arg(type, content, kCreatedAt)
            .arg(duration)
            .arg(mine ? "mine" : "theirs");
}

// The group counterpart, matching what the groupMessageReceived receiver records. The 7 is kGroup
// written out, and sender id and name are both shown: "greceived:7:50:2:Bob:text:hi all:2026-01-01
// 10:00:00:0:theirs". Payloads must be free of place markers here too.
QString groupReceived(qint64 id, qint64 sender, const QString &name, const QString &type,
                      const QString &content, int duration, bool mine)
{
    return QStringLiteral("greceived:7:%1:%2:%3:%4:%5:%6:%7:%8")
            .arg(id)
            .arg(sender)
            .arg(name, type, content, kCreatedAt)
            .arg(duration)
            .arg(mine ? "mine" : "theirs");
}

// The sound observer records a source's file name up to its first dot, so this stands for a sound
// file with the base name "message".
const QString kSound = QStringLiteral("sound:message");
// Comes first in each direct poll row although the scripted replies have no member about typing: a
// poll reports the state anyway. First fetches and groups are expected to give no such event.
const QString kTyping = QStringLiteral("typing:bob:false");

// Builds the whole table anew on each call. The data function and the test both call it and meet
// through the row's index, so it must return the same rows in the same order each time.
QList<Row> rows()
{
    QList<Row> out;
    // A single snapshot entry, used by a direct and a group row. The receivers record just the
    // number of entries, so it reads as "reactions:bob:1" and "greactions:7:1"; that message 11 is
    // not among the group row's messages does not matter.
    const QJsonArray oneReaction{QJsonObject{
            {"messageId", 11},
            {"reactions", QJsonArray{QJsonObject{
                                  {"userId", kBob}, {"emoji", "x"}, {"createdAt", kCreatedAt}}}}}};
    // The common extras of the direct polls: 5 and 4 come back as "statuses:bob:5:4". A null
    // snapshot must give no reactions event at all, unlike an empty array, which the first-fetch
    // row expects as "reactions:bob:0".
    const QJsonObject statuses{{"otherDeliveredUpTo", 5},
                               {"otherReadUpTo", 4},
                               {"reactionsSnapshot", QJsonValue::Null}};

    out << Row{"direct poll: one text",
               false,
               false,
               {{10, kBob, "text", "hello"}},
               statuses,
               {},
               {kTyping, kSound, received(10, "text", "hello", 0, false), "statuses:bob:5:4"},
               {10},
               {10}};

    // Adds a snapshot to the same statuses. It has to be reported ahead of the sound and the
    // messages, while the statuses stay last. The receiver asks for a read mark after each of the
    // four messages, 10 to 13, yet one request with 13 is expected. The own voice message is
    // reported too, as "mine", because no pending nonce claims it.
    QJsonObject withReactions = statuses;
    withReactions.insert("reactionsSnapshot", oneReaction);
    withReactions.insert("reactionsVersion", 3);
    out << Row{"direct poll: text, photo, own voice from another device, video",
               false,
               false,
               {{10, kBob, "text", "hello"},
                {11, kBob, "image", "photo bytes"},
                {12, kAlice, "voice", "voice bytes", false, {}, 1500},
                {13, kBob, "video", "video bytes", false, {}, 4000}},
               withReactions,
               {},
               {kTyping, "reactions:bob:1", kSound, received(10, "text", "hello", 0, false),
                received(11, "image", "data(image/png):photo bytes", 0, false),
                received(12, "voice", "file:voice bytes", 1500, true),
                received(13, "video", "file:video bytes", 4000, false), "statuses:bob:5:4"},
               {13},
               {10, 11, 12, 13}};

    // A pending nonce is good for one message. 20 uses up "nonce-1" and is just cached; 21 carries
    // the same nonce, finds nothing pending and is reported as an own message. The sound waits
    // until 22, so it belongs to the first message from somebody else, not to the start of the
    // reply.
    out << Row{"direct poll: the echo of an own send is cached, not reported",
               false,
               false,
               {{20, kAlice, "image", "own photo", false, "nonce-1"},
                {21, kAlice, "text", "same nonce again", false, "nonce-1"},
                {22, kBob, "voice", "reply", false, {}, 700}},
               statuses,
               {"nonce-1"},
               {kTyping, received(21, "text", "same nonce again", 0, true), kSound,
                received(22, "voice", "file:reply", 700, false), "statuses:bob:5:4"},
               {22},
               {20, 21, 22}};

    // 31 cannot be opened, and 32, which could be, is neither reported nor cached. The cache then
    // ends at 30 without a gap in the middle. The statuses of the reply are still delivered, and
    // the read mark stops at 30.
    out << Row{"direct poll: a message that does not open holds the rest of the reply",
               false,
               false,
               {{30, kBob, "text", "before"},
                {31, kBob, "video", "sealed elsewhere", true, {}, 100},
                {32, kBob, "image", "after"}},
               statuses,
               {},
               {kTyping, kSound, received(30, "text", "before", 0, false), "statuses:bob:5:4"},
               {30},
               {30}};

    // A first fetch gives its messages as one list: no typing event, no sound and no single
    // reports. Here the statuses come before the reactions, the reverse of a poll. The read mark
    // 43 comes from the messagesLoaded receiver, which marks the last entry of the list.
    out << Row{"direct first fetch: text, photo, voice, video",
               false,
               true,
               {{40, kBob, "text", "first"},
                {41, kAlice, "image", "mine"},
                {42, kBob, "voice", "v", false, {}, 900},
                {43, kBob, "video", "w", false, {}, 1200}},
               QJsonObject{{"otherDeliveredUpTo", 41},
                           {"otherReadUpTo", 41},
                           {"reactionsSnapshot", QJsonArray()}},
               {},
               {"loaded:bob:40/text/first,41/image/data(image/png):mine,42/voice/file:v,"
                "43/video/file:w",
                "statuses:bob:41:41", "reactions:bob:0"},
               {43},
               {40, 41, 42, 43}};

    // A group poll keeps the poll order of reactions, sound, messages, but has no typing or
    // statuses event and posts no read marks. The sender names come from the group's members as
    // makeClient sets them, not from the wire messages, which carry just the sender's id.
    QJsonObject groupReactions{{"reactionsSnapshot", oneReaction}, {"reactionsVersion", 2}};
    out << Row{
            "group poll: text, photo, own voice from another device, video",
            true,
            false,
            {{50, kBob, "text", "hi all"},
             {51, kCarol, "image", "carol photo"},
             {52, kAlice, "voice", "own voice", false, {}, 300},
             {53, kBob, "video", "bob video", false, {}, 2000}},
            groupReactions,
            {},
            {"greactions:7:1", kSound, groupReceived(50, kBob, "Bob", "text", "hi all", 0, false),
             groupReceived(51, kCarol, "Carol", "image", "data(image/png):carol photo", 0, false),
             groupReceived(52, kAlice, "Alice", "voice", "file:own voice", 300, true),
             groupReceived(53, kBob, "Bob", "video", "file:bob video", 2000, false)},
            {},
            {50, 51, 52, 53}};

    // The echo 60 takes the pending nonce and goes silently into the cache, so the sound comes
    // with Carol's 61. 62 does not open and holds back 63, as in a direct conversation; the cache
    // ends at 61.
    out << Row{"group poll: an own echo, then a message that does not open",
               true,
               false,
               {{60, kAlice, "text", "echo", false, "g-nonce"},
                {61, kCarol, "video", "clip", false, {}, 50},
                {62, kBob, "text", "sealed elsewhere", true},
                {63, kBob, "text", "after"}},
               QJsonObject{{"reactionsSnapshot", QJsonValue::Null}},
               {"g-nonce"},
               {kSound, groupReceived(61, kCarol, "Carol", "video", "file:clip", 50, false)},
               {},
               {60, 61}};

    // As in the direct first fetch, the list arrives in one signal without a sound. The null
    // snapshot leaves nothing else to report.
    out << Row{"group first fetch: photo and video",
               true,
               true,
               {{70, kCarol, "image", "p"}, {71, kBob, "video", "q", false, {}, 10}},
               QJsonObject{{"reactionsSnapshot", QJsonValue::Null}},
               {},
               {"gloaded:7:70/image/data(image/png):p,71/video/file:q"},
               {},
               {70, 71}};

    // Many messages in one reply: every one reported, one sound, one read mark.
    Row many;
    // 300 messages are more than the limit of 200 that makeClient sets, and still each must be
    // reported and cached. Ids run from 100 to 399; each third message, starting with the first,
    // is a photo, so 100 photos and 200 texts alternate within one reply.
    many.name = "direct poll: 300 messages in one reply";
    many.extras = statuses;
    many.expected << kTyping << kSound;
    for (int i = 0; i < 300; ++i) {
        const QString type = i % 3 == 0 ? "image" : "text";
        const QByteArray payload = "m" + QByteArray::number(i);
        many.messages << Msg{100 + i, kBob, type, payload};
        const QString text = QString::fromUtf8(payload);
        many.expected << received(100 + i, type, type == "image" ? "data(image/png):" + text : text,
                                  0, false);
        many.cachedIds << 100 + i;
    }
    many.expected << "statuses:bob:5:4";
    // The receiver asks for 300 marks, 100 to 399, and a single post with the newest id is
    // expected.
    many.readMarks << 399;
    out << many;

    // The same length for a group, with ids 1000 to 1299. Bob and Carol take turns, so a sender
    // mixed up between neighbouring messages shows in the name. Sender and photo cycles differ (2
    // and 3), which gives both senders both types.
    Row groupMany;
    groupMany.name = "group poll: 300 messages in one reply";
    groupMany.group = true;
    groupMany.extras = QJsonObject{{"reactionsSnapshot", QJsonValue::Null}};
    groupMany.expected << kSound;
    for (int i = 0; i < 300; ++i) {
        const QString type = i % 3 == 0 ? "image" : "text";
        const QByteArray payload = "g" + QByteArray::number(i);
        const bool fromBob = i % 2 == 0;
        groupMany.messages << Msg{1000 + i, fromBob ? kBob : kCarol, type, payload};
        const QString text = QString::fromUtf8(payload);
        groupMany.expected << groupReceived(
                1000 + i, fromBob ? kBob : kCarol, fromBob ? "Bob" : "Carol", type,
                type == "image" ? "data(image/png):" + text : text, 0, false);
        groupMany.cachedIds << 1000 + i;
    }
    out << groupMany;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each from the slot of the same name ending in
// _data. The tests share just the keys below, made once in initTestCase; each builds its own
// responder and client.
class TestReplyOrder : public QObject
{
    Q_OBJECT

    QByteArray alicePrivate, alicePublic, bobPublic, carolPublic, groupKey, pairSecret;

    // A session object signed in as Alice without the service: Bob and Carol
    // are friends, group 7 holds all three; the cache is open.
    std::unique_ptr<AuthClient> makeClient(ScriptedHttp &http, const QString &username)
    {
        // Returns null when the cache did not open, so callers must check before use. The client
        // keeps the responder's address: callers declare the responder first, and it is then
        // destroyed after the client.
        auto c = std::make_unique<AuthClient>();
        c->setBaseUrl(http.baseUrl());
        // Set below the 300 messages of the long rows, so that those rows go past it.
        c->setHeldMessageLimitForTesting(200);
        ReplyProbe::signInAs(*c, kAlice, username, alicePrivate, alicePublic);
        ReplyProbe::addFriend(*c, {{"id", kBob},
                                   {"username", "bob"},
                                   {"displayName", "Bob"},
                                   {"publicKey", QString::fromLatin1(bobPublic.toBase64())}});
        ReplyProbe::addFriend(*c, {{"id", kCarol},
                                   {"username", "carol"},
                                   {"displayName", "Carol"},
                                   {"publicKey", QString::fromLatin1(carolPublic.toBase64())}});
        const QVariantList members{
                QVariantMap{{"id", kAlice}, {"displayName", "Alice"}, {"avatarUrl", ""}},
                QVariantMap{{"id", kBob}, {"displayName", "Bob"}, {"avatarUrl", ""}},
                QVariantMap{{"id", kCarol}, {"displayName", "Carol"}, {"avatarUrl", ""}}};
        // The group key is registered as version 1, the same number as currentKeyVersion and as
        // the keyVersion in wireMessage. The three must agree for the sealed group messages to
        // open.
        ReplyProbe::addGroup(*c,
                             {{"id", kGroup},
                              {"name", "Group"},
                              {"currentKeyVersion", 1},
                              {"members", members},
                              {"people", QVariantList()}},
                             1, groupKey);
        ReplyProbe::openCache(*c);
        if (!ReplyProbe::cacheOpen(*c))
            return nullptr;
        return c;
    }

    static QString mediaFolder()
    {
        // Two tests delete this folder with its contents, so it must be asked for after
        // initTestCase has called isolateUserFolders. It is worked out on each call instead of
        // being kept.
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
               + QStringLiteral("/media");
    }

private slots:
    // Runs once before the tests. pairSecret is derived from Bob's private and Alice's public key,
    // while the client is given Alice's private and Bob's public one: both sides of a key
    // agreement reach the same secret, so what the tests seal as Bob the client can open. Carol
    // gets no such secret, as no direct message with her is scripted.
    void initTestCase()
    {
        KavloClient::isolateUserFolders();
        const auto alice = KavloCrypto::generateKeyPair();
        const auto bob = KavloCrypto::generateKeyPair();
        const auto carol = KavloCrypto::generateKeyPair();
        alicePrivate = alice.privateKey;
        alicePublic = alice.publicKey;
        bobPublic = bob.publicKey;
        carolPublic = carol.publicKey;
        pairSecret = KavloCrypto::deriveSharedSecret(bob.privateKey, alice.publicKey);
        groupKey = KavloCrypto::randomBytes(32);
    }

    // Passes the index instead of the row, which keeps Row out of the meta-type system that QTest
    // columns need. The row's name becomes the name of the test case.
    void replyGivesItsSignalsInOrder_data()
    {
        QTest::addColumn<int>("row");
        const QList<Row> all = rows();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all.at(i).name.toUtf8().constData()) << i;
    }

    void replyGivesItsSignalsInOrder()
    {
        QFETCH(int, row);
        const Row r = rows().at(row);
        // Media files of an earlier row must not stand in for this row's.
        QDir(mediaFolder()).removeRecursively();

        ScriptedHttp http;
        // The user name contains the row number, so each row signs in under a name of its own.
        auto c = makeClient(http, QStringLiteral("alice_r%1").arg(row));
        QVERIFY(c);
        // Has to happen before the fetch: the client must already be waiting for these echoes when
        // the reply comes.
        for (const QString &nonce : r.pendingNonces)
            ReplyProbe::addPendingNonce(*c, nonce, r.group);

        // The reply under test, and empty ones around it.
        QJsonArray messages;
        for (const Msg &m : r.messages)
            messages << wireMessage(m, r.group ? groupKey : pairSecret);
        // The row's extras go in first, then "ok" and "messages", which would replace extras of
        // the same name.
        QJsonObject reply = r.extras;
        reply.insert("ok", true);
        reply.insert("messages", messages);
        const QJsonObject empty{
                {"ok", true}, {"messages", QJsonArray()}, {"reactionsSnapshot", QJsonValue::Null}};
        const QString script = r.group ? "group_messages_get.php" : "messages_get.php";
        // The queue is served in order. For a poll row the empty reply answers the first fetch and
        // the reply under test the request after it; for a first-fetch row the reply is served at
        // once. Later requests get the empty default, so nothing is delivered twice.
        if (!r.firstFetch)
            http.queue(script, empty);
        http.queue(script, reply);
        http.answerByDefault(script, empty);
        http.answerByDefault("messages_read.php", {{"ok", true}});

        QStringList events;
        // Keeps the file name up to its first dot: a source ending in "message.wav" would be
        // recorded as "sound:message".
        c->soundObserver = [&events](const QUrl &source) {
            events << "sound:" + source.fileName().section('.', 0, 0);
        };
        int statuses = 0;
        // The first fetch and a poll both end in messageStatusesUpdated: the
        // conversation is closed as soon as the reply under test has ended.
        const int wantedStatuses = r.firstFetch ? 1 : 2;
        AuthClient *client = c.get();
        // Receivers that do what the conversation pages do with the signals.
        connect(client, &AuthClient::messagesLoaded, this,
                [&events, client](const QString &with, const QVariantList &list) {
                    // The event is recorded before the mark is asked for. An empty list has no
                    // last entry, hence the check; the empty first fetch before a poll therefore
                    // asks for no mark.
                    events << QStringLiteral("loaded:%1:%2").arg(with, listSummary(list));
                    if (!list.isEmpty())
                        client->markRead(with, list.constLast().toMap().value("id").toString());
                });
        connect(client, &AuthClient::messageReceived, this,
                [&events, client](const QString &with, const QString &id, const QString &type,
                                  const QString &content, const QString &createdAt, int duration,
                                  bool mine) {
                    // The same layout as received() builds, with the partner's name taken from the
                    // signal. Own messages get a read mark request too, so the table also covers
                    // how these requests are merged into one.
                    events << QStringLiteral("received:%1:%2:%3:%4:%5:%6:%7")
                                      .arg(with, id, type, summary(content), createdAt)
                                      .arg(duration)
                                      .arg(mine ? "mine" : "theirs");
                    client->markRead(with, id);
                });
        connect(client, &AuthClient::messageStatusesUpdated, this,
                [&events, &statuses, wantedStatuses, client](const QString &with, qint64 delivered,
                                                             qint64 read) {
                    events << QStringLiteral("statuses:%1:%2:%3")
                                      .arg(with)
                                      .arg(delivered)
                                      .arg(read);
                    // Closed once the rest of this reply has been handled.
                    if (++statuses == wantedStatuses)
                        QMetaObject::invokeMethod(client, &AuthClient::stopMessagePolling,
                                                  Qt::QueuedConnection);
                });
        connect(client, &AuthClient::friendTypingChanged, this,
                [&events](const QString &with, bool typing) {
                    events << QStringLiteral("typing:%1:%2").arg(with, typing ? "true" : "false");
                });
        connect(client, &AuthClient::reactionsUpdated, this,
                [&events](const QString &with, const QVariantList &reactions) {
                    events << QStringLiteral("reactions:%1:%2").arg(with).arg(reactions.size());
                });
        // No row expects an error, so one recorded here fails the comparison and shows its text.
        connect(client, &AuthClient::chatError, this,
                [&events](const QString &m) { events << "error:" + m; });
        connect(client, &AuthClient::groupMessagesLoaded, this,
                [&events](int groupId, const QVariantList &list) {
                    events << QStringLiteral("gloaded:%1:%2").arg(groupId).arg(listSummary(list));
                });
        connect(client, &AuthClient::groupMessageReceived, this,
                [&events](int groupId, const QString &id, qint64 senderId, const QString &name,
                          const QString &, const QString &type, const QString &content,
                          const QString &createdAt, int duration, bool mine) {
                    // The layout of groupReceived(), with the group id as the first place. The
                    // unnamed fifth argument of the signal is not recorded and so not checked.
                    events << QStringLiteral("greceived:%1:%2:%3:%4:%5:%6:%7:%8:%9")
                                      .arg(groupId)
                                      .arg(id)
                                      .arg(senderId)
                                      .arg(name, type, summary(content), createdAt)
                                      .arg(duration)
                                      .arg(mine ? "mine" : "theirs");
                });
        connect(client, &AuthClient::groupReactionsUpdated, this,
                [&events](int groupId, const QVariantList &reactions) {
                    events << QStringLiteral("greactions:%1:%2").arg(groupId).arg(reactions.size());
                });
        connect(client, &AuthClient::groupChatError, this,
                [&events](const QString &m) { events << "gerror:" + m; });

        if (r.group) {
            c->loadGroupMessages(kGroup);
            // The reply under test has been applied once the poll after it
            // has been sent (one poll is outstanding at a time).
            const int served = r.firstFetch ? 2 : 3;
            // Groups have no statuses event to count, so requests are counted instead. In a
            // first-fetch row request 1 brings the reply and request 2 shows that it was handled;
            // in a poll row the reply is request 2, and 3 are needed.
            QTRY_VERIFY_WITH_TIMEOUT(http.requestsTo(script).size() >= served, 20000);
            c->stopGroupMessagePolling();
        } else {
            c->loadMessages(QStringLiteral("bob"));
            QTRY_VERIFY_WITH_TIMEOUT(statuses == wantedStatuses, 20000);
            // Runs the event loop once more, so the queued stop takes effect before the events are
            // compared.
            QTest::qWait(0);
        }

        // Only the events of the reply under test: the empty first fetch
        // before a poll gives its own.
        if (!r.firstFetch) {
            // An empty first fetch is reported as an empty list and, for a direct conversation, as
            // statuses 0 and 0, because the empty reply names neither. These events are checked
            // and then removed, which leaves exactly what the row expects.
            const QStringList opening = r.group ? QStringList{"gloaded:7:"}
                                                : QStringList{"loaded:bob:", "statuses:bob:0:0"};
            QCOMPARE(events.mid(0, opening.size()), opening);
            events = events.mid(opening.size());
        }
        // Joined into one text, so a wrong order, a missing event and an extra one all fail the
        // same comparison, with both sequences in the message.
        QCOMPARE(events.join(QLatin1Char('\n')), r.expected.join(QLatin1Char('\n')));

        // The read marks the receivers asked for, one request per reply.
        QList<qint64> marks;
        // The marks are posted on their own requests and may arrive after the last event, so the
        // count is waited for. Rows that expect none pass at once. Bob is the partner in each
        // direct row, so a mark for another user is wrong.
        QTRY_COMPARE_WITH_TIMEOUT(http.requestsTo("messages_read.php").size(),
                                  int(r.readMarks.size()), 10000);
        for (const ScriptedHttp::Request &request : http.requestsTo("messages_read.php")) {
            QCOMPARE(request.body.value("userId").toInteger(), kBob);
            marks << request.body.value("lastReadMessageId").toInteger();
        }
        QCOMPARE(marks, r.readMarks);

        QList<qint64> cached;
        // Reads the cache itself instead of the signals, which is the one place where silently
        // stored echoes show. Order counts as well as content.
        const QVariantList entries =
                r.group ? ReplyProbe::cachedGroup(*c, kGroup) : ReplyProbe::cachedDirect(*c, "bob");
        for (const QVariant &e : entries)
            cached << e.toMap().value("id").toLongLong();
        QCOMPARE(cached, r.cachedIds);
    }

    // The worker is still opening a large video when the session ends or the
    // conversation changes: nothing of it reaches anyone, and no file of it
    // stays in the media folder.
    void lateVideoReachesNobody_data()
    {
        // "what" names the event that overtakes the worker. "switch" has no branch of its own in
        // the test: it is what remains after the other names, split by the group flag.
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("group");
        QTest::newRow("direct: session ended") << "logout" << false;
        QTest::newRow("direct: another sign-in") << "sign-in" << false;
        QTest::newRow("direct: conversation switched") << "switch" << false;
        QTest::newRow("direct: conversation closed") << "close" << false;
        QTest::newRow("group: session ended") << "logout" << true;
        QTest::newRow("group: group switched") << "switch" << true;
    }

    void lateVideoReachesNobody()
    {
        QFETCH(QString, what);
        QFETCH(bool, group);
        QDir(mediaFolder()).removeRecursively();

        ScriptedHttp http;
        auto c = makeClient(http, QStringLiteral("alice_late"));
        QVERIFY(c);
        const QString script = group ? "group_messages_get.php" : "messages_get.php";
        const QJsonObject empty{
                {"ok", true}, {"messages", QJsonArray()}, {"reactionsSnapshot", QJsonValue::Null}};
        // 24 MiB of random bytes, about 32 MiB as Base64 in the reply. It is sent in the poll,
        // after an empty first fetch, so the conversation is already open when it arrives.
        const QByteArray video = KavloCrypto::randomBytes(24 * 1024 * 1024);
        const QJsonObject reply{
                {"ok", true},
                {"reactionsSnapshot", QJsonValue::Null},
                {"messages", QJsonArray{wireMessage(Msg{900, kBob, "video", video, false, {}, 1000},
                                                    group ? groupKey : pairSecret)}}};
        http.queue(script, empty);
        http.queue(script, reply);
        http.answerByDefault(script, empty);

        QStringList seen;
        // Copies of this lambda go into the connections, and each writes to the same list. The
        // receivers take fewer arguments than the signals carry, which Qt allows. "greceived"
        // contains "received", so one check at the end covers both.
        auto note = [&seen](const QString &what) { seen << what; };
        connect(c.get(), &AuthClient::messageReceived, this, [note] { note("received"); });
        connect(c.get(), &AuthClient::messageStatusesUpdated, this,
                [note](const QString &with) { note("statuses:" + with); });
        connect(c.get(), &AuthClient::messagesLoaded, this,
                [note](const QString &with) { note("loaded:" + with); });
        connect(c.get(), &AuthClient::groupMessageReceived, this, [note] { note("greceived"); });
        connect(c.get(), &AuthClient::groupMessagesLoaded, this,
                [note](int groupId) { note(QStringLiteral("gloaded:%1").arg(groupId)); });
        c->soundObserver = [note](const QUrl &) { note("sound"); };

        if (group)
            c->loadGroupMessages(kGroup);
        else
            c->loadMessages(QStringLiteral("bob"));
        // The first fetch is applied; then the worker is held while the
        // poll's reply with the video reaches it.
        QTRY_VERIFY_WITH_TIMEOUT(c->conversationRepliesPreparedForTesting() == 1, 20000);
        // The semaphore starts at zero, so acquire() blocks the worker until the test releases it.
        // The count must reach 2 while the worker is blocked: it tells that the reply has been
        // handed over, not that the video has been opened.
        QSemaphore gate;
        c->runOnWorkerForTesting([&gate] { gate.acquire(); });
        QTRY_VERIFY_WITH_TIMEOUT(c->conversationRepliesPreparedForTesting() == 2, 20000);
        // Drops the events of the first fetch. They are legitimate but name bob, and would trip
        // the checks below.
        seen.clear();

        if (what == QLatin1String("logout")) {
            c->logout();
        } else if (what == QLatin1String("sign-in")) {
            // The same user signs in again, so user id and keys match those of the earlier
            // session. The video must be dropped all the same, which rules out telling the
            // sessions apart by the account.
            ReplyProbe::signInAs(*c, kAlice, QStringLiteral("alice_late"), alicePrivate,
                                 alicePublic);
        } else if (what == QLatin1String("close")) {
            c->stopMessagePolling();
        } else if (group) {
            c->loadGroupMessages(kGroup + 1);
        } else {
            c->loadMessages(QStringLiteral("carol"));
        }
        // Released only after the session or conversation has changed, which makes the order
        // certain: the video is opened for somebody who is already gone. Released earlier, the
        // worker could finish first and the test would prove nothing.
        gate.release();
        c->waitForWorkerForTesting();
        // Deliver whatever the worker posted back, and a little more.
        QTest::qWait(100);
        if (group)
            c->stopGroupMessagePolling();
        else
            c->stopMessagePolling();

        // Events of the new conversation, such as "statuses:carol", are allowed. The last check
        // catches both "loaded:bob" and "statuses:bob".
        for (const QString &event : std::as_const(seen)) {
            QVERIFY2(!event.contains(QLatin1String("received")), qPrintable(event));
            QVERIFY2(event != QLatin1String("sound"), qPrintable(event));
            QVERIFY2(!event.endsWith(QLatin1String(":bob")), qPrintable(event));
        }
        // Hidden and system files are listed too, since a partly written file with a leading dot
        // would be left out by default. A folder that was never created gives an empty list and
        // passes.
        const QStringList files =
                QDir(mediaFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
        const QVariantList cached =
                group ? ReplyProbe::cachedGroup(*c, kGroup) : ReplyProbe::cachedDirect(*c, "bob");
        QVERIFY(cached.isEmpty());
    }

    // A reply of thousands of messages is taken in slices with the event
    // loop running between them: a conversation switched between two slices
    // gets nothing more of it, what was taken is in the cache, the reply's
    // read mark is still one post, and the new conversation polls on.
    void longReplySwitchedBetweenSlices_data()
    {
        QTest::addColumn<bool>("group");
        QTest::newRow("direct") << false;
        QTest::newRow("group") << true;
    }

    void longReplySwitchedBetweenSlices()
    {
        QFETCH(bool, group);
        ScriptedHttp http;
        auto c = makeClient(http, QStringLiteral("alice_slices"));
        QVERIFY(c);
        const QString script = group ? "group_messages_get.php" : "messages_get.php";
        QJsonArray messages;
        // Ids start at 1 without gaps, so the id of the last message received equals the number
        // received; the checks below rest on that. In the group, odd ids are Bob's and even ones
        // Carol's.
        for (int i = 1; i <= 4000; ++i)
            messages << wireMessage(Msg{i, group && i % 2 == 0 ? kCarol : kBob, "text",
                                        "m" + QByteArray::number(i)},
                                    group ? groupKey : pairSecret);
        const QJsonObject empty{
                {"ok", true}, {"messages", QJsonArray()}, {"reactionsSnapshot", QJsonValue::Null}};
        http.queue(script, empty);
        http.queue(script, QJsonObject{{"ok", true},
                                       {"reactionsSnapshot", QJsonValue::Null},
                                       {"messages", messages}});
        http.answerByDefault(script, empty);
        http.answerByDefault("messages_read.php", {{"ok", true}});

        int received = 0;
        qint64 lastReceived = 0;
        QStringList statuses;
        AuthClient *client = c.get();
        // The switch comes from outside the reply, between slices.
        const auto switchOnce = [&received, client, group] {
            // Counts each message but asks for the switch just once, at the first. The queued call
            // cannot run inside the signal: it waits until the client returns to the event loop,
            // which for a reply taken in slices is the gap after the first slice.
            if (++received != 1)
                return;
            QMetaObject::invokeMethod(
                    client,
                    [client, group] {
                        if (group)
                            client->loadGroupMessages(kGroup + 1);
                        else
                            client->loadMessages("carol");
                    },
                    Qt::QueuedConnection);
        };
        connect(client, &AuthClient::messageReceived, this,
                [switchOnce, &lastReceived, client](const QString &with, const QString &id) {
                    // A mark is asked for after each message taken, possibly many hundreds of
                    // times, while one post is expected at the end.
                    client->markRead(with, id);
                    lastReceived = id.toLongLong();
                    switchOnce();
                });
        connect(client, &AuthClient::groupMessageReceived, this,
                [switchOnce, &lastReceived](int, const QString &id) {
                    lastReceived = id.toLongLong();
                    switchOnce();
                });
        connect(client, &AuthClient::messageStatusesUpdated, this,
                [&statuses](const QString &with) { statuses << with; });
        // The new conversation's polls, counted by what they ask for.
        const QString newOne = group ? QStringLiteral("groupId=%1").arg(kGroup + 1)
                                     : QStringLiteral("userId=%1").arg(kCarol);
        // The queries name the conversation: "groupId=8" for the new group, "userId=3" for Carol.
        // The opened conversation has 7 or 2 there, so its requests are not counted. Adding the
        // bool adds 1 for each match.
        const auto pollsOfNewOne = [&http, script, newOne] {
            int n = 0;
            for (const ScriptedHttp::Request &r : http.requestsTo(script))
                n += r.url.query().contains(newOne);
            return n;
        };
        if (group)
            c->loadGroupMessages(kGroup);
        else
            c->loadMessages(QStringLiteral("bob"));
        QTRY_VERIFY_WITH_TIMEOUT(pollsOfNewOne() >= 1, 20000);
        // 4000 would mean that the reply ran through without giving way to the event loop; 0 that
        // the switch came from nowhere. The exact number depends on the slice size and is left
        // open.
        QVERIFY2(received > 0 && received < 4000, qPrintable(QString::number(received)));
        // With ids from 1, a last id of 700 after 700 messages means that none was skipped or
        // repeated before the switch.
        QCOMPARE(lastReceived, qint64(received));
        // What was taken before the switch is in the cache, and nothing more.
        const QVariantList cached =
                group ? ReplyProbe::cachedGroup(*c, kGroup) : ReplyProbe::cachedDirect(*c, "bob");
        // The cache is expected to give back at most the newest 500: after 700 messages 500
        // entries ending in id 700, after 300 messages the 300 there are. The last id equals the
        // count in both cases.
        QCOMPARE(cached.size(), qMin(received, 500));
        QCOMPARE(cached.constLast().toMap().value("id").toLongLong(), qint64(received));
        if (!group) {
            // Carol's statuses show that her first fetch was completed. Bob's must appear once,
            // from his empty first fetch: the reply broken off by the switch does not get as far
            // as its statuses. Its read mark is still posted, with the last id taken.
            QTRY_VERIFY_WITH_TIMEOUT(statuses.contains("carol"), 20000);
            QCOMPARE(statuses.count("bob"), 1); // the first fetch's only
            QTRY_COMPARE_WITH_TIMEOUT(http.requestsTo("messages_read.php").size(), 1, 10000);
            QCOMPARE(http.requestsTo("messages_read.php")
                             .at(0)
                             .body.value("lastReadMessageId")
                             .toInteger(),
                     qint64(received));
        }
        // The new conversation polls on: the reply in slices let go of the poll.
        QTRY_VERIFY_WITH_TIMEOUT(pollsOfNewOne() >= 2, 20000);
        if (group)
            c->stopGroupMessagePolling();
        else
            c->stopMessagePolling();
    }

    // A cached page too large to open at once (a photo in it) is opened on
    // the worker: the list still comes before the first fetch, which asks
    // after its newest message; a conversation switched or a session ended
    // meanwhile gets nothing of it.
    void cachedOpeningOfALargePage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("group");
        // Gives six rows, three for a direct conversation and three for a group. "none" leaves the
        // opening alone and checks the full sequence; the other two act while the worker is held.
        for (const bool group : {false, true}) {
            const char *kind = group ? "group: " : "direct: ";
            QTest::newRow(QByteArray(kind).append("undisturbed").constData()) << "none" << group;
            QTest::newRow(QByteArray(kind).append("switched").constData()) << "switch" << group;
            QTest::newRow(QByteArray(kind).append("session ended").constData())
                    << "logout" << group;
        }
    }

    void cachedOpeningOfALargePage()
    {
        QFETCH(QString, what);
        QFETCH(bool, group);
        ScriptedHttp http;
        auto c = makeClient(http, QStringLiteral("alice_page"));
        QVERIFY(c);
        // ReplyProbe::groupKey gives the name under which a conversation is cached; it is not the
        // member groupKey, which seals the group's messages.
        const QString conversation =
                group ? ReplyProbe::groupKey(kGroup) : ReplyProbe::directKey("bob");
        // 300 KiB of random bytes become 409,600 Base64 characters. This photo is what makes the
        // page too large to be opened at once; the text beside it is tiny.
        const QString photo =
                QStringLiteral("data:image/png;base64,")
                + QString::fromLatin1(KavloCrypto::randomBytes(300 * 1024).toBase64());
        const auto entry = [](qint64 id, const QString &type, const QString &text,
                              const QString &imageUrl) {
            return QVariantMap{{"id", id},       {"mine", false},
                               {"type", type},   {"createdAt", kCreatedAt},
                               {"text", text},   {"imageUrl", imageUrl},
                               {"voiceUrl", ""}, {"videoUrl", ""},
                               {"durationMs", 0}};
        };
        ReplyProbe::cache(*c, conversation, 10, entry(10, "text", "before", ""));
        ReplyProbe::cache(*c, conversation, 11, entry(11, "image", "", photo));
        const QString script = group ? "group_messages_get.php" : "messages_get.php";
        // Message 12 answers each request, not just the first, so later polls bring it again while
        // the cache must hold three entries.
        http.answerByDefault(
                script, {{"ok", true},
                         {"reactionsSnapshot", QJsonValue::Null},
                         {"messages", QJsonArray{wireMessage(Msg{12, kBob, "text", "after"},
                                                             group ? groupKey : pairSecret)}}});

        QStringList events;
        const auto ids = [](const QVariantList &list) {
            QStringList out;
            for (const QVariant &v : list)
                out << v.toMap().value("id").toString();
            return out.join(QLatin1Char(','));
        };
        connect(c.get(), &AuthClient::messagesLoaded, this,
                [&events, ids](const QString &with, const QVariantList &list) {
                    events << QStringLiteral("loaded:%1:%2").arg(with, ids(list));
                });
        connect(c.get(), &AuthClient::groupMessagesLoaded, this,
                [&events, ids](int groupId, const QVariantList &list) {
                    events << QStringLiteral("gloaded:%1:%2").arg(groupId).arg(ids(list));
                });
        connect(c.get(), &AuthClient::messageStatusesUpdated, this,
                [&events](const QString &with) { events << "statuses:" + with; });
        connect(c.get(), &AuthClient::messageReceived, this,
                [&events](const QString &with, const QString &id) {
                    events << QStringLiteral("received:%1:%2").arg(with, id);
                });

        QSemaphore gate;
        // Queued before the conversation is opened, so the opening of the page has to wait behind
        // it.
        c->runOnWorkerForTesting([&gate] { gate.acquire(); });
        if (group)
            c->loadGroupMessages(kGroup);
        else
            c->loadMessages(QStringLiteral("bob"));
        // The page is being opened: nothing shown, nothing asked yet.
        QTest::qWait(100);
        // With the worker held for 100 ms, neither a list nor a request may appear. A page opened
        // on the calling thread would already have been shown, and a fetch sent now would not yet
        // know the newest cached id.
        QVERIFY2(events.isEmpty(), qPrintable(events.join(' ')));
        QCOMPARE(http.requestsTo(script).size(), 0);

        if (what == QLatin1String("none")) {
            // Two lists are expected: the cached page with 10 and 11, then after the fetch the
            // whole list 10, 11, 12 and not just the new message. The first request must ask with
            // sinceId=11, the newest id on the page.
            gate.release();
            const QString first =
                    group ? QStringLiteral("gloaded:7:10,11") : QStringLiteral("loaded:bob:10,11");
            const QString fetched = group ? QStringLiteral("gloaded:7:10,11,12")
                                          : QStringLiteral("loaded:bob:10,11,12");
            QTRY_VERIFY_WITH_TIMEOUT(events.contains(fetched), 20000);
            QCOMPARE(events.value(0), first);
            QCOMPARE(events.value(1), fetched);
            QVERIFY(http.requestsTo(script).at(0).url.query().contains("sinceId=11"));
            QVariantList cached = group ? ReplyProbe::cachedGroup(*c, kGroup)
                                        : ReplyProbe::cachedDirect(*c, "bob");
            QCOMPARE(cached.size(), 3);
            // The photo must still be the same text after its way through the worker and the merge
            // with the fetched message.
            QCOMPARE(cached.at(1).toMap().value("imageUrl").toString(), photo);
        } else {
            // The page is given up while its opening is still waiting, and the worker is released
            // after that, so its result is sure to come too late.
            if (what == QLatin1String("logout"))
                c->logout();
            else if (group)
                c->loadGroupMessages(kGroup + 1);
            else
                c->loadMessages(QStringLiteral("carol"));
            gate.release();
            c->waitForWorkerForTesting();
            QTest::qWait(200);
            for (const QString &event : std::as_const(events)) {
                QVERIFY2(!event.contains(QLatin1String(":bob")), qPrintable(event));
                QVERIFY2(!event.startsWith(QLatin1String("gloaded:7:")), qPrintable(event));
            }
            // The ampersand ends the number: "userId=2&" does not match a userId of 20. No request
            // may name the abandoned conversation, because its first fetch waits for the page that
            // never gets shown.
            const QString mine = group ? QStringLiteral("groupId=%1&").arg(kGroup)
                                       : QStringLiteral("userId=%1&").arg(kBob);
            for (const ScriptedHttp::Request &r : http.requestsTo(script))
                QVERIFY2(!r.url.query().contains(mine), qPrintable(r.url.query()));
        }
        if (group)
            c->stopGroupMessagePolling();
        else
            c->stopMessagePolling();
    }

    // The key derivation of a sign-in runs on the worker; a sign-out before
    // it ends leaves its result unused: no key registration, no sync.
    void keySetupOfAnEndedSignInIsDropped()
    {
        ScriptedHttp http;
        // hasKeys is false, so the sign-in has to create keys and register them, and the test can
        // watch for that request. A plain client is used instead of makeClient, as the sign-in
        // itself is what is tested.
        http.answerByDefault("login.php", {{"ok", true},
                                           {"token", "token-k"},
                                           {"user", QJsonObject{{"id", 5},
                                                                {"username", "alice_keys"},
                                                                {"displayName", "Alice"},
                                                                {"hasKeys", false}}}});
        http.answerByDefault("keys_register.php", {{"ok", true}});
        AuthClient c;
        c.setBaseUrl(http.baseUrl());
        QSignalSpy signedIn(&c, &AuthClient::loginSucceeded);
        QSemaphore gate;
        // The worker is held before the sign-in starts, so the key derivation queues up behind it.
        // loginSucceeded still arrives, which shows that the signal does not wait for the
        // derivation; the sign-out then falls between the two.
        c.runOnWorkerForTesting([&gate] { gate.acquire(); });
        c.login(QStringLiteral("alice_keys"), QStringLiteral("Long-pass-1"), false);
        QTRY_COMPARE_WITH_TIMEOUT(signedIn.size(), 1, 20000);
        c.logout();
        gate.release();
        c.waitForWorkerForTesting();
        QTest::qWait(200);
        // Neither request may follow from the dropped result. The 200 ms before this give a
        // request sent by mistake the time to arrive.
        QCOMPARE(http.requestsTo("keys_register.php").size(), 0);
        QCOMPARE(http.requestsTo("sync.php").size(), 0);
        QVERIFY(!c.sessionReady());

        // Undisturbed, the same sign-in registers its keys and starts.
        c.login(QStringLiteral("alice_keys"), QStringLiteral("Long-pass-1"), false);
        // Ready only once the keys are set up, so the request can be counted right after. A total
        // of 1 covers both sign-ins: none from the ended one, one from this. The iteration count
        // for the key derivation is sent along and must be 200000.
        QTRY_VERIFY_WITH_TIMEOUT(c.sessionReady(), 20000);
        QCOMPARE(http.requestsTo("keys_register.php").size(), 1);
        QCOMPARE(http.requestsTo("keys_register.php").at(0).body.value("keyKdfIterations").toInt(),
                 200000);
    }

    // Media are sealed on the worker; a text sent meanwhile waits its turn
    // behind the video, and a send of an ended session never goes out.
    void sendsGoOutInTheirOrder()
    {
        ScriptedHttp http;
        http.answerByDefault("messages_send.php", {{"ok", true}, {"id", 1}});
        http.answerByDefault("group_messages_send.php", {{"ok", true}, {"id", 2}});
        auto c = makeClient(http, QStringLiteral("alice_send"));
        QVERIFY(c);
        QTemporaryDir files;
        QFile video(files.filePath("clip.mp4"));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.write(KavloCrypto::randomBytes(4 * 1024 * 1024));
        // Closed before it is sent, so the 4 MiB are written out when the client reads the file.
        video.close();
        const QUrl videoUrl = QUrl::fromLocalFile(video.fileName());
        QSignalSpy ids(c.get(), &AuthClient::ownMessageIdAssigned);

        QSemaphore gate;
        c->runOnWorkerForTesting([&gate] { gate.acquire(); });
        // Both calls return at once, although the worker is held and nothing can be sealed. What
        // they return is the message's client nonce, 36 characters like a UUID without braces, and
        // the same value must turn up in the posted body.
        const QString first = c->sendVideoMessage("bob", videoUrl, 1000);
        const QString second = c->sendChatMessage("bob", "after the video");
        QCOMPARE(first.size(), 36);
        QCOMPARE(second.size(), 36);
        QTest::qWait(100);
        QCOMPARE(http.requestsTo("messages_send.php").size(), 0); // the text waits its turn
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(http.requestsTo("messages_send.php").size(), 2, 20000);
        // Both posted now (they may reach the service in either order: the
        // text's body is the shorter one).
        QJsonObject videoBody;
        QJsonObject textBody;
        // Sorts the two bodies by type, not by arrival: the conditional expression picks the
        // object that is assigned to.
        for (const ScriptedHttp::Request &r : http.requestsTo("messages_send.php"))
            (r.body.value("type").toString() == QLatin1String("video") ? videoBody : textBody) =
                    r.body;
        QCOMPARE(videoBody.value("clientNonce").toString(), first);
        QCOMPARE(videoBody.value("durationMs").toInt(), 1000);
        QCOMPARE(videoBody.value("toUserId").toInteger(), kBob);
        // Opens the posted body with the secret derived on Bob's side, which shows that he could
        // read it. The opened size must be the 4 MiB of the file, with nothing added by the
        // sealing.
        const QByteArray payload = KavloCrypto::open(
                QByteArray::fromBase64(videoBody.value("ciphertext").toString().toLatin1()),
                QByteArray::fromBase64(videoBody.value("nonce").toString().toLatin1()), pairSecret);
        QCOMPARE(payload.size(), 4 * 1024 * 1024);
        QCOMPARE(textBody.value("clientNonce").toString(), second);
        QTRY_COMPARE_WITH_TIMEOUT(ids.size(), 2, 10000);

        // A group video sealed while the session ends is never posted.
        c->runOnWorkerForTesting([&gate] { gate.acquire(); });
        // A nonce that is not empty shows that the send was accepted before the session ended. The
        // missing post afterwards is then due to the sign-out and not to a refused send.
        QVERIFY(!c->sendGroupVideoMessage(kGroup, videoUrl, 10).isEmpty());
        c->logout();
        gate.release();
        c->waitForWorkerForTesting();
        QTest::qWait(100);
        QCOMPARE(http.requestsTo("group_messages_send.php").size(), 0);
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(TestReplyOrder)
#include "tst_replyorder.moc"
