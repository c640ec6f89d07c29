/*
 * Drives several signed-in AuthClient objects against a local test server and checks direct
 * messaging from both ends: through the signals a client emits, the entries in its local cache,
 * and the requests and records the server holds. The test slots run in declaration order and share
 * the same server and clients, so what one slot sends is history for the next. A typical slot
 * opens a conversation, which starts polling, acts as one user, waits for the other user's signal,
 * and then stops polling so that later slots start quiet. Messages that must not come from the
 * shared clients are sealed and posted directly under a separate login.
 */
#include "authclient.h"
#include "crypto.h"

#include "../common/clienthelpers.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <functional>

// Reaches what the tests need to look at behind the session object.
class MessageCacheProbe
{
public:
    // Keeps a reference and owns nothing, so a probe must not be used once the unique_ptr it was
    // taken from is reassigned. Most uses therefore build a temporary probe on the spot.
    explicit MessageCacheProbe(AuthClient &client)
        : c(client)
    { }
    // Reads the stored entries without going through a signal. They have the same form as the
    // entries carried by messagesLoaded, which is why tests can compare the two lists directly.
    QVariantList cached(const QString &friendName) const
    {
        return c.readCachedMessages(AuthClient::directConversationKey(friendName), 50);
    }
    bool cacheOpen() const { return !c.cacheConnectionName.isEmpty(); }
    // The key for sealing a message between this client's user and the named friend. Tests hand it
    // to postRaw so that the receiver can open what was posted around the client.
    QByteArray secretWith(const QString &name) const { return c.sharedSecretWith(name); }
    qint64 userId() const { return c.myUserId; }
    qint64 idOf(const QString &name) const { return c.idForUsername(name); }
    // Needed where a shared secret has to be derived by hand, before either client can be relied
    // on to list the other as a friend.
    QByteArray privateKey() const { return c.myPrivateKey; }
    QByteArray publicKey() const { return c.myPublicKey; }

private:
    AuthClient &c;
};

namespace {

const QString kPassword = QStringLiteral("Sunny-Day-42");

// Gives an empty string both when the name is not among the friends and when it is listed without
// a key. initTestCase can therefore retry this one call until the friendship and the key have both
// arrived.
QString friendKey(const AuthClient &c, const QString &name)
{
    for (const QVariant &f : c.friends()) {
        const QVariantMap m = f.toMap();
        if (m.value(QStringLiteral("username")).toString() == name)
            return m.value(QStringLiteral("publicKey")).toString();
    }
    return {};
}

// Builds a real PNG in memory, because the image test expects the receiver to name the type by
// content and not by file name.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Signals of one type collected with their arguments.
QList<QVariantList> argsFor(const QSignalSpy &spy, const QString &name)
{
    QList<QVariantList> out;
    // value(0) yields an invalid QVariant for a signal without arguments, so such an entry just
    // doesn't match. Matches keep their order of emission, which lets callers use constLast() for
    // the newest.
    for (const QVariantList &args : spy)
        if (args.value(0).toString() == name)
            out << args;
    return out;
}

} // namespace

// The order of the slots matters. The first message test expects exactly four messages in the
// history, failuresOfSendsAndLoads needs Carol never to have opened her conversation with Alice,
// and logoutClosesTheCache replaces Bob's client at the end.
class TestDirectMessages : public QObject
{
    Q_OBJECT

    KavloTestServer server;
    // Declared before the clients, as the server is, so both are destroyed after them and a client
    // never outlives what it talks to or reads from.
    QTemporaryDir files;
    // alice_dm and bob_dm are friends, alice_dm and carol_dm too.
    std::unique_ptr<AuthClient> alice;
    std::unique_ptr<AuthClient> bob;
    std::unique_ptr<AuthClient> carol;

    // Returns null if the login does not succeed within 20 seconds. Success says nothing about the
    // friend list or the cache being ready, so callers that need those wait for them separately.
    std::unique_ptr<AuthClient> signIn(const QString &name)
    {
        auto c = std::make_unique<AuthClient>();
        c->setBaseUrl(server.baseUrl());
        c->soundObserver = [](const QUrl &) {};
        // Connected before login() is called, so the signal can't slip by between the call and the
        // wait.
        QSignalSpy ok(c.get(), &AuthClient::loginSucceeded);
        c->login(name, kPassword, false);
        if (!ok.wait(20000))
            return nullptr;
        return c;
    }

    // Returns the full path, or an empty string if the file can't be opened. The QFile closes as
    // the function returns, which flushes the bytes before the caller can use the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(files.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return f.fileName();
    }

    // Opens the conversation and waits for its first fetch.
    bool open(AuthClient &c, const QString &with, QVariantList *loaded = nullptr)
    {
        // Waiting is on messageStatusesUpdated and not on messagesLoaded: a cached list can be
        // emitted inside loadMessages, before any reply, and a fetch with nothing new brings no
        // second list. The statuses signal comes in both cases. Polling goes on after the return
        // until stopMessagePolling is called.
        QSignalSpy statuses(&c, &AuthClient::messageStatusesUpdated);
        QSignalSpy lists(&c, &AuthClient::messagesLoaded);
        c.loadMessages(with);
        if (!statuses.wait(20000))
            return false;
        // With a cached list followed by a fetched one, the last is the one that includes the new
        // messages. If no list came at all the result is empty; on a timeout the caller's list is
        // left untouched.
        if (loaded)
            *loaded = lists.isEmpty() ? QVariantList() : lists.constLast().at(1).toList();
        return true;
    }

    // A message posted from another device of `from` (a login of its own).
    qint64 postRaw(const QString &from, qint64 toUserId, const QByteArray &plain,
                   const QByteArray &key, const QString &clientNonce)
    {
        // The key is the caller's choice, so a test can seal with the proper shared secret or with
        // random bytes that the receiver can't open. Both outputs are binary and go into the JSON
        // as Base64.
        const auto sealed = KavloCrypto::seal(plain, key);
        const QJsonObject r =
                server.post(QStringLiteral("messages_send.php"),
                            {{"toUserId", toUserId},
                             {"ciphertext", QString::fromLatin1(sealed.ciphertext.toBase64())},
                             {"nonce", QString::fromLatin1(sealed.nonce.toBase64())},
                             {"clientNonce", clientNonce}},
                            server.login(from, kPassword));
        // A reply without an id gives 0, so callers can check for success with a comparison such
        // as id > 0.
        return r.value("id").toInteger();
    }

    // The messages_get requests sent so far for one friend id.
    QList<QUrlQuery> pollsFor(qint64 userId)
    {
        // Covers the requests of every client since the last clearRequests(), in recorded order.
        // The filter is on the friend's id alone, so the callers clear the record first and keep
        // other clients from polling the same friend.
        QList<QUrlQuery> out;
        for (const QJsonValue &v : server.requests()) {
            const QJsonObject r = v.toObject();
            if (r.value("script").toString() != QLatin1String("messages_get.php"))
                continue;
            QUrlQuery q(r.value("query").toString());
            if (q.queryItemValue("userId").toLongLong() == userId)
                out << q;
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        QVERIFY(server.start());
        // Dave gets an account but no friendship here; conversationWithSomeoneNotYetAFriend
        // depends on him still being a stranger to Alice.
        for (const char *name : {"alice_dm", "bob_dm", "carol_dm", "dave_dm"})
            QVERIFY(server.createAccount(QString::fromLatin1(name), kPassword));
        QVERIFY(server.makeFriends("alice_dm", kPassword, "bob_dm", kPassword));
        QVERIFY(server.makeFriends("alice_dm", kPassword, "carol_dm", kPassword));
        alice = signIn("alice_dm");
        bob = signIn("bob_dm");
        carol = signIn("carol_dm");
        // The clients are dereferenced from here on, so a failed login has to end the setup at
        // this point.
        QVERIFY(alice && bob && carol);
        // Every key is registered and every sync has seen the others' keys.
        QTRY_VERIFY_WITH_TIMEOUT(!friendKey(*alice, "bob_dm").isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!friendKey(*alice, "carol_dm").isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!friendKey(*bob, "alice_dm").isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!friendKey(*carol, "alice_dm").isEmpty(), 20000);
        QVERIFY(MessageCacheProbe(*bob).cacheOpen());
    }

    // Sends one message of each kind and follows it through the receiver's list, files and cache,
    // then checks a fifth that arrives by polling. It has to be the first message test, since it
    // counts the messages of the whole conversation.
    void everyKindOpensAtTheReceiver()
    {
        const QByteArray png = pngBytes();
        const QByteArray voice("voice-bytes-of-a-clip");
        const QByteArray video(300000, 'v');
        // The names mislead on purpose: PNG bytes go under .jpg and plain filler under .webm. The
        // checks below expect image/png and .mp4, so the type has to follow from the bytes.
        const QString pngFile = writeFile("photo.jpg", png);
        const QString voiceFile = writeFile("clip.m4a", voice);
        const QString videoFile = writeFile("clip.webm", video);

        QSignalSpy ids(alice.get(), &AuthClient::ownMessageIdAssigned);
        QSignalSpy errors(alice.get(), &AuthClient::chatError);
        QStringList sentSounds;
        alice->soundObserver = [&](const QUrl &u) { sentSounds << u.fileName(); };
        // Restored however the test ends: the observer refers to a local list.
        const auto restoreObserver =
                qScopeGuard([&] { alice->soundObserver = [](const QUrl &) {}; });
        // Sends may be out at once and the service numbers them as they
        // arrive: each goes once the one before has its id, so the order
        // checked at the receiver is the order sent.
        const std::function<QString()> sends[] = {
                [&] { return alice->sendChatMessage("bob_dm", QString::fromUtf8("hello ✓")); },
                [&] { return alice->sendImageMessage("bob_dm", QUrl::fromLocalFile(pngFile)); },
                [&] {
                    return alice->sendVoiceMessage("bob_dm", QUrl::fromLocalFile(voiceFile), 1234);
                },
                [&] {
                    return alice->sendVideoMessage("bob_dm", QUrl::fromLocalFile(videoFile), 5678);
                }};
        QStringList nonces;
        for (const auto &send : sends) {
            nonces << send();
            // A send returns its nonce at once, before the service has numbered the message.
            // ownMessageIdAssigned later carries the same nonce as its third argument, which is
            // how a sender links the two.
            QCOMPARE(nonces.constLast().size(), 36);
            // After the second send, for example, this waits until two ids have been assigned
            // before the third goes out.
            QTRY_COMPARE_WITH_TIMEOUT(ids.size(), nonces.size(), 20000);
        }
        QCOMPARE(sentSounds, QStringList(4, QStringLiteral("sent.wav")));
        QCOMPARE(ids.size(), 4);
        QVERIFY(errors.isEmpty());

        QVariantList loaded;
        // Bob has nothing cached yet, so the list comes from the fetch, and positions 0 to 3 match
        // the order of the sends.
        QVERIFY(open(*bob, "alice_dm", &loaded));
        QCOMPARE(loaded.size(), 4);
        const QVariantMap text = loaded.at(0).toMap(), image = loaded.at(1).toMap(),
                          voiceEntry = loaded.at(2).toMap(), videoEntry = loaded.at(3).toMap();
        QCOMPARE(text.value("type").toString(), QStringLiteral("text"));
        QCOMPARE(text.value("text").toString(), QString::fromUtf8("hello ✓"));
        QCOMPARE(text.value("mine").toBool(), false);
        QCOMPARE(image.value("type").toString(), QStringLiteral("image"));
        QCOMPARE(image.value("imageUrl").toString(),
                 QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        QCOMPARE(voiceEntry.value("type").toString(), QStringLiteral("voice"));
        QCOMPARE(voiceEntry.value("durationMs").toInt(), 1234);
        // Voice and video are delivered as local files named after the message id, so id 3 would
        // give a path ending in /3.m4a. Images come inline as a data URL instead.
        QVERIFY(voiceEntry.value("voiceUrl")
                        .toString()
                        .endsWith(QStringLiteral("/%1.m4a").arg(
                                voiceEntry.value("id").toLongLong())));
        QCOMPARE(videoEntry.value("type").toString(), QStringLiteral("video"));
        QCOMPARE(videoEntry.value("durationMs").toInt(), 5678);
        QVERIFY(videoEntry.value("videoUrl")
                        .toString()
                        .endsWith(".mp4")); // unrecognised bytes go as video/mp4
        // Reads both files back and compares them with the source bytes, which covers sealing,
        // transfer and opening in one step.
        for (const auto &[entry, bytes, key] : {std::tuple{voiceEntry, voice, "voiceUrl"},
                                                std::tuple{videoEntry, video, "videoUrl"}}) {
            QFile f(QUrl(entry.value(key).toString()).toLocalFile());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bytes);
        }
        // The ids the sender got are the ids the receiver sees, nonce by nonce.
        for (int i = 0; i < 4; ++i) {
            // Row is looked up by nonce and not taken from i. The same index serves both lists
            // because the nonces were collected in sending order and the receiver's list keeps
            // that order.
            const QVariantList args = ids.at(i);
            const int row = nonces.indexOf(args.at(2).toString());
            QVERIFY(row >= 0);
            QCOMPARE(args.at(0).toString(), QStringLiteral("bob_dm"));
            QCOMPARE(args.at(1).toString(), loaded.at(row).toMap().value("id").toString());
        }
        // All four are in Bob's cache, exactly as shown.
        QCOMPARE(MessageCacheProbe(*bob).cached("alice_dm"), loaded);

        // A new message while the conversation is open arrives through the poll, with the message
        // sound.
        QSignalSpy received(bob.get(), &AuthClient::messageReceived);
        QStringList sounds;
        bob->soundObserver = [&](const QUrl &u) { sounds << u.fileName(); };
        // Restored however the test ends: the observer refers to a local list.
        const auto restoreBobObserver =
                qScopeGuard([&] { bob->soundObserver = [](const QUrl &) {}; });
        // Bob is still polling from the open() above. A duration of 0 has to come through as 0 and
        // not hold the message back.
        alice->sendVoiceMessage("bob_dm", QUrl::fromLocalFile(voiceFile), 0);
        QVERIFY(received.wait(20000));
        // As the tests use messageReceived, argument 0 is the friend, 1 the message id as a
        // string, 2 the type, 3 the text or file URL, 5 the duration and 6 whether the message is
        // the user's own.
        const QVariantList args = received.at(0);
        QCOMPARE(args.at(0).toString(), QStringLiteral("alice_dm"));
        QCOMPARE(args.at(2).toString(), QStringLiteral("voice"));
        QVERIFY(args.at(3).toString().startsWith("file://"));
        QCOMPARE(args.at(5).toInt(), 0);
        QCOMPARE(args.at(6).toBool(), false);
        QCOMPARE(sounds, QStringList{QStringLiteral("message.wav")});
        QCOMPARE(MessageCacheProbe(*bob).cached("alice_dm").size(), 5);
        bob->stopMessagePolling();
    }

    // A client's poll also returns the messages it sent itself. The nonce tells it that such a
    // message is already on the page, so it goes into the cache without a messageReceived.
    void ownEchoIsCachedNotReported()
    {
        QVERIFY(open(*alice, "bob_dm"));
        QSignalSpy received(alice.get(), &AuthClient::messageReceived);
        QSignalSpy ids(alice.get(), &AuthClient::ownMessageIdAssigned);
        QSignalSpy statuses(alice.get(), &AuthClient::messageStatusesUpdated);
        const QString nonce = alice->sendChatMessage("bob_dm", "echo me");
        QVERIFY(ids.wait(20000));
        const qint64 id = ids.at(0).at(1).toLongLong();
        // The lambda is called on the spot inside the macro, so every retry reads the cache afresh
        // instead of testing one stored result.
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const QVariant &e : MessageCacheProbe(*alice).cached("bob_dm"))
                        if (e.toMap().value("id").toLongLong() == id)
                            return true;
                    return false;
                }(),
                5000);
        // Earlier signals are dropped so that the wait can only end on a new one. By then the echo
        // has had its chance to be reported wrongly.
        statuses.clear();
        QVERIFY(statuses.wait(20000)); // at least one more poll went by
        QVERIFY(received.isEmpty());

        // A second message with that nonce (another device reusing it) is reported, as the user's
        // own.
        QStringList sounds;
        alice->soundObserver = [&](const QUrl &u) { sounds << u.fileName(); };
        // Restored however the test ends: the observer refers to a local list.
        const auto restoreObserver =
                qScopeGuard([&] { alice->soundObserver = [](const QUrl &) {}; });
        const qint64 bobId = MessageCacheProbe(*alice).idOf("bob_dm");
        // Sealed with Alice's own secret for Bob, because the sender is still alice_dm, only under
        // another login. Reusing the nonce shows that a match covers one echo and does not silence
        // later messages.
        const qint64 second = postRaw("alice_dm", bobId, "from my phone",
                                      MessageCacheProbe(*alice).secretWith("bob_dm"), nonce);
        // Holds only if the post succeeded, since a failure gives 0, and if the service made a new
        // message instead of returning the first one for the repeated nonce.
        QVERIFY(second > id);
        // postRaw runs the event loop (sign-in and send), so a poll may bring it meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 20000);
        QCOMPARE(received.at(0).at(1).toString(), QString::number(second));
        QCOMPARE(received.at(0).at(3).toString(), QStringLiteral("from my phone"));
        QCOMPARE(received.at(0).at(6).toBool(), true);
        QVERIFY(sounds.isEmpty());
        alice->stopMessagePolling();
    }

    // Follows one message from sent to delivered to read, as Alice's polls report it. Both clients
    // need an open conversation: Bob's fetch causes the delivery and Alice's polling brings the
    // news.
    void deliveredAndReadTicksAndTyping()
    {
        QVERIFY(open(*alice, "bob_dm"));
        QSignalSpy ids(alice.get(), &AuthClient::ownMessageIdAssigned);
        alice->sendChatMessage("bob_dm", "tick tock");
        QVERIFY(ids.wait(20000));
        const qint64 id = ids.at(0).at(1).toLongLong();

        QSignalSpy statuses(alice.get(), &AuthClient::messageStatusesUpdated);
        QSignalSpy typing(alice.get(), &AuthClient::friendTypingChanged);
        QVERIFY(open(*bob, "alice_dm")); // fetching delivers
        // Arguments 1 and 2 are the highest delivered and highest read ids, not flags. For a
        // message with id 7, delivered shows as 7 or more while read stays below 7 until markRead.
        // The isEmpty() test comes first because constLast() needs an entry.
        QTRY_VERIFY_WITH_TIMEOUT(
                !statuses.isEmpty() && statuses.constLast().at(1).toLongLong() >= id, 20000);
        QVERIFY(statuses.constLast().at(2).toLongLong() < id);

        bob->markRead("alice_dm", QString::number(id));
        QTRY_VERIFY_WITH_TIMEOUT(statuses.constLast().at(2).toLongLong() >= id, 20000);
        QCOMPARE(statuses.constLast().at(0).toString(), QStringLiteral("bob_dm"));

        // The polls have already reported Bob as not typing, so the change to true below can only
        // come from the heartbeat.
        QVERIFY(!typing.isEmpty());
        QCOMPARE(typing.constLast(), (QVariantList{"bob_dm", false}));
        bob->sendTypingHeartbeat("alice_dm");
        QTRY_COMPARE_WITH_TIMEOUT(typing.constLast(), (QVariantList{"bob_dm", true}), 20000);
        alice->stopMessagePolling();
        bob->stopMessagePolling();
    }

    // Walks one reaction through being set, replaced and removed, and compares what each side sees
    // after every step.
    void reactionsReachBothSides()
    {
        QVERIFY(open(*alice, "bob_dm"));
        QVERIFY(open(*bob, "alice_dm"));
        QSignalSpy ids(alice.get(), &AuthClient::ownMessageIdAssigned);
        alice->sendChatMessage("bob_dm", "react to this");
        QVERIFY(ids.wait(20000));
        const QString id = ids.at(0).at(1).toString();
        QSignalSpy atAlice(alice.get(), &AuthClient::reactionsUpdated);
        QSignalSpy atBob(bob.get(), &AuthClient::reactionsUpdated);
        QSignalSpy errors(bob.get(), &AuthClient::chatError);
        const qint64 bobUserId = MessageCacheProbe(*bob).userId();

        // The reactions of the message as the latest snapshot of a spy shows them.
        const auto reactionsOf = [&](const QSignalSpy &spy) -> QVariantList {
            // Searches from the newest snapshot backwards, since a later snapshot need not mention
            // this message. The first one that does is the current state.
            for (int i = spy.size() - 1; i >= 0; --i)
                for (const QVariant &e : spy.at(i).at(1).toList())
                    if (e.toMap().value("messageId").toString() == id)
                        return e.toMap().value("reactions").toList();
            // Stands for a message no snapshot has mentioned. It must differ from an empty list,
            // which means the message was listed with its reactions gone; otherwise the removal
            // check could pass before any update came.
            return {QStringLiteral("none")};
        };
        // An empty emoji means that no reaction is expected. For Alice the expected entry has mine
        // set to false, because the reaction belongs to Bob.
        const auto expectBoth = [&](const QString &emoji) {
            QVariantList expected;
            if (!emoji.isEmpty())
                expected << QVariantMap{{"userId", bobUserId}, {"emoji", emoji}, {"mine", false}};
            QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        QVariantList shown = reactionsOf(atAlice);
                        for (QVariant &r : shown) {
                            QVariantMap m = r.toMap();
                            // The time is set elsewhere and can't be predicted, so it is taken out
                            // of the copy before the lists are compared whole.
                            m.remove("createdAt");
                            r = m;
                        }
                        return shown == expected;
                    }(),
                    5000);
            // Bob sees the same reaction as his own.
            QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        const QVariantList shown = reactionsOf(atBob);
                        if (emoji.isEmpty())
                            return shown.isEmpty();
                        return shown.size() == 1 && shown.at(0).toMap().value("emoji") == emoji
                               && shown.at(0).toMap().value("mine").toBool();
                    }(),
                    5000);
        };

        bob->reactToMessage(id, QString::fromUtf8("👍"));
        expectBoth(QString::fromUtf8("👍"));
        // A different emoji replaces the earlier one, so each side must still show a single
        // reaction.
        bob->reactToMessage(id, QString::fromUtf8("😂"));
        expectBoth(QString::fromUtf8("😂"));
        // The same emoji a second time takes the reaction back.
        bob->reactToMessage(id, QString::fromUtf8("😂"));
        expectBoth(QString());
        QVERIFY(errors.isEmpty());

        // A refused reaction reports the service's text.
        bob->reactToMessage("not-a-number", QString::fromUtf8("👍"));
        QVERIFY(errors.wait(20000));
        // Only some text is required, as the wording belongs to the service.
        QVERIFY(!errors.at(0).at(0).toString().isEmpty());
        alice->stopMessagePolling();
        bob->stopMessagePolling();
    }

    void twoOutstandingSendsKeepTheirOwnIds()
    {
        // The first send's reply comes back last.
        server.setFault(
                {{"script", "messages_send.php"}, {"mode", "delay"}, {"ms", 600}, {"count", 1}});
        QSignalSpy ids(alice.get(), &AuthClient::ownMessageIdAssigned);
        const QString first = alice->sendChatMessage("bob_dm", "first");
        // The fault hits one request only. The pause lets the first send reach the server and take
        // the 600 ms delay, so the second, sent about 100 ms later, is answered first.
        QTest::qWait(100);
        const QString second = alice->sendChatMessage("bob_dm", "second");
        QTRY_COMPARE_WITH_TIMEOUT(ids.size(), 2, 20000);
        server.clearFaults();
        // The ids arrive in the reverse order of the sends. A client that paired replies with
        // sends by position would swap the two nonces here.
        QCOMPARE(ids.at(0).at(2).toString(), second);
        QCOMPARE(ids.at(1).at(2).toString(), first);

        // The service's own record says which text each id belongs to.
        const QJsonObject fetched =
                server.get(QStringLiteral("messages_get.php?userId=%1&limit=5")
                                   .arg(MessageCacheProbe(*alice).idOf("bob_dm")),
                           server.login("alice_dm", kPassword));
        // Built from a separate login's fetch, so the pairing is checked against the service and
        // not against the client's own bookkeeping.
        QHash<QString, QString> nonceOfId;
        for (const QJsonValue &m : fetched.value("messages").toArray())
            nonceOfId.insert(QString::number(m.toObject().value("id").toInteger()),
                             m.toObject().value("clientNonce").toString());
        for (const QVariantList &args : ids)
            QCOMPARE(nonceOfId.value(args.at(1).toString()), args.at(2).toString());
    }

    // Switches from Bob to Carol while Bob's first fetch is still held back, and checks that the
    // late reply changes nothing for either conversation.
    void switchingBeforeTheFirstReply()
    {
        // Bob's conversation holds the newest ids, so a leak of its poll
        // position into Carol's would show in Carol's polls.
        const qint64 carolId = MessageCacheProbe(*alice).idOf("carol_dm");
        const qint64 carolMsg =
                postRaw("carol_dm", MessageCacheProbe(*carol).idOf("alice_dm"), "hi from carol",
                        MessageCacheProbe(*carol).secretWith("alice_dm"), "c1");
        QVERIFY(carolMsg > 0);
        QSignalSpy ids(alice.get(), &AuthClient::ownMessageIdAssigned);
        alice->sendChatMessage("bob_dm", "newest in bob's conversation");
        QVERIFY(ids.wait(20000));
        // Message ids are shared by all conversations. If Carol's message is 20 and this one 21,
        // her polls must ask from 20; a sinceId of 21 would show that Bob's position was carried
        // over.
        const qint64 bobNewest = ids.at(0).at(1).toLongLong();

        QSignalSpy loaded(alice.get(), &AuthClient::messagesLoaded);
        QSignalSpy statuses(alice.get(), &AuthClient::messageStatusesUpdated);
        QSignalSpy reactions(alice.get(), &AuthClient::reactionsUpdated);
        QSignalSpy typing(alice.get(), &AuthClient::friendTypingChanged);
        QSignalSpy received(alice.get(), &AuthClient::messageReceived);
        server.clearRequests();
        // Earlier slots stopped their polling, so the one delayed request is Bob's fetch, and
        // Carol's goes through at once.
        server.setFault(
                {{"script", "messages_get.php"}, {"mode", "delay"}, {"ms", 800}, {"count", 1}});
        alice->loadMessages("bob_dm");
        // Taken before the event loop runs again, so it counts only lists emitted inside the call.
        // Any further list for Bob would have to come from the late reply.
        const int cachedLists = loaded.size(); // Bob's cached entries, shown inside the call
        alice->loadMessages("carol_dm");
        QTest::qWait(1500); // Bob's late reply has come and gone, Carol's polls run
        server.clearFaults();
        QCOMPARE(argsFor(loaded, "bob_dm").size(), cachedLists);
        for (const QSignalSpy *spy : {&statuses, &reactions, &typing, &received})
            QVERIFY(argsFor(*spy, "bob_dm").isEmpty());
        QVERIFY(!argsFor(loaded, "carol_dm").isEmpty());

        const QList<QUrlQuery> polls = pollsFor(carolId);
        // The first request is the opening fetch and is left out of the loop. Without a second one
        // the loop would have nothing to check and the test would pass idly.
        QVERIFY(polls.size() >= 2);
        for (const QUrlQuery &q : polls.mid(1))
            QVERIFY2(q.queryItemValue("sinceId").toLongLong() < bobNewest,
                     qPrintable(q.toString()));

        // Carol's next message is reported exactly once.
        const qint64 next =
                postRaw("carol_dm", MessageCacheProbe(*carol).idOf("alice_dm"), "second from carol",
                        MessageCacheProbe(*carol).secretWith("alice_dm"), "c2");
        QTRY_COMPARE_WITH_TIMEOUT(argsFor(received, "carol_dm").size(), 1, 20000);
        QCOMPARE(argsFor(received, "carol_dm").at(0).at(1).toString(), QString::number(next));
        // Leaves time for further polls, in which a wrongly kept position would report the message
        // again.
        QTest::qWait(700);
        QCOMPARE(argsFor(received, "carol_dm").size(), 1);
        alice->stopMessagePolling();
    }

    // Covers two paths that behave differently: in an opened list the unreadable message appears
    // with a placeholder text, while in the polls it is passed over with one error.
    void messageUnderAWrongKeyIsSkipped()
    {
        const qint64 aliceId = MessageCacheProbe(*carol).idOf("alice_dm");
        const qint64 bad =
                postRaw("carol_dm", aliceId, "sealed wrongly", KavloCrypto::randomBytes(32), "w1");
        QVariantList list;
        QVERIFY(open(*alice, "carol_dm", &list));
        bool listed = false;
        for (const QVariant &e : list)
            if (e.toMap().value("id").toLongLong() == bad) {
                listed = true;
                QCOMPARE(e.toMap().value("text").toString(), QStringLiteral("[couldn't decrypt]"));
            }
        // Without this flag, a list that lacked the message would pass, since the comparison in
        // the loop would never run.
        QVERIFY(listed);

        // Connected after the conversation is open, so an error raised while opening is not
        // counted below.
        QSignalSpy errors(alice.get(), &AuthClient::chatError);
        QSignalSpy received(alice.get(), &AuthClient::messageReceived);
        const qint64 bad2 =
                postRaw("carol_dm", aliceId, "also wrong", KavloCrypto::randomBytes(32), "w2");
        const qint64 good = postRaw("carol_dm", aliceId, "fine",
                                    MessageCacheProbe(*carol).secretWith("alice_dm"), "w3");
        // The readable message was posted after the unreadable one, so its arrival shows that the
        // failure did not block the messages behind it.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 20000);
        QCOMPARE(received.at(0).at(1).toString(), QString::number(good));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Couldn't decrypt a message from carol_dm."));
        // Neither message may be stored, whether it came by opening or by polling, so the
        // placeholder never becomes a cached entry.
        for (const QVariant &e : MessageCacheProbe(*alice).cached("carol_dm")) {
            QVERIFY(e.toMap().value("id").toLongLong() != bad);
            QVERIFY(e.toMap().value("id").toLongLong() != bad2);
        }
        QTest::qWait(700); // the skipped message is not fetched again
        QCOMPARE(errors.size(), 1);
        alice->stopMessagePolling();
    }

    void cachedOpeningThenOnlyNewer()
    {
        QVERIFY(open(*bob, "alice_dm")); // catch up with what came meanwhile
        bob->stopMessagePolling();
        QSignalSpy loaded(bob.get(), &AuthClient::messagesLoaded);
        QSignalSpy statuses(bob.get(), &AuthClient::messageStatusesUpdated);
        server.clearRequests();
        bob->loadMessages("alice_dm");
        // The cached entries come at once, inside the call.
        QCOMPARE(loaded.size(), 1);
        const QVariantList cached = loaded.at(0).at(1).toList();
        QVERIFY(!cached.isEmpty());
        QCOMPARE(cached, MessageCacheProbe(*bob).cached("alice_dm"));
        // The fetch asks only for what is newer; with nothing new no second list comes.
        QVERIFY(statuses.wait(20000));
        QCOMPARE(loaded.size(), 1);
        const QList<QUrlQuery> fetches = pollsFor(MessageCacheProbe(*bob).idOf("alice_dm"));
        QVERIFY(!fetches.isEmpty());
        // The last cached entry is the newest, and its id is the point to continue from. With
        // cached ids up to 40, the request must carry sinceId=40.
        QCOMPARE(fetches.at(0).queryItemValue("sinceId"),
                 cached.constLast().toMap().value("id").toString());
        // Unlike the message position, the reactions version starts again at 0 when a conversation
        // is reopened.
        QCOMPARE(fetches.at(0).queryItemValue("reactionsVersion"), QStringLiteral("0"));
        QVERIFY(!fetches.at(0).hasQueryItem("limit"));
        bob->stopMessagePolling();
    }

    void idsThatAreNotNumbersGoOutAsZero()
    {
        // Clears the bodies of earlier reads and reactions, which the search below would otherwise
        // pick up.
        server.clearRequests();
        QSignalSpy errors(bob.get(), &AuthClient::chatError);
        // The leading digits must not be taken for an id: "12abc" has to go out as 0, not as 12.
        bob->markRead("alice_dm", "12abc");
        bob->reactToMessage("x", QString::fromUtf8("👍"));
        QVERIFY(errors.wait(20000)); // the service refuses a reaction to message 0
        QJsonObject read, react;
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const QJsonValue &v : server.requests()) {
                        const QJsonObject r = v.toObject();
                        const QJsonObject body =
                                QJsonDocument::fromJson(r.value("body").toString().toUtf8())
                                        .object();
                        if (r.value("script") == QLatin1String("messages_read.php"))
                            read = body;
                        if (r.value("script") == QLatin1String("messages_react.php"))
                            react = body;
                    }
                    return !read.isEmpty() && !react.isEmpty();
                }(),
                5000);
        // The default of -1 tells a real 0 from a field that is absent or not a number.
        QCOMPARE(read.value("lastReadMessageId").toInteger(-1), 0);
        QCOMPARE(read.value("userId").toInteger(), MessageCacheProbe(*bob).idOf("alice_dm"));
        QCOMPARE(react.value("messageId").toInteger(-1), 0);
        QCOMPARE(react.value("emoji").toString(), QString::fromUtf8("👍"));
    }

    void conversationWithSomeoneNotYetAFriend()
    {
        QSignalSpy errors(alice.get(), &AuthClient::chatError);
        QSignalSpy loaded(alice.get(), &AuthClient::messagesLoaded);
        alice->loadMessages("dave_dm");
        // Checked straight after the call, so the error has to be raised inside loadMessages
        // without a round trip. The request is remembered all the same: no second loadMessages
        // follows, yet the conversation opens later.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("You're not friends with dave_dm yet."));

        QSignalSpy received(alice.get(), &AuthClient::messageReceived);
        auto dave = signIn("dave_dm");
        QVERIFY(dave);
        QVERIFY(server.makeFriends("dave_dm", kPassword, "alice_dm", kPassword));
        // Derived from Dave's private and Alice's public key, because Dave's client may not have
        // synced the new friendship yet. Alice's client reaches the same secret from the opposite
        // halves.
        const QByteArray secret = KavloCrypto::deriveSharedSecret(
                MessageCacheProbe(*dave).privateKey(), MessageCacheProbe(*alice).publicKey());
        const qint64 id = postRaw("dave_dm", MessageCacheProbe(*alice).userId(),
                                  "hello, new friend", secret, "d1");
        QVERIFY(id > 0);
        // Once the sync lists Dave, his conversation opens with its history
        // (or, if the sync came first, the message follows in the poll).
        QTRY_VERIFY_WITH_TIMEOUT(!argsFor(loaded, "dave_dm").isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    // Gathers texts from the last list and from the polls together and wants
                    // exactly one. The message may come by either route, but not by both and not
                    // twice.
                    QStringList texts;
                    for (const QVariant &e : argsFor(loaded, "dave_dm").constLast().at(1).toList())
                        texts << e.toMap().value("text").toString();
                    for (const QVariantList &args : argsFor(received, "dave_dm"))
                        texts << args.at(3).toString();
                    return texts == QStringList{QStringLiteral("hello, new friend")};
                }(),
                5000);
        alice->stopMessagePolling();
    }

    void failuresOfSendsAndLoads()
    {
        QSignalSpy errors(alice.get(), &AuthClient::chatError);
        QSignalSpy ids(alice.get(), &AuthClient::ownMessageIdAssigned);
        QSignalSpy failed(alice.get(), &AuthClient::messageSendFailed);
        server.setFault({{"script", "messages_send.php"}, {"mode", "html"}, {"count", 1}});
        const QString lost = alice->sendChatMessage("bob_dm", "lost");
        QVERIFY(errors.wait(20000));
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Message didn't send."));
        QVERIFY(ids.isEmpty());
        // The page learns which of its rows never went.
        QCOMPARE(failed.size(), 1);
        // Carries the friend and the nonce that the send returned, since a message that was never
        // stored has no id to be known by.
        QCOMPARE(failed.at(0), (QVariantList{QStringLiteral("bob_dm"), lost}));

        // Only the error spy is emptied. The failure spy goes on counting, so the photo is its
        // second entry, at index 1.
        errors.clear();
        const QString empty = writeFile("empty.bin", {});
        server.setFault({{"script", "messages_send.php"}, {"mode", "drop"}, {"count", 1}});
        const QString photo = alice->sendImageMessage("bob_dm", QUrl::fromLocalFile(empty));
        QVERIFY(errors.wait(20000));
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Photo didn't send."));
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.at(1).at(1).toString(), photo);

        // A first fetch that fails with nothing cached says so (Carol has
        // never opened her conversation with Alice); polling starts all the same.
        QVERIFY(MessageCacheProbe(*carol).cached("alice_dm").isEmpty());
        QSignalSpy carolErrors(carol.get(), &AuthClient::chatError);
        QSignalSpy carolStatuses(carol.get(), &AuthClient::messageStatusesUpdated);
        // No other client is polling at this point, so the single 503 falls on Carol's opening
        // fetch and her next poll is answered normally.
        server.setFault({{"script", "messages_get.php"},
                         {"mode", "status"},
                         {"status", 503},
                         {"count", 1}});
        carol->loadMessages("alice_dm");
        QVERIFY(carolErrors.wait(20000));
        QCOMPARE(carolErrors.at(0).at(0).toString(), QStringLiteral("Couldn't load messages."));
        QVERIFY(carolStatuses.wait(20000)); // the next poll answers
        carol->stopMessagePolling();
        server.clearFaults();
    }

    // Logging out makes the cache unreadable through the client but keeps its records for the next
    // sign-in. It comes last because it ends the session of the shared client.
    void logoutClosesTheCache()
    {
        MessageCacheProbe probe(*bob);
        QVERIFY(!probe.cached("alice_dm").isEmpty());
        bob->logout();
        QVERIFY(!probe.cacheOpen());
        QVERIFY(probe.cached("alice_dm").isEmpty());
        QSignalSpy loaded(bob.get(), &AuthClient::messagesLoaded);
        bob->loadMessages("alice_dm");
        // No event loop has run since the call, so this checks that no cached list is emitted at
        // once, as it would be when signed in.
        QVERIFY(loaded.isEmpty());
        bob->stopMessagePolling();

        // The next sign-in finds the same records again.
        bob = signIn("bob_dm");
        QVERIFY(bob);
        QTRY_VERIFY_WITH_TIMEOUT(!MessageCacheProbe(*bob).cached("alice_dm").isEmpty(), 20000);
    }
};

// Written by hand instead of using QTEST_MAIN, so that the user folders are redirected before the
// application object exists and before any client can look up where its files go.
int main(int argc, char **argv)
{
    KavloClient::isolateUserFolders();
    QGuiApplication app(argc, argv);
    TestDirectMessages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_directmessages.moc"
