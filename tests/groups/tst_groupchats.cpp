// Group chats between four signed-in session objects and the local chat
// service: creation, messages of every type, reactions, adding, removing,
// leaving, admin hand-over, renaming, deletion, the local checks and what
// counts as lost access. The test functions build on each other in order.
#include "../common/clienthelpers.h"
#include "crypto.h"
#include "groupprobe.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {
const QString kPassword = QStringLiteral("Secret-pass1");

// The request log keeps each body as text, so it is parsed again here. A missing body, or text
// that is not a JSON object, gives an empty object instead of an error.
QJsonObject bodyOf(const QJsonObject &logged)
{
    return QJsonDocument::fromJson(logged.value("body").toString().toUtf8()).object();
}

// Searches the client's own list, so the result is only as fresh as its last sync. An empty map
// means the group is not listed, which the removal test uses to show that carol lost her entry.
QVariantMap groupEntry(const AuthClient &client, int groupId)
{
    for (const QVariant &v : client.groupChats())
        if (v.toMap().value("id").toInt() == groupId)
            return v.toMap();
    return {};
}

// Returns 0 when no friend has that name. initTestCase() depends on this: its final check takes a
// zero id as a failed lookup.
qint64 friendId(const AuthClient &client, const QString &username)
{
    for (const QVariant &v : client.friends())
        if (v.toMap().value("username").toString() == username)
            return v.toMap().value("id").toLongLong();
    return 0;
}

// Random bytes in base64 stand where a wrapped key or its nonce belongs, for groups posted
// straight to the service. Only the length matters to the callers: 48 bytes become 64 characters
// and 12 bytes become 16.
QString fakeCopy(int bytes)
{
    return QString::fromLatin1(KavloCrypto::randomBytes(bytes).toBase64());
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and the members carry state from
// one to the next. The first group starts with alice, bob and carol on key version 1; dave joins
// on the same version, carol's removal moves it to 2 and dave's leaving to 3; then alice hands it
// to bob, who renames and deletes it. The last three slots share a second group. Moving or
// skipping a slot breaks those after it, so they check their group id first.
class GroupChatsTest : public QObject
{
    Q_OBJECT

private:
    KavloTestServer server;
    QTemporaryDir files;
    // Declared after the server and the temporary folder, so the clients are destroyed before
    // either, as members go in reverse order. A client therefore never outlives the service it
    // polls.
    std::unique_ptr<AuthClient> alice, bob, carol, dave;
    qint64 aliceId = 0, bobId = 0, carolId = 0, daveId = 0, erinId = 0;
    // Set by createGroupAndExchangeMessages() and used up to deleteGroup(). It stays 0 if the
    // creation fails, so later slots stop at their first check instead of asking for a group that
    // does not exist.
    int groupId = 0;
    // Set by passingPollFailures() for the two slots after it, since the first group has been
    // deleted by then.
    int faultsGroupId = 0;

    // Scripts of the group family in the request log.
    QStringList groupRequests()
    {
        QStringList out;
        const QJsonArray all = server.requests();
        for (const QJsonValue &v : all) {
            const QString script = v.toObject().value("script").toString();
            // The short prefix matches both families of scripts, groups_chat_* and
            // group_messages_*, while other requests, such as those of a sync, are left out of the
            // count.
            if (script.startsWith(QLatin1String("group")))
                out << script;
        }
        return out;
    }

    // Syncs the clients one after another in the order given and stops at the first that fails.
    // Three clients make six syncs; the second round begins only after each client has finished
    // its first.
    bool syncAll(std::initializer_list<AuthClient *> clients)
    {
        // Twice: a sync already in flight may predate the change.
        for (int round = 0; round < 2; ++round)
            for (AuthClient *c : clients)
                if (!KavloClient::syncNow(*c))
                    return false;
        return true;
    }

    // Returns the path, or an empty string if the file can't be opened. The QFile is closed when
    // the function returns, so the bytes are on disk before a caller passes the path to a client.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        // Comes before any client is created, so that their caches and settings go to isolated
        // folders from the start.
        KavloClient::isolateUserFolders();
        QVERIFY(server.start());
        for (const char *name : {"alice", "bob", "carol", "dave", "erin"})
            QVERIFY(server.createAccount(QString::fromLatin1(name), kPassword));
        // The friendships all run through alice; bob, carol and dave are not made friends with one
        // another. That is why alice is the one who creates the group and adds members to it.
        for (const char *name : {"bob", "carol", "dave", "erin"})
            QVERIFY(server.makeFriends("alice", kPassword, QString::fromLatin1(name), kPassword));
        // erin never signs in with the client, so she has no keys.
        alice = KavloClient::signIn(server, "alice", kPassword);
        bob = KavloClient::signIn(server, "bob", kPassword);
        carol = KavloClient::signIn(server, "carol", kPassword);
        dave = KavloClient::signIn(server, "dave", kPassword);
        QVERIFY(alice && bob && carol && dave);
        // Only alice needs a sync here, because erin's id is looked up in her friends list. The
        // other ids come from each client's own identity, and erin has no client to ask.
        QVERIFY(syncAll({alice.get()}));
        aliceId = GroupProbe(*alice).userId();
        bobId = GroupProbe(*bob).userId();
        carolId = GroupProbe(*carol).userId();
        daveId = GroupProbe(*dave).userId();
        erinId = friendId(*alice, "erin");
        QVERIFY(aliceId && bobId && carolId && daveId && erinId);
    }

    // Every local check reports its text and sends nothing to the service.
    void localChecksSendNothing()
    {
        AuthClient nobody; // not signed in: no keys
        nobody.setBaseUrl(server.baseUrl());
        AuthClient ready; // own keys, a friend with a low-order key, a group without a copy
        ready.setBaseUrl(server.baseUrl());
        GroupProbe readyProbe(ready);
        const KavloCrypto::KeyPair own = KavloCrypto::generateKeyPair();
        readyProbe.setIdentity(1, "ready");
        readyProbe.setOwnKeys(own.privateKey, own.publicKey);
        readyProbe.setFriends(
                {QVariantMap{{"username", "zed"},
                             {"publicKey", QString::fromLatin1(QByteArray(32, '\0').toBase64())}}});
        const QByteArray groupKey = KavloCrypto::randomBytes(32);
        readyProbe.storeKey(41, 1, groupKey);
        // Each group stops the member check at another point: 42 has key version 0 and counts as
        // having no info, 40 has version 1 but no stored key, and 41 has both, so its calls get as
        // far as the friend's key or the file.
        readyProbe.setGroupChats({QVariantMap{{"id", 40}, {"currentKeyVersion", 1}},
                                  QVariantMap{{"id", 41}, {"currentKeyVersion", 1}},
                                  QVariantMap{{"id", 42}, {"currentKeyVersion", 0}}});
        const QString bigVideo = files.filePath("big.mp4");
        {
            QFile f(bigVideo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 40 * 1024 * 1024 is 41943040, so this is one byte over the 40MB limit, the smallest
            // size that has to be refused.
            QVERIFY(f.resize(41943041)); // sparse: the limit is checked before reading
        }
        server.clearRequests();
        struct Check
        {
            AuthClient *client;
            std::function<void()> call;
            // Chooses the signal that must carry the text: groupChatCreateFailed for creation,
            // groupChatError for the rest.
            bool creation;
            QString text;
        };
        const QList<Check> checks{
                {&nobody, [&] { nobody.createGroupChat("G", {}); }, true,
                 "Your encryption keys aren't ready yet."},
                {alice.get(), [&] { alice->createGroupChat("G", {}); }, true,
                 "Pick at least one friend to add."},
                {alice.get(),
                 [&] {
                     // The unknown name sits between two friends whose keys are present, so the
                     // check has to look past the first name and report the one that is missing.
                     alice->createGroupChat("G", {"bob", "mallory", "carol"});
                 },
                 true, "Don't have mallory's key yet."},
                {alice.get(), [&] { alice->createGroupChat("G", {"erin"}); }, true,
                 "Don't have erin's key yet."},
                {&ready, [&] { ready.createGroupChat("G", {"zed"}); }, true,
                 "Couldn't set up group encryption."},
                {alice.get(), [&] { alice->addGroupChatMember(999, "bob"); }, false,
                 "Don't have this group's info yet."},
                {&ready, [&] { ready.addGroupChatMember(42, "zed"); }, false,
                 "Don't have this group's info yet."},
                {&ready, [&] { ready.addGroupChatMember(40, "zed"); }, false,
                 "Don't have this group's key yet."},
                {&ready, [&] { ready.addGroupChatMember(41, "mallory"); }, false,
                 "Don't have mallory's key yet."},
                {&ready, [&] { ready.addGroupChatMember(41, "zed"); }, false,
                 "Couldn't add that member."},
                {&nobody, [&] { nobody.removeGroupChatMember(41, 5); }, false,
                 "Your encryption keys aren't ready yet."},
                {&nobody, [&] { nobody.leaveGroupChat(41); }, false,
                 "Your encryption keys aren't ready yet."},
                {alice.get(), [&] { QVERIFY(alice->sendGroupTextMessage(999, "hi").isEmpty()); },
                 false, "Don't have this group's key yet."},
                {alice.get(),
                 [&] {
                     // The file is too large as well, yet the missing key is what must be
                     // reported: the key is checked before the file.
                     QVERIFY(alice->sendGroupVideoMessage(999, QUrl::fromLocalFile(bigVideo), 5)
                                     .isEmpty());
                 },
                 false, "Don't have this group's key yet."},
                {&ready,
                 [&] {
                     // Group 41 has a stored key, so the same video now gets past the key check
                     // and is stopped by its size.
                     QVERIFY(ready.sendGroupVideoMessage(41, QUrl::fromLocalFile(bigVideo), 5)
                                     .isEmpty());
                 },
                 false, "That video is too large to send (max 40MB)."},
                {&ready,
                 [&] {
                     // No test writes none.png, so with the key present the call gets as far as
                     // reading the file and fails there.
                     QVERIFY(ready.sendGroupImageMessage(
                                          41, QUrl::fromLocalFile(files.filePath("none.png")))
                                     .isEmpty());
                 },
                 false, "Couldn't read that file."},
        };
        for (const Check &check : checks) {
            // New spies for each row start from zero, so a signal left over from an earlier row
            // can't satisfy a later one.
            QSignalSpy createFailed(check.client, &AuthClient::groupChatCreateFailed);
            QSignalSpy error(check.client, &AuthClient::groupChatError);
            check.call();
            QSignalSpy &expected = check.creation ? createFailed : error;
            // Counted straight after the call, without running the event loop, so the failure must
            // be reported inside the call itself. The sum shows that the other signal stayed
            // silent too.
            QCOMPARE(createFailed.count() + error.count(), 1);
            QCOMPARE(expected.count(), 1);
            QCOMPARE(expected.first().first().toString(), check.text);
        }
        // The failed attempts to add a member must not have created a key for group 40 on the way,
        // nor may the refused sends below have left a nonce waiting for an echo that can't come.
        QVERIFY(readyProbe.storedVersions(40).isEmpty());
        QCOMPARE(readyProbe.pendingNonces(), 0);
        QTest::qWait(100); // anything sent would be logged by now
        QCOMPARE(groupRequests(), QStringList());
    }

    // Follows one group from its creation through a message of each type to a reply and a
    // reaction. It leaves the conversation open on all three clients, and later tests rely on
    // those running polls.
    void createGroupAndExchangeMessages()
    {
        server.clearRequests();
        // The spy exists before the call, so the signal can't be missed however soon it comes. The
        // other waits on signals depend on the same order.
        QSignalSpy created(alice.get(), &AuthClient::groupChatCreated);
        alice->createGroupChat("Trio", {"bob", "carol"});
        QVERIFY(created.wait(20000));
        groupId = created.first().at(0).toInt();
        QVERIFY(groupId > 0);
        QCOMPARE(created.first().at(1).toString(), QStringLiteral("Trio"));
        const QJsonArray keys =
                bodyOf(server.requestsTo("groups_chat_create.php").first()).value("keys").toArray();
        // One copy for each member, the creator included and first, then the friends in the order
        // they were passed: alice, bob, carol.
        QCOMPARE(keys.size(), 3);
        QCOMPARE(keys.at(0).toObject().value("username").toString(), QStringLiteral("alice"));
        QCOMPARE(keys.at(2).toObject().value("username").toString(), QStringLiteral("carol"));

        // The creator holds the key at once, before any sync lists the group.
        GroupProbe aliceProbe(*alice);
        const QByteArray key = aliceProbe.groupKeyFor(groupId, 1);
        QCOMPARE(key.size(), 32);

        QVERIFY(syncAll({alice.get(), bob.get(), carol.get()}));
        for (AuthClient *member : {bob.get(), carol.get()}) {
            const QVariantMap entry = groupEntry(*member, groupId);
            QCOMPARE(entry.value("name").toString(), QStringLiteral("Trio"));
            QCOMPARE(entry.value("currentKeyVersion").toInt(), 1);
            // The copy names the member who wrapped it. Bob and carol open theirs on that basis,
            // and the comparison below shows that both arrive at the very key alice made.
            const QVariantMap copy = entry.value("myKeys").toList().value(0).toMap();
            QCOMPARE(copy.value("wrappedByUserId").toLongLong(), aliceId);
            GroupProbe probe(*member);
            QCOMPARE(probe.groupKeyFor(groupId, 1), key);
        }

        // Everyone opens the conversation: nothing cached, nothing sent yet.
        for (AuthClient *member : {alice.get(), bob.get(), carol.get()}) {
            // Loading also starts the polling that delivers the messages below. Waiting for the
            // empty list first means that what follows arrives as new messages, not as part of the
            // first load.
            QSignalSpy loaded(member, &AuthClient::groupMessagesLoaded);
            member->loadGroupMessages(groupId);
            QVERIFY(loaded.wait(20000));
            QCOMPARE(loaded.first().at(1).toList().size(), 0);
        }

        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString imagePath = files.filePath("photo.png");
        QVERIFY(image.save(imagePath));
        // The voice and video files hold plain text and not real media. The client passes the
        // bytes on as they are, which lets the voice clip be compared byte for byte after its
        // trip.
        const QString voicePath = writeFile("clip.m4a", QByteArray("voice-bytes"));
        const QString videoPath = writeFile("film.mp4", QByteArray("video-bytes"));

        QSignalSpy aliceOwn(alice.get(), &AuthClient::ownGroupMessageIdAssigned);
        QSignalSpy aliceReceived(alice.get(), &AuthClient::groupMessageReceived);
        QSignalSpy bobReceived(bob.get(), &AuthClient::groupMessageReceived);
        QSignalSpy carolReceived(carol.get(), &AuthClient::groupMessageReceived);
        // Sends may be out at once and the service numbers them as they
        // arrive: each goes once the one before has its id, so the order
        // checked at the receivers is the order sent.
        const std::function<QString()> sends[] = {
                [&] {
                    return alice->sendGroupTextMessage(groupId, QStringLiteral("hello group ✓"));
                },
                [&] {
                    return alice->sendGroupImageMessage(groupId, QUrl::fromLocalFile(imagePath));
                },
                [&] {
                    return alice->sendGroupVoiceMessage(groupId, QUrl::fromLocalFile(voicePath),
                                                        1200);
                },
                [&] {
                    return alice->sendGroupVideoMessage(groupId, QUrl::fromLocalFile(videoPath),
                                                        3400);
                }};
        QStringList nonces;
        for (const auto &send : sends) {
            nonces << send();
            // An empty nonce would mean the send was refused locally. In that case no id would
            // follow, and the wait below would run into its timeout.
            QVERIFY(!nonces.constLast().isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(aliceOwn.count(), nonces.size(), 20000);
        }
        QCOMPARE(aliceOwn.count(), 4);
        QStringList assigned;
        // The third argument is the nonce the send returned. Both lists are sorted before they are
        // compared, so this proves that each send got its id, whatever the order of the signals.
        for (const auto &args : aliceOwn) {
            QCOMPARE(args.at(0).toInt(), groupId);
            assigned << args.at(2).toString();
        }
        assigned.sort();
        nonces.sort();
        QCOMPARE(assigned, nonces);
        const QJsonObject sendBody = bodyOf(server.requestsTo("group_messages_send.php").first());
        QCOMPARE(sendBody.value("groupId").toInt(), groupId);
        // The client does not state which key version it used. The same holds for adding a member,
        // which is checked in a later test.
        QVERIFY(!sendBody.contains("keyVersion"));

        QTRY_COMPARE_WITH_TIMEOUT(bobReceived.count(), 4, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(carolReceived.count(), 4, 20000);
        for (QSignalSpy *spy : {&bobReceived, &carolReceived}) {
            const QStringList types{"text", "image", "voice", "video"};
            for (int i = 0; i < 4; ++i) {
                // The arguments are read by position: 2 is the sender's id, 3 the sender's name, 5
                // the type, 6 the content and 8 the duration. A change to the signal's parameters
                // has to be carried over to these indexes.
                const QList<QVariant> &args = spy->at(i);
                QCOMPARE(args.at(2).toLongLong(), aliceId);
                QCOMPARE(args.at(3).toString(), QStringLiteral("alice"));
                QCOMPARE(args.at(5).toString(), types.at(i));
                QVERIFY(!args.at(9).toBool());
            }
            QCOMPARE(spy->at(0).at(6).toString(), QStringLiteral("hello group ✓"));
            // Images arrive inline as a data URL, while a voice clip arrives as a URL to a local
            // file. The duration passed to the send call, 1200 or 3400, must come out unchanged.
            QVERIFY(spy->at(1).at(6).toString().startsWith(
                    QStringLiteral("data:image/png;base64,")));
            QVERIFY(spy->at(2).at(6).toString().startsWith(QStringLiteral("file:")));
            QCOMPARE(spy->at(2).at(8).toInt(), 1200);
            QCOMPARE(spy->at(3).at(8).toInt(), 3400);
        }
        // Reading the file behind bob's URL shows that the content itself was decrypted correctly
        // and not just its type and duration.
        QFile clip(QUrl(bobReceived.at(2).at(6).toString()).toLocalFile());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        QCOMPARE(clip.readAll(), QByteArray("voice-bytes"));

        // The sender's own poll caches the echoes without reporting them.
        QTRY_COMPARE_WITH_TIMEOUT(aliceProbe.cached(groupId).size(), 4, 20000);
        // Each echo takes its nonce out of the pending set, so four sends followed by four cached
        // echoes leave none.
        QCOMPARE(aliceProbe.pendingNonces(), 0);

        // A reply from bob reaches alice, with bob's name.
        bob->sendGroupTextMessage(groupId, QStringLiteral("hi alice"));
        // Exactly one: had alice's four own messages been reported to her as received, the count
        // would already be past 1 and the wait would fail.
        QTRY_COMPARE_WITH_TIMEOUT(aliceReceived.count(), 1, 20000);
        QCOMPARE(aliceReceived.first().at(3).toString(), QStringLiteral("bob"));
        QCOMPARE(aliceReceived.first().at(6).toString(), QStringLiteral("hi alice"));

        // Carol reacts to the first message; alice's poll brings the snapshot.
        QSignalSpy reactions(alice.get(), &AuthClient::groupReactionsUpdated);
        const QString firstId = bobReceived.at(0).at(1).toString();
        carol->reactToGroupMessage(groupId, firstId, QStringLiteral("👍"));
        // An update may arrive before carol's reaction is in it, so the first signal is not
        // enough. The wait goes on until some update lists the first message with at least one
        // reaction.
        QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const auto &args : reactions)
                        for (const QVariant &e : args.at(1).toList())
                            if (e.toMap().value("messageId").toString() == firstId
                                && !e.toMap().value("reactions").toList().isEmpty())
                                return true;
                    return false;
                },
                20000));
        // Taking the first entry and its first reaction works because carol's is the only reaction
        // made in this group. A second one added above would make the choice depend on order.
        const QVariantMap reaction = reactions.last()
                                             .at(1)
                                             .toList()
                                             .first()
                                             .toMap()
                                             .value("reactions")
                                             .toList()
                                             .first()
                                             .toMap();
        QCOMPARE(reaction.value("userId").toLongLong(), carolId);
        QCOMPARE(reaction.value("displayName").toString(), QStringLiteral("carol"));
        QCOMPARE(reaction.value("emoji").toString(), QStringLiteral("👍"));
        // The snapshot is the one alice received, and the reaction belongs to carol, so it must
        // not be marked as alice's own.
        QVERIFY(!reaction.value("mine").toBool());
    }

    // Reopening shows the cached messages at once and asks only for newer
    // ones; a failed first fetch is never taken as lost access.
    void reopenShowsCacheFirst()
    {
        QVERIFY(groupId > 0);
        GroupProbe bobProbe(*bob);
        const QVariantList cached = bobProbe.cached(groupId);
        QCOMPARE(cached.size(), 5); // alice's four and bob's own echo
        // The cached list runs from oldest to newest, so its last row holds the highest id. The
        // reopened conversation has to ask for messages after exactly this one.
        const qint64 newest = cached.last().toMap().value("id").toLongLong();
        // Ends the polling left running by the previous test, so that the first fetch logged after
        // the clearing comes from the reopening and not from an older poll.
        bob->stopGroupMessagePolling();

        server.clearRequests();
        QSignalSpy loaded(bob.get(), &AuthClient::groupMessagesLoaded);
        QSignalSpy reactions(bob.get(), &AuthClient::groupReactionsUpdated);
        QSignalSpy errors(bob.get(), &AuthClient::groupChatError);
        bob->loadGroupMessages(groupId);
        QCOMPARE(loaded.count(), 1); // inside the call, before any reply
        QCOMPARE(loaded.first().at(1).toList().size(), 5);
        QVERIFY(reactions.wait(20000)); // the first fetch asks from reactions version 0
        QCOMPARE(reactions.first().at(1).toList().size(), 1);
        // If the group had id 3 and its newest message id 5, the query would be
        // groupId=3&sinceId=5&reactionsVersion=0: only newer messages are asked for, but the
        // reactions are asked for from the beginning.
        QCOMPARE(server.requestsTo("group_messages_get.php").first().value("query").toString(),
                 QStringLiteral("groupId=%1&sinceId=%2&reactionsVersion=0")
                         .arg(groupId)
                         .arg(newest));
        QTRY_VERIFY_WITH_TIMEOUT(bobProbe.pollTimerActive(), 20000);
        QCOMPARE(loaded.count(), 1); // nothing new: no second list

        // A failed first fetch with cached messages shows nothing more.
        server.setFault({{"script", "group_messages_get.php"},
                         {"mode", "status"},
                         {"status", 503},
                         {"count", 1}});
        // The log is not cleared here, so the wait counts from this size. With one request logged
        // so far it would wait for three.
        const qsizetype before = server.requestsTo("group_messages_get.php").size();
        bob->loadGroupMessages(groupId);
        // The faulted first fetch, then a poll: polls wait for the first fetch's reply.
        QVERIFY(QTest::qWaitFor(
                [&] { return server.requestsTo("group_messages_get.php").size() >= before + 2; },
                20000));
        QVERIFY(bobProbe.pollTimerActive());
        // With cached rows on screen the failed fetch stays silent. Dave, who has nothing cached,
        // gets an error text for a failed first fetch further down.
        QCOMPARE(errors.count(), 0);
        QCOMPARE(bobProbe.polledGroupId(), groupId);

        // Dave is not a member yet: his first fetch fails with the fixed text;
        // his first poll then finds that he has no access.
        QSignalSpy daveErrors(dave.get(), &AuthClient::groupChatError);
        QSignalSpy daveLost(dave.get(), &AuthClient::groupAccessLost);
        dave->loadGroupMessages(groupId);
        QVERIFY(daveErrors.wait(20000));
        QCOMPARE(daveErrors.first().first().toString(), QStringLiteral("Couldn't load messages."));
        // The order matters here: the failed first fetch reports an error but must not count as
        // lost access. That verdict belongs to the poll after it, which also closes the
        // conversation and sets the polled id back to 0.
        QCOMPARE(daveLost.count(), 0);
        QVERIFY(daveLost.wait(20000));
        QCOMPARE(GroupProbe(*dave).polledGroupId(), 0);
    }

    // Adding a member does not rotate the key. Dave gets a copy of version 1, so he can also open
    // what was written before he joined.
    void addMemberOpensCurrentVersion()
    {
        QVERIFY(groupId > 0);
        server.clearRequests();
        QSignalSpy added(alice.get(), &AuthClient::groupMemberAdded);
        alice->addGroupChatMember(groupId, "dave");
        QVERIFY(added.wait(20000));
        QCOMPARE(added.first().first().toInt(), groupId);
        QVERIFY(!bodyOf(server.requestsTo("groups_chat_add_member.php").first())
                         .contains("keyVersion"));

        // Dave's copy reaches him with a sync. Without it he would have no key to open the
        // messages loaded below.
        QVERIFY(syncAll({dave.get()}));
        GroupProbe probe(*dave);
        QCOMPARE(probe.groupKeyFor(groupId, 1), GroupProbe(*alice).groupKeyFor(groupId, 1));
        QSignalSpy loaded(dave.get(), &AuthClient::groupMessagesLoaded);
        dave->loadGroupMessages(groupId);
        QVERIFY(loaded.wait(20000));
        const QVariantList messages = loaded.first().at(1).toList();
        // Alice's four messages and bob's reply, all older than dave's membership. The first and
        // the last are checked by content and sender, which also fixes the order from oldest to
        // newest.
        QCOMPARE(messages.size(), 5);
        QCOMPARE(messages.at(0).toMap().value("text").toString(), QStringLiteral("hello group ✓"));
        QCOMPARE(messages.at(4).toMap().value("senderDisplayName").toString(),
                 QStringLiteral("bob"));
    }

    // Removing a member makes a new key for those who stay, so carol's version 1 key does not open
    // later messages. The new copies go out in the same request as the removal.
    void removeMemberRotatesKey()
    {
        QVERIFY(groupId > 0);
        GroupProbe carolProbe(*carol);
        // Carol learns of her removal from her own poll, so her conversation has to be open; the
        // cached rows are checked first because their disappearance is tested below.
        QCOMPARE(carolProbe.polledGroupId(), groupId); // carol's conversation is open
        QVERIFY(!carolProbe.cached(groupId).isEmpty());
        server.clearRequests();

        QSignalSpy removed(alice.get(), &AuthClient::groupMemberRemoved);
        QSignalSpy lost(carol.get(), &AuthClient::groupAccessLost);
        alice->removeGroupChatMember(groupId, carolId);
        QVERIFY(removed.wait(20000));
        QCOMPARE(removed.first().at(0).toInt(), groupId);
        QCOMPARE(removed.first().at(1).toLongLong(), carolId);
        // Checked before this test runs a sync: alice must already hold version 2 when the removal
        // is reported, as she made it herself.
        QVERIFY(GroupProbe(*alice).hasStoredKey(groupId, 2));
        QList<qint64> holders;
        // The comparison covers order as well as membership: the copies follow the member list
        // with carol left out.
        for (const QJsonValue &v :
             bodyOf(server.requestsTo("groups_chat_remove_member.php").first())
                     .value("rotatedKeys")
                     .toArray())
            holders << v.toObject().value("userId").toInteger();
        QCOMPARE(holders, (QList<qint64>{aliceId, bobId, daveId})); // the remover too, never carol

        // Carol's next poll is refused by the service: access lost, history gone.
        QVERIFY(lost.wait(20000));
        QCOMPARE(lost.first().first().toInt(), groupId);
        QCOMPARE(carolProbe.polledGroupId(), 0);
        QVERIFY(!carolProbe.pollTimerActive());
        QVERIFY(carolProbe.cached(groupId).isEmpty());
        QVERIFY(carolProbe.hasStoredKey(groupId, 1)); // keys stay

        // Bob and dave need this sync to get their copies of version 2. For carol it refreshes the
        // group list, which must no longer contain the group.
        QVERIFY(syncAll({alice.get(), bob.get(), dave.get(), carol.get()}));
        QVERIFY(groupEntry(*carol, groupId).isEmpty());
        QCOMPARE(groupEntry(*bob, groupId).value("currentKeyVersion").toInt(), 2);
        QCOMPARE(GroupProbe(*bob).groupKeyFor(groupId, 2),
                 GroupProbe(*alice).groupKeyFor(groupId, 2));

        // A message under version 2 reaches the others.
        QSignalSpy aliceReceived(alice.get(), &AuthClient::groupMessageReceived);
        QSignalSpy daveReceived(dave.get(), &AuthClient::groupMessageReceived);
        bob->sendGroupTextMessage(groupId, QStringLiteral("after carol"));
        QTRY_COMPARE_WITH_TIMEOUT(aliceReceived.count(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(daveReceived.count(), 1, 20000);
        QCOMPARE(daveReceived.first().at(6).toString(), QStringLiteral("after carol"));

        // Loaded afresh from the service, messages of both versions open.
        GroupProbe daveProbe(*dave);
        // Polling stops before the cache is emptied, so a running poll can't put rows back in
        // between. With the cache empty, the load below has to fetch the whole history.
        dave->stopGroupMessagePolling();
        daveProbe.clearCache(groupId);
        QSignalSpy loaded(dave.get(), &AuthClient::groupMessagesLoaded);
        dave->loadGroupMessages(groupId);
        QVERIFY(loaded.wait(20000));
        const QVariantList messages = loaded.first().at(1).toList();
        // Five messages under version 1 and one under version 2. Dave can open them all only
        // because the old key was kept when the new one arrived.
        QCOMPARE(messages.size(), 6);
        QCOMPARE(messages.at(0).toMap().value("text").toString(), QStringLiteral("hello group ✓"));
        QCOMPARE(messages.at(5).toMap().value("text").toString(), QStringLiteral("after carol"));
        QVERIFY(!messages.at(1).toMap().value("imageUrl").toString().isEmpty());
        QCOMPARE(daveProbe.cached(groupId).size(), 6);
    }

    // Leaving goes through the same script as removing, with the leaver's own id. The leaver makes
    // the new key for the others but must not keep it.
    void leaveGroup()
    {
        QVERIFY(groupId > 0);
        GroupProbe daveProbe(*dave);
        QCOMPARE(daveProbe.polledGroupId(), groupId);
        server.clearRequests();
        QSignalSpy removed(dave.get(), &AuthClient::groupMemberRemoved);
        dave->leaveGroupChat(groupId);
        QVERIFY(removed.wait(20000));
        QCOMPARE(removed.first().at(1).toLongLong(), daveId);
        QCOMPARE(daveProbe.polledGroupId(), 0);
        QVERIFY(daveProbe.cached(groupId).isEmpty());
        // Dave had versions 1 and 2, and the rotation made version 3. A count of 3 here would mean
        // that he kept a key meant for those who stayed.
        QCOMPARE(daveProbe.storedVersions(groupId).size(),
                 2); // earlier keys stay, the new one is not kept
        const QJsonObject body = bodyOf(server.requestsTo("groups_chat_remove_member.php").first());
        QCOMPARE(body.value("userId").toInteger(), daveId);
        QCOMPARE(body.value("rotatedKeys").toArray().size(), 2); // alice and bob, not the leaver

        // Both remaining members sync to version 3 before the next message, so alice sends under a
        // key that bob already holds.
        QVERIFY(syncAll({alice.get(), bob.get()}));
        QCOMPARE(groupEntry(*alice, groupId).value("currentKeyVersion").toInt(), 3);
        QSignalSpy bobReceived(bob.get(), &AuthClient::groupMessageReceived);
        alice->sendGroupTextMessage(groupId, QStringLiteral("just us"));
        QTRY_COMPARE_WITH_TIMEOUT(bobReceived.count(), 1, 20000);
        QCOMPARE(bobReceived.first().at(6).toString(), QStringLiteral("just us"));
    }

    void transferAdminAndRename()
    {
        QVERIFY(groupId > 0);
        QSignalSpy aliceErrors(alice.get(), &AuthClient::groupChatError);
        QSignalSpy renamed(bob.get(), &AuthClient::groupChatRenamed);
        alice->transferGroupAdmin(groupId, bobId);
        // The hand-over is watched through its effect: alice's own group list must show bob as the
        // creator. No signal is awaited, and the error count afterwards shows that the request was
        // not refused.
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return groupEntry(*alice, groupId).value("creatorId").toLongLong() == bobId;
                },
                20000));
        QCOMPARE(aliceErrors.count(), 0);

        // Bob's list is brought up to date before he acts as the new admin.
        QVERIFY(syncAll({bob.get()}));
        bob->renameGroupChat(groupId, QStringLiteral("Duo"));
        QVERIFY(renamed.wait(20000));
        QCOMPARE(renamed.first().at(0).toInt(), groupId);
        QCOMPARE(renamed.first().at(1).toString(), QStringLiteral("Duo"));
        QVERIFY(syncAll({alice.get()}));
        QCOMPARE(groupEntry(*alice, groupId).value("name").toString(), QStringLiteral("Duo"));

        // No longer the admin: the service's refusal text is shown.
        alice->addGroupChatMember(groupId, "carol");
        QVERIFY(aliceErrors.wait(20000));
        // The fixed text is what the client falls back on when the service gives none. Some other,
        // non-empty text therefore shows that the service's own words were passed on.
        QVERIFY(!aliceErrors.last().first().toString().isEmpty());
        QVERIFY(aliceErrors.last().first().toString()
                != QStringLiteral("Couldn't add that member."));

        // An empty name is sent as it is; the service judges it.
        server.clearRequests();
        // The refusal comes with the service's reply, which is handled once wait() runs the event
        // loop, so the spy can still be created after the call.
        bob->renameGroupChat(groupId, QString());
        QSignalSpy bobErrors(bob.get(), &AuthClient::groupChatError);
        QVERIFY(bobErrors.wait(20000));
        QCOMPARE(bodyOf(server.requestsTo("groups_chat_rename.php").first())
                         .value("name")
                         .toString(),
                 QString());
        // Still the one rename to Duo: the refused one must not be reported as done.
        QCOMPARE(renamed.count(), 1);
    }

    // Bob is the admin by now, so he deletes the group, and alice, whose conversation is still
    // open from the earlier tests, finds out through her poll.
    void deleteGroup()
    {
        QVERIFY(groupId > 0);
        GroupProbe aliceProbe(*alice), bobProbe(*bob);
        QCOMPARE(aliceProbe.polledGroupId(), groupId);
        QVERIFY(!aliceProbe.cached(groupId).isEmpty());
        QSignalSpy deleted(bob.get(), &AuthClient::groupChatDeleted);
        QSignalSpy lost(alice.get(), &AuthClient::groupAccessLost);
        bob->deleteGroupChat(groupId);
        QVERIFY(deleted.wait(20000));
        QCOMPARE(deleted.first().first().toInt(), groupId);
        // Unlike leaving or being removed, where the earlier keys stay, deleting the group drops
        // its keys as well as its cached messages.
        QVERIFY(bobProbe.storedVersions(groupId).isEmpty());
        QVERIFY(bobProbe.cached(groupId).isEmpty());
        QCOMPARE(bobProbe.polledGroupId(), 0);

        // The group is gone at the service: alice's poll is answered 404.
        QVERIFY(lost.wait(20000));
        QVERIFY(aliceProbe.cached(groupId).isEmpty());
        QCOMPARE(aliceProbe.polledGroupId(), 0);
    }

    void removalFailures()
    {
        // A group made straight at the service with erin, who has no key.
        const QString token = server.login("alice", kPassword);
        // Posted with alice's token and not through her client, because createGroupChat() refuses
        // a friend without a key, as the local checks show. Only this way can a keyless member get
        // into a group.
        const QJsonObject made =
                server.post("groups_chat_create.php",
                            {{"name", "Keyless"},
                             {"keys", QJsonArray{QJsonObject{{"username", "alice"},
                                                             {"encryptedGroupKey", fakeCopy(48)},
                                                             {"groupKeyNonce", fakeCopy(12)}},
                                                 QJsonObject{{"username", "erin"},
                                                             {"encryptedGroupKey", fakeCopy(48)},
                                                             {"groupKeyNonce", fakeCopy(12)}},
                                                 QJsonObject{{"username", "bob"},
                                                             {"encryptedGroupKey", fakeCopy(48)},
                                                             {"groupKeyNonce", fakeCopy(12)}}}}},
                            token);
        const int keyless = made.value("id").toInt();
        QVERIFY(keyless > 0);
        // A group with alice as its only member, kept for the last step, where nobody is left to
        // receive a new key.
        const QJsonObject alone =
                server.post("groups_chat_create.php",
                            {{"name", "Alone"},
                             {"keys", QJsonArray{QJsonObject{{"username", "alice"},
                                                             {"encryptedGroupKey", fakeCopy(48)},
                                                             {"groupKeyNonce", fakeCopy(12)}}}}},
                            token);
        const int aloneId = alone.value("id").toInt();
        QVERIFY(aloneId > 0);

        QSignalSpy errors(alice.get(), &AuthClient::groupChatError);
        QSignalSpy removed(alice.get(), &AuthClient::groupMemberRemoved);
        server.clearRequests();
        // With bob gone, the new key would have to be wrapped for alice and erin. Erin has no
        // public key, so the rotation is given up as a whole instead of leaving her without a
        // copy.
        alice->removeGroupChatMember(keyless, bobId);
        QVERIFY(errors.wait(20000));
        QCOMPARE(errors.last().first().toString(),
                 QStringLiteral("Couldn't rotate the group key for all members."));

        // The member list refused, with or without the service's text.
        server.setFault({{"script", "groups_chat_get.php"},
                         {"mode", "status"},
                         {"status", 503},
                         {"count", 1}});
        alice->removeGroupChatMember(keyless, bobId);
        QVERIFY(errors.wait(20000));
        QCOMPARE(errors.last().first().toString(),
                 QStringLiteral("Couldn't refresh the group's member list."));
        // An id with no group behind it. The service refuses the member list itself this time, and
        // the same fixed text as for the 503 is expected.
        alice->removeGroupChatMember(999999, bobId);
        QVERIFY(errors.wait(20000));
        QCOMPARE(errors.last().first().toString(),
                 QStringLiteral("Couldn't refresh the group's member list."));
        // The three attempts failed before the removal request was sent, so the service never saw
        // a removal without a full set of new copies.
        QCOMPARE(server.requestsTo("groups_chat_remove_member.php").size(), 0);

        // The removal refused by the service shows its text.
        QSignalSpy created(alice.get(), &AuthClient::groupChatCreated);
        alice->createGroupChat("Real", {"bob"});
        QVERIFY(created.wait(20000));
        // The group is real and bob has a key, so the rotation succeeds and the request goes out.
        // It is the service that turns it down, because 424242 is not a member.
        alice->removeGroupChatMember(created.first().first().toInt(), 424242);
        QVERIFY(errors.wait(20000));
        QVERIFY(errors.last().first().toString() != QStringLiteral("Couldn't remove that member."));
        QCOMPARE(removed.count(), 0);

        // The last member leaving sends an empty list of copies.
        alice->leaveGroupChat(aloneId);
        QVERIFY(removed.wait(20000));
        const QList<QJsonObject> posts = server.requestsTo("groups_chat_remove_member.php");
        // The last request is the one to look at, as the refused removal above is in the log too.
        // An empty list is valid here: no member remains who could need a copy.
        QCOMPARE(bodyOf(posts.last()).value("rotatedKeys").toArray().size(), 0);
        QCOMPARE(removed.last().at(1).toLongLong(), aliceId);
    }

    // Only the service's own refusal means lost access; error pages, server
    // errors, rate limits and dropped connections pass, and polling goes on.
    void passingPollFailures()
    {
        QSignalSpy created(alice.get(), &AuthClient::groupChatCreated);
        alice->createGroupChat("Faults", {"bob"});
        QVERIFY(created.wait(20000));
        const int faults = created.first().first().toInt();
        faultsGroupId = faults;
        QVERIFY(syncAll({alice.get(), bob.get()}));
        // Requests are counted by script name and faults are used up by whichever request comes
        // first, so a poll by another client would spoil both. From here on alice is the only one
        // polling.
        bob->stopGroupMessagePolling();
        carol->stopGroupMessagePolling();
        dave->stopGroupMessagePolling();

        GroupProbe probe(*alice);
        QSignalSpy loaded(alice.get(), &AuthClient::groupMessagesLoaded);
        alice->loadGroupMessages(faults);
        QVERIFY(loaded.wait(20000));
        alice->sendGroupTextMessage(faults, QStringLiteral("kept"));
        // One cached row is the baseline: if a fault were taken as lost access, the history would
        // be cleared and the count in the loop would fall to 0.
        QTRY_COMPARE_WITH_TIMEOUT(probe.cached(faults).size(), 1, 20000);

        QSignalSpy lost(alice.get(), &AuthClient::groupAccessLost);
        QSignalSpy errors(alice.get(), &AuthClient::groupChatError);
        QSignalSpy received(alice.get(), &AuthClient::groupMessageReceived);
        const QList<QJsonObject> table{
                {{"mode", "status"}, {"status", 503}},
                {{"mode", "status"}, {"status", 429}},
                {{"mode", "status"}, {"status", 403}}, // a proxy's page, not the service
                {{"mode", "status"}, {"status", 404}},
                {{"mode", "html"}},
                {{"mode", "drop"}},
        };
        // Taken as a copy, because the script and the count are filled in for each row while the
        // table stays constant.
        for (QJsonObject fault : table) {
            fault.insert("script", "group_messages_get.php");
            fault.insert("count", 2);
            server.clearRequests();
            server.setFault(fault);
            // Two faulted polls, then one answered normally.
            QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 const int attempts =
                                         int(server.requestsTo("group_messages_get.php").size());
                                 // A dropped connection has to show five logged requests before
                                 // the checks run; the other faults need three, two faulted and
                                 // one answered.
                                 return attempts
                                        >= (fault.value("mode") == QLatin1String("drop") ? 5 : 3);
                             },
                             20000),
                     qPrintable(QJsonDocument(fault).toJson(QJsonDocument::Compact)));
            // Repeated for each row, with spies that live through the whole loop, so one signal
            // during any fault fails the test at that row.
            QCOMPARE(lost.count(), 0);
            QCOMPARE(errors.count(), 0);
            QCOMPARE(probe.polledGroupId(), faults);
            QVERIFY(probe.pollTimerActive());
            QCOMPARE(probe.cached(faults).size(), 1);
        }
        // No fault may be left over for the exchange that follows. Bob's message then proves that
        // alice's polling did not just survive but still delivers.
        server.clearFaults();
        // Bob's polling is stopped, but sending does not need it; the key he got with the sync is
        // enough.
        bob->sendGroupTextMessage(faults, QStringLiteral("still here"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        QCOMPARE(received.first().at(6).toString(), QStringLiteral("still here"));
        alice->stopGroupMessagePolling();
    }

    // Refused sends and reactions: the service's text, else the fixed text of
    // the kind; a refused send's nonce stays pending.
    void sendAndReactRefusals()
    {
        QVERIFY(faultsGroupId > 0);
        GroupProbe probe(*alice);
        QSignalSpy errors(alice.get(), &AuthClient::groupChatError);
        QSignalSpy own(alice.get(), &AuthClient::ownGroupMessageIdAssigned);
        // Compared against this number later instead of 0, so the test does not depend on what the
        // tests before it left pending.
        const int pendingBefore = probe.pendingNonces();
        // Written by createGroupAndExchangeMessages(). The file has to exist, or the image would
        // be refused locally and never reach the faulted script.
        const QString imagePath = files.filePath("photo.png");

        // A count of 2 covers exactly the two sends below, one text and one image.
        server.setFault({{"script", "group_messages_send.php"},
                         {"mode", "status"},
                         {"status", 503},
                         {"count", 2}});
        QSignalSpy failed(alice.get(), &AuthClient::groupMessageSendFailed);
        const QString text = alice->sendGroupTextMessage(faultsGroupId, "lost");
        const QString image =
                alice->sendGroupImageMessage(faultsGroupId, QUrl::fromLocalFile(imagePath));
        QVERIFY(!text.isEmpty() && !image.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, 20000);
        // Each refusal names its send.
        QCOMPARE(failed.count(), 2);
        // Both sends are out at once and may fail in either order, so nonces and texts are sorted
        // before they are compared.
        QStringList nonces{failed.at(0).at(1).toString(), failed.at(1).at(1).toString()};
        nonces.sort();
        QStringList sentNonces{text, image};
        sentNonces.sort();
        QCOMPARE(nonces, sentNonces);
        QCOMPARE(failed.at(0).at(0).toInt(), faultsGroupId);
        QStringList texts{errors.at(0).first().toString(), errors.at(1).first().toString()};
        texts.sort();
        QCOMPARE(texts, (QStringList{"Message didn't send.", "Photo didn't send."}));
        QCOMPARE(own.count(), 0);
        // The refused nonces stay, two more than before. Sending the same kind of message again
        // would get a new nonce and not reuse one of them.
        QCOMPARE(probe.pendingNonces(), pendingBefore + 2);

        server.clearRequests();
        alice->reactToGroupMessage(faultsGroupId, QStringLiteral("not a number"),
                                   QStringLiteral("👍"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 3, 20000);
        const QJsonObject body = bodyOf(server.requestsTo("group_messages_react.php").first());
        // Text that is not a number is sent as id 0 and left to the service to refuse. The request
        // carries the message id alone, without the group's.
        QCOMPARE(body.value("groupMessageId").toInteger(), 0);
        QVERIFY(!body.contains("groupId"));
        // As with the refused member above, a text other than the fixed one shows that the
        // service's own answer was used.
        QVERIFY(errors.last().first().toString()
                != QStringLiteral("Couldn't react to that message."));
    }

    // Deleting a group that is not the open one leaves the open one alone.
    void deleteOtherGroupKeepsOpenOne()
    {
        QVERIFY(faultsGroupId > 0);
        GroupProbe probe(*alice);
        QSignalSpy loaded(alice.get(), &AuthClient::groupMessagesLoaded);
        // Polling was stopped by an earlier test, so this opens the group again. The list is there
        // without waiting, which shows that it came from the cache.
        alice->loadGroupMessages(faultsGroupId);
        QVERIFY(!loaded.isEmpty()); // cached rows, at once
        const qsizetype cachedRows = probe.cached(faultsGroupId).size();
        QVERIFY(cachedRows > 0);

        QSignalSpy created(alice.get(), &AuthClient::groupChatCreated);
        alice->createGroupChat("Spare", {"bob"});
        QVERIFY(created.wait(20000));
        const int spare = created.first().first().toInt();
        // The new group has its own key, so the check after the deletion can tell the two groups
        // apart: one loses its keys, the other keeps version 1.
        QVERIFY(probe.hasStoredKey(spare, 1));
        QSignalSpy deleted(alice.get(), &AuthClient::groupChatDeleted);
        alice->deleteGroupChat(spare);
        QVERIFY(deleted.wait(20000));
        QVERIFY(probe.storedVersions(spare).isEmpty());
        QVERIFY(probe.hasStoredKey(faultsGroupId, 1));
        QCOMPARE(probe.polledGroupId(), faultsGroupId);
        // The timer may be idle while a request is under way, so this waits for it to run again
        // instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(probe.pollTimerActive(), 20000);
        // The same number of rows as before the deletion: clearing the cache must be limited to
        // the deleted group's conversation.
        QCOMPARE(probe.cached(faultsGroupId).size(), cachedRows);
        alice->stopGroupMessagePolling();
    }
};

// Supplies main(), which creates the application object and runs the slots. The class is declared
// in this source file, so its generated moc code has to be included after it.
QTEST_MAIN(GroupChatsTest)
#include "tst_groupchats.moc"
