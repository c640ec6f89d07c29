// How one sync reply is applied: records, signals, sounds and the preview,
// fed with replies built here (no service needed).

#include "authclient.h"
#include "recorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using synctest::findByName;
using synctest::Recorder;

namespace {

// One element of the reply's "friends" list. The display name is the username in capitals, so
// "anna" gives "ANNA" and a test can tell which of the two a signal or notification carried. The
// two QJsonValue() entries are JSON nulls, which is not the same as leaving the key out;
// recordShapes() checks both cases.
QJsonObject friendJson(qint64 id, const QString &username, const QString &status = "online")
{
    return QJsonObject{{"id", id},
                       {"username", username},
                       {"displayName", username.toUpper()},
                       {"publicKey", ""},
                       {"status", status},
                       {"lastSeenAt", "2026-12-21 10:00:00"},
                       {"lastMessageAt", QJsonValue()},
                       {"groupId", QJsonValue()},
                       {"bio", "hi"},
                       {"avatarUrl", ""}};
}

// One pending request, used for received and sent ones alike. The capitalised display name is the
// last part of the recorded event: "dora" is expected as "friendRequestIncoming:dora:DORA".
QJsonObject requestJson(qint64 id, const QString &username)
{
    return QJsonObject{{"id", id},
                       {"username", username},
                       {"displayName", username.toUpper()},
                       {"createdAt", "2026-12-21 09:00:00"},
                       {"avatarUrl", ""}};
}

// Unread counts travel in a list of their own and not inside the friend. The key is "otherUserId",
// and its value must equal the friend's id for the count to reach that friend's record.
QJsonObject unreadJson(qint64 id, int count)
{
    return QJsonObject{{"otherUserId", id}, {"unread", count}};
}

// Builds a whole accepted reply. The parameters are ordered for short calls, not as the keys are
// below: received requests come second, unread counts third, and sent requests last, so a call
// that only needs sent requests passes {} for the lists between.
QJsonObject reply(const QJsonArray &friends, const QJsonArray &incoming = {},
                  const QJsonArray &unread = {}, const QJsonArray &groups = {},
                  const QJsonArray &outgoing = {})
{
    return QJsonObject{{"ok", true},
                       {"me", QJsonObject{{"id", 1}, {"username", "me"}, {"displayName", "Me"}}},
                       {"unread", unread},
                       {"friends", friends},
                       {"incomingRequests", incoming},
                       {"outgoingRequests", outgoing},
                       {"blockedUsers", QJsonArray()},
                       {"groupChats", groups}};
}

// A group without unread messages or keys. The same array fills "members" and "people", so a test
// that needs them to differ has to build its own object, as changedElementsAreRebuilt() does.
QJsonObject groupJson(int id, const QString &name, const QJsonArray &members = {})
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"creatorId", 10},
                       {"currentKeyVersion", 1},
                       {"lastMessageAt", QJsonValue()},
                       {"unread", 0},
                       {"members", members},
                       {"myKeys", QJsonArray()},
                       {"people", members}};
}

// The body is taken by value, so the caller's reply stays as it was. Only "me" is replaced; the
// user keeps id 1 and username "me", and just the display name varies.
QJsonObject withMe(QJsonObject body, const QString &displayName)
{
    body["me"] = QJsonObject{{"id", 1}, {"username", "me"}, {"displayName", displayName}};
    return body;
}

// Everything a reply announces, sounds and the profile signal included, in
// one stream (`events`), so that their order shows.
struct OrderRecorder : Recorder
{
    // The base class is set up first and this adds two more sources to its `events`. A sound is
    // reduced to its file name up to the first dot, so a source ending in "message.wav" would be
    // recorded as "sound:message". Construct it after any reply whose events should not be seen.
    explicit OrderRecorder(AuthClient &c)
        : Recorder(c)
    {
        QObject::connect(&c, &AuthClient::profileChanged, [this] { events << "profileChanged"; });
        c.soundObserver = [this](const QUrl &source) {
            events << "sound:" + source.fileName().section('.', 0, 0);
        };
    }
};

} // namespace

// Each test function makes its own AuthClient, so no sync state passes from one test to the next;
// the settings directory is the only member they share. A function ending in _data supplies the
// rows for the test of the same name, which runs once per row.
class TestSyncReply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without a usable temporary directory the path below would be meaningless, so the run
        // stops here.
        QVERIFY(m_config.isValid());
        // The path counts only for QSettings objects created afterwards. It is therefore set in
        // initTestCase(), which Qt Test runs before the other functions, so that no client is made
        // earlier and user settings go to the temporary directory.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        // A QSettings object built without arguments takes its names from the application, so both
        // are set before the first client exists.
        QCoreApplication::setOrganizationName("KavloTest");
        QCoreApplication::setApplicationName("KavloTest");
    }

    // The first reply sets the baseline. Friends and requests are announced one by one in reply
    // order, then the two list signals follow, but there is no sound and no notification, even
    // though anna already has 4 unread messages.
    void firstReplyIsSilentAndAnnouncesEverything()
    {
        AuthClient client;
        client.setBaseUrl("http://127.0.0.1:9/api/");
        Recorder rec(client);
        client.applySyncReplyForTesting(
                reply({friendJson(10, "anna"), friendJson(11, "ben"), friendJson(12, "cleo")},
                      {requestJson(100, "dora"), requestJson(101, "eli")}, {unreadJson(10, 4)}));

        // The expected list stands in parentheses because the preprocessor would otherwise split
        // the macro's arguments at the commas inside the braces.
        QCOMPARE(rec.events,
                 (QStringList{"friendAdded:anna", "friendAdded:ben", "friendAdded:cleo",
                              "friendRequestIncoming:dora:DORA", "friendRequestIncoming:eli:ELI",
                              "friendsChanged", "groupChatsChanged"}));
        QVERIFY(rec.sounds.isEmpty());
        QVERIFY(rec.notifications.isEmpty());
        QCOMPARE(client.friends().size(), 3);
        // The count comes from the separate unread list: the element for id 10 holds 4, and it is
        // merged into anna's record.
        QCOMPARE(findByName(client.friends(), "anna").value("unreadCount").toInt(), 4);
        QCOMPARE(client.pendingRequests().size(), 2);

        // The first sync is done: the same reply again announces nothing.
        rec.clear();
        client.applySyncReplyForTesting(
                reply({friendJson(10, "anna"), friendJson(11, "ben"), friendJson(12, "cleo")},
                      {requestJson(100, "dora"), requestJson(101, "eli")}, {unreadJson(10, 4)}));
        // The two list signals come even when no record differs. Only the signals for single
        // friends and requests depend on a comparison with the previous reply.
        QCOMPARE(rec.events, (QStringList{"friendsChanged", "groupChatsChanged"}));
        QVERIFY(rec.sounds.isEmpty());
    }

    // In each row "before" becomes the silent first sync, and "events" and "sounds" list what
    // "after" alone must cause. Both are compared as whole lists, so an extra signal or sound
    // fails the row as well.
    void laterReplies_data()
    {
        QTest::addColumn<QJsonObject>("before");
        QTest::addColumn<QJsonObject>("after");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("sounds");

        // These two signals close each row's events, including rows where nothing else is
        // announced.
        const QStringList changed{"friendsChanged", "groupChatsChanged"};
        const QJsonArray two{friendJson(10, "anna"), friendJson(11, "ben")};

        QTest::newRow("new friend")
                << reply(two)
                << reply({friendJson(10, "anna"), friendJson(11, "ben"), friendJson(12, "cleo")})
                << QStringList{"friendAdded:cleo"} + changed << QStringList{"friend_added"};
        // The 3 messages waiting from cleo give no "message" sound. She was not in the previous
        // reply, so there is no earlier count to grow from, and the new friend sound is the only
        // one.
        QTest::newRow("new friend with unread messages")
                << reply(two)
                << reply({friendJson(10, "anna"), friendJson(11, "ben"), friendJson(12, "cleo")},
                         {}, {unreadJson(12, 3)})
                << QStringList{"friendAdded:cleo"} + changed << QStringList{"friend_added"};
        // Requests are told apart by what the previous reply held: dora was in it and stays quiet,
        // eli was not and is announced with a sound.
        QTest::newRow("new received request")
                << reply(two, {requestJson(100, "dora")})
                << reply(two, {requestJson(100, "dora"), requestJson(101, "eli")})
                << QStringList{"friendRequestIncoming:eli:ELI"} + changed
                << QStringList{"friend_request"};
        // A request the user sent is no news to them, so it has neither a signal of its own nor a
        // sound; only the list signals tell the screens.
        QTest::newRow("new sent request")
                << reply(two) << reply(two, {}, {}, {}, {requestJson(200, "fay")}) << changed
                << QStringList{};
        QTest::newRow("presence change")
                << reply(two) << reply({friendJson(10, "anna", "away"), friendJson(11, "ben")})
                << QStringList{"presenceChanged:anna:away"} + changed << QStringList{};
        // Going from 2 to 5 plays one sound, not three: what matters is that the count grew, not
        // by how much.
        QTest::newRow("unread grows")
                << reply(two, {}, {unreadJson(10, 2)}) << reply(two, {}, {unreadJson(10, 5)})
                << changed << QStringList{"message"};
        // A friend missing from the unread list counts as having 0, so 0 to 1 is growth like any
        // other.
        QTest::newRow("unread grows from nothing")
                << reply(two) << reply(two, {}, {unreadJson(11, 1)}) << changed
                << QStringList{"message"};
        QTest::newRow("unread unchanged")
                << reply(two, {}, {unreadJson(10, 5)}) << reply(two, {}, {unreadJson(10, 5)})
                << changed << QStringList{};
        // Here too the missing element means 0, so the count goes from 5 to 0 and nothing sounds.
        QTest::newRow("unread falls")
                << reply(two, {}, {unreadJson(10, 5)}) << reply(two) << changed << QStringList{};
        // The sound is per conversation: counts of 1 and 9 give two sounds, not one for the whole
        // reply and not ten.
        QTest::newRow("two conversations grow")
                << reply(two) << reply(two, {}, {unreadJson(10, 1), unreadJson(11, 9)}) << changed
                << QStringList{"message", "message"};
        // Removals are not announced singly. A screen learns of them through friendsChanged and
        // has to read the list again.
        QTest::newRow("dropped friend")
                << reply(two) << reply({friendJson(11, "ben")}) << changed << QStringList{};
        QTest::newRow("withdrawn request")
                << reply(two, {requestJson(100, "dora")}) << reply(two) << changed << QStringList{};
    }

    // Applies "before", forgets what it caused, then applies "after" and compares. The signals
    // arrive during the call itself, so no waiting is needed.
    void laterReplies()
    {
        QFETCH(QJsonObject, before);
        QFETCH(QJsonObject, after);
        QFETCH(QStringList, events);
        QFETCH(QStringList, sounds);

        AuthClient client;
        client.setBaseUrl("http://127.0.0.1:9/api/");
        // The state is forced to active so that growing counts do not ask for a preview, which
        // would add notifications to the rows with unread messages.
        client.setApplicationActiveForTesting(1);
        Recorder rec(client);
        client.applySyncReplyForTesting(before);
        // The first reply announces all its friends and requests; without this they would be mixed
        // with those of the second.
        rec.clear();
        client.applySyncReplyForTesting(after);
        QCOMPARE(rec.events, events);
        QCOMPARE(rec.sounds, sounds);
        QVERIFY(rec.notifications.isEmpty()); // the window is active
    }

    // The order of everything a reply gives, for replies that change every
    // list at once; the same whether the reply is applied at once or enters
    // the reply handling as text.
    void signalOrder_data()
    {
        // Selects the way in: false applies the object directly, true sends it as text through the
        // reply handling, which also checks it.
        QTest::addColumn<bool>("asText");
        QTest::addColumn<QJsonObject>("before");
        QTest::addColumn<QJsonObject>("after");
        QTest::addColumn<QStringList>("events");

        const QJsonObject anna{{"id", 10}, {"username", "anna"}, {"displayName", "Anna"}};
        const QJsonObject ben{{"id", 11}, {"username", "ben"}, {"displayName", "Ben"}};
        // The baseline for the rows below: ben has 1 unread message, and there are one received
        // request, one sent request and two groups.
        const QJsonObject start = withMe(
                reply({friendJson(10, "anna"), friendJson(11, "ben"), friendJson(12, "cleo")},
                      {requestJson(100, "dora")}, {unreadJson(11, 1)},
                      {groupJson(4, "team", {anna}), groupJson(5, "club")},
                      {requestJson(200, "fay")}),
                "Me");
        // Known and new entries are mixed on purpose, so the expected order shows that the lists
        // are walked in reply order: dave is new, anna goes away, ben grows from 1 to 4, erin is
        // new. The unread list is in another order (11, 10, 13), which must not matter.
        QJsonObject everything = withMe(
                reply({friendJson(13, "dave"), friendJson(10, "anna", "away"),
                       friendJson(11, "ben"), friendJson(14, "erin", "offline")},
                      {requestJson(102, "gil"), requestJson(100, "dora"), requestJson(101, "hana")},
                      {unreadJson(11, 4), unreadJson(10, 2), unreadJson(13, 6)},
                      {groupJson(6, "new"), groupJson(4, "team renamed", {anna, ben})},
                      {requestJson(201, "ivy")}),
                "Me Renamed");
        // reply() leaves this list empty, so it is filled here. Blocking has no event in the
        // expected list; signalOrder() checks it by the list's size.
        everything["blockedUsers"] =
                QJsonArray{QJsonObject{{"id", 30}, {"username", "troll"}, {"displayName", "T"}}};

        const QStringList changed{"friendsChanged", "groupChatsChanged"};
        for (const bool asText : {false, true}) {
            const char *path = asText ? "as text" : "at once";
            // An empty "before" means that no reply was applied earlier, so this row sees the
            // first sync: single announcements but no sounds.
            QTest::addRow("first reply, %s", path)
                    << asText << QJsonObject() << start
                    << QStringList{"profileChanged", "friendAdded:anna", "friendAdded:ben",
                                   "friendAdded:cleo", "friendRequestIncoming:dora:DORA"}
                               + changed;
            // A sound comes just before the signal it belongs to, and a friend is finished before
            // the next one starts. The two "message" sounds are anna's, from 0 to 2, after her
            // presence change, and ben's, from 1 to 4. Dave's 6 unread messages add none because
            // he is new.
            QTest::addRow("changes in every list, %s", path)
                    << asText << start << everything
                    << QStringList{"profileChanged",       "sound:friend_added",
                                   "friendAdded:dave",     "presenceChanged:anna:away",
                                   "sound:message",        "sound:message",
                                   "sound:friend_added",   "friendAdded:erin",
                                   "sound:friend_request", "friendRequestIncoming:gil:GIL",
                                   "sound:friend_request", "friendRequestIncoming:hana:HANA"}
                               + changed;
            // The profile signal is given for a reply with the same display name too, just as the
            // list signals are.
            QTest::addRow("nothing changed, %s", path)
                    << asText << start << start << QStringList{"profileChanged"} + changed;
        }
        // Only the reply handling reads "ok".
        QTest::addRow("not ok, as text")
                << true << start << QJsonObject{{"ok", false}, {"friends", QJsonArray()}}
                << QStringList{};
        // The empty object is only a marker; signalOrder() replaces it with text that is not JSON.
        QTest::addRow("not JSON, as text") << true << start << QJsonObject() << QStringList{};
    }

    // Runs one row by either way in. An empty "events" list means that the reply must be refused,
    // and then the friends must be just as they were before.
    void signalOrder()
    {
        QFETCH(bool, asText);
        QFETCH(QJsonObject, before);
        QFETCH(QJsonObject, after);
        QFETCH(QStringList, events);

        AuthClient client;
        client.setBaseUrl("http://127.0.0.1:9/api/");
        client.setApplicationActiveForTesting(1);
        // Applied before the recorder exists, so its events are never recorded and need no
        // clearing.
        if (!before.isEmpty())
            client.applySyncReplyForTesting(before);
        const QVariantList friendsBefore = client.friends();
        OrderRecorder rec(client);
        if (asText) {
            client.deliverSyncReplyForTesting(after.isEmpty() ? QByteArray("<html>busy</html>")
                                                              : QJsonDocument(after).toJson());
            // The reply is applied once the reply handling has given the
            // last signal, or not at all.
            if (!events.isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains("groupChatsChanged"), 20000);
            else
                QTest::qWait(200);
        } else {
            // This way the whole reply is handled before the call returns, so the events can be
            // compared at once.
            client.applySyncReplyForTesting(after);
        }
        QCOMPARE(rec.events, events);

        if (events.isEmpty()) {
            // The "not ok" reply carries an empty friends list, so applying it by mistake would
            // empty this one and show here.
            QCOMPARE(client.friends(), friendsBefore);
            return;
        }
        // The lists hold the reply, in its order.
        QStringList names;
        for (const QVariant &f : client.friends())
            names << f.toMap().value("username").toString();
        QStringList wanted;
        for (const QJsonValue &f : after.value("friends").toArray())
            wanted << f.toObject().value("username").toString();
        QCOMPARE(names, wanted);
        // For the other lists the size is enough to show that the reply replaced the old contents
        // instead of adding to them: the two groups 4 and 5 become 6 and 4, not three.
        QCOMPARE(client.pendingRequests().size(), after.value("incomingRequests").toArray().size());
        QCOMPARE(client.outgoingRequests().size(),
                 after.value("outgoingRequests").toArray().size());
        QCOMPARE(client.blockedUsers().size(), after.value("blockedUsers").toArray().size());
        QCOMPARE(client.groupChats().size(), after.value("groupChats").toArray().size());
        QCOMPARE(client.myDisplayName(),
                 after.value("me").toObject().value("displayName").toString());
    }

    // A reply still being worked out when its session ends reaches nothing.
    void replyOfEndedSessionAcrossWorker()
    {
        // The reply is handed over and the session ended without returning to the event loop in
        // between, so the result can only arrive after logout().
        AuthClient client;
        client.setBaseUrl("http://127.0.0.1:9/api/");
        OrderRecorder rec(client);
        client.deliverSyncReplyForTesting(
                QJsonDocument(reply({friendJson(10, "anna")}, {requestJson(100, "dora")}))
                        .toJson());
        client.logout();
        // Whatever logout() itself announces is not the subject here; only events arriving later
        // count.
        rec.events.clear();
        // Waiting with qWait() keeps the event loop running, which gives a late result the chance
        // to be delivered and be noticed.
        QTest::qWait(300);
        QCOMPARE(rec.events, QStringList());
        QVERIFY(client.friends().isEmpty());
        QVERIFY(client.pendingRequests().isEmpty());
        // The reply names the user "me", so a name here would mean that its profile part got
        // through.
        QCOMPARE(client.myUsername(), QString());
    }

    // What the home page reads at each sync: only the records that changed,
    // the order only when it changed, everything for an old or no revision.
    void conversationChanges()
    {
        AuthClient client;
        client.setApplicationActiveForTesting(1);
        const QJsonArray two{friendJson(10, "anna"), friendJson(11, "ben")};
        const QJsonArray groups{groupJson(4, "team"), groupJson(5, "club")};
        // Reduces a list of records to their ids, keeping the order, so that contents and order
        // are compared together.
        auto ids = [](const QVariantList &list) {
            QList<qint64> out;
            for (const QVariant &v : list)
                out << v.toMap().value("id").toLongLong();
            return out;
        };
        client.applySyncReplyForTesting(reply(two, {}, {}, groups));
        // A revision is the mark a reader keeps. Passing it back later asks for what has changed
        // since then, and 0 asks for everything.
        const int first = client.syncRevision();
        QVariantMap all = client.conversationChanges(0);
        QVERIFY(all.value("full").toBool());
        QCOMPARE(ids(all.value("friends").toList()), (QList<qint64>{10, 11}));
        QCOMPARE(all.value("friendIds").toList().size(), 2);
        QCOMPARE(all.value("groupIds").toList(), (QVariantList{4, 5}));
        // The member count is worked out from the members list, which is empty for this group.
        QCOMPARE(all.value("groups").toList().at(0).toMap().value("memberCount").toInt(), 0);

        // The same reply again: nothing to touch.
        client.applySyncReplyForTesting(reply(two, {}, {}, groups));
        QVariantMap none = client.conversationChanges(first);
        // The revision moves on with each applied reply, even one that changed nothing.
        QVERIFY(client.syncRevision() > first);
        QVERIFY(!none.value("full").toBool());
        QVERIFY(none.value("friends").toList().isEmpty());
        QVERIFY(none.value("groups").toList().isEmpty());
        // An unchanged order is shown by leaving the key out. An empty list would say something
        // else: that there are no friends or groups left.
        QVERIFY(!none.contains("friendIds") && !none.contains("groupIds"));

        // One friend's unread count and one group's name change.
        const int second = client.syncRevision();
        QJsonArray renamed = groups;
        renamed[1] = groupJson(5, "book club");
        // Ben's unread count goes from 0 to 2 and group 5 gets a new name. Both are changes inside
        // a record, so the ids and their order stay the same.
        client.applySyncReplyForTesting(reply(two, {}, {unreadJson(11, 2)}, renamed));
        QVariantMap some = client.conversationChanges(second);
        QCOMPARE(ids(some.value("friends").toList()), QList<qint64>{11});
        QCOMPARE(some.value("friends").toList().at(0).toMap().value("unreadCount").toInt(), 2);
        QCOMPARE(ids(some.value("groups").toList()), QList<qint64>{5});
        QVERIFY(!some.contains("friendIds") && !some.contains("groupIds"));
        // Asked from further back, the earlier change is still there.
        QCOMPARE(ids(client.conversationChanges(first).value("friends").toList()),
                 QList<qint64>{11});

        // A new friend and a dropped group bring the order.
        const int third = client.syncRevision();
        // Cleo is new and placed first, ben turns away while his count stays at 2, anna only moves
        // down one place, and group 5 is gone.
        client.applySyncReplyForTesting(reply(
                {friendJson(12, "cleo"), friendJson(10, "anna"), friendJson(11, "ben", "away")}, {},
                {unreadJson(11, 2)}, {groupJson(4, "team")}));
        QVariantMap moved = client.conversationChanges(third);
        // Anna is absent although her position changed: moving does not change her record, and the
        // new order alone carries it.
        QCOMPARE(ids(moved.value("friends").toList()), (QList<qint64>{12, 11}));
        QCOMPARE(moved.value("friendIds").toList(), (QVariantList{12, 10, 11}));
        QCOMPARE(moved.value("groupIds").toList(), QVariantList{4});
        // Group 4 is the same as before, so dropping group 5 is visible only in the ids above.
        QVERIFY(moved.value("groups").toList().isEmpty());

        QCOMPARE(client.friendByUsername("ben").toMap().value("status").toString(),
                 QString("away"));
        QVERIFY(client.friendByUsername("zed").isNull());
        QCOMPARE(client.groupChatById(4).toMap().value("name").toString(), QString("team"));
        QVERIFY(client.groupChatById(5).isNull());
        QCOMPARE(client.pendingRequestCount(), 0);

        // After logout everything is asked for again, and it is empty.
        client.logout();
        // The revision was valid before logout(), but it belongs to the ended session, so the
        // answer is a full one and not a list of differences.
        QVariantMap gone = client.conversationChanges(third);
        QVERIFY(gone.value("full").toBool());
        QVERIFY(gone.value("friends").toList().isEmpty());
        QVERIFY(gone.value("friendIds").toList().isEmpty());
        QVERIFY(client.friendByUsername("ben").isNull());
    }

    // Checks which keys and types the screens get when fields are null, missing or of an
    // unexpected kind. Each element of the reply must give one record in its own place, however
    // odd it is.
    void recordShapes()
    {
        AuthClient client;
        QJsonObject odd = friendJson(12, "odd");
        odd["id"] = "12"; // a numeric text
        odd["lastMessageAt"] = "2026-12-21 11:00:00";
        QJsonObject noGroup = friendJson(13, "plain");
        noGroup.remove("groupId");
        noGroup.remove("bio");
        // In order: a group with hardly any fields, one with a member and a key, one whose id is
        // not whole, and an element that is no object at all.
        const QJsonArray groups{
                QJsonObject{{"id", 5}, {"name", "five"}},
                QJsonObject{{"id", 3},
                            {"name", "three"},
                            {"members", QJsonArray{QJsonObject{{"id", 10}, {"username", "anna"}}}},
                            {"myKeys", QJsonArray{QJsonObject{{"version", 2},
                                                              {"encryptedGroupKey", "AAAA"},
                                                              {"groupKeyNonce", "BBBB"},
                                                              {"wrappedByUserId", 10}}}}},
                QJsonObject{{"id", 2.5}},
                QJsonValue("not an object"),
        };
        client.applySyncReplyForTesting(reply({friendJson(10, "anna"), odd, noGroup, QJsonValue(7)},
                                              {}, {unreadJson(12, 2)}, groups));

        const QVariantList friends = client.friends();
        QCOMPARE(friends.size(), 4);
        const QVariantMap anna = friends.at(0).toMap();
        // The ten fields of friendJson() plus "unreadCount", which is added from the unread list.
        QCOMPARE(anna.keys().size(), 11);
        QCOMPARE(anna.value("id").typeId(), QMetaType::LongLong);
        QVERIFY(!anna.value("groupId").isValid()); // null becomes undefined
        // isNull() is also true for an undefined value, so the isValid() check that follows is
        // what tells null from undefined.
        QVERIFY(anna.value("lastMessageAt").isNull()); // null stays null
        QVERIFY(anna.value("lastMessageAt").isValid());
        QCOMPARE(anna.value("unreadCount").toInt(), 0); // absent from unread
        // A numeric text id matches its unread element.
        QCOMPARE(friends.at(1).toMap().value("unreadCount").toInt(), 2);
        QCOMPARE(friends.at(1).toMap().value("id").toString(), QString("12"));
        // Left-out keys are present and undefined.
        const QVariantMap plain = friends.at(2).toMap();
        QVERIFY(plain.contains("groupId") && !plain.value("groupId").isValid());
        QVERIFY(plain.contains("bio") && !plain.value("bio").isValid());
        // An element that is not an object still gives a record.
        const QVariantMap junk = friends.at(3).toMap();
        // Even this record has the full set of keys; the values are undefined apart from those
        // with a default, such as the unread count of 0.
        QCOMPARE(junk.keys().size(), 11);
        QVERIFY(!junk.value("username").isValid());
        QCOMPARE(junk.value("unreadCount").toInt(), 0);

        const QVariantList chats = client.groupChats();
        QCOMPARE(chats.size(), 4);
        QCOMPARE(chats.at(0).toMap().value("id").toInt(), 5); // reply order kept
        // Missing lists become empty ones, unlike missing plain fields, which become undefined.
        QCOMPARE(chats.at(0).toMap().value("members").toList().size(), 0);
        QCOMPARE(chats.at(0).toMap().value("people").toList().size(), 0);
        QCOMPARE(chats.at(1).toMap().value("id").toInt(), 3);
        const QVariantMap member = chats.at(1).toMap().value("members").toList().at(0).toMap();
        // A QVariantMap keeps its keys sorted, hence the alphabetical order. The member sent only
        // "id" and "username", yet all five keys are present.
        QCOMPARE(member.keys(),
                 (QStringList{"avatarUrl", "displayName", "id", "publicKey", "username"}));
        QCOMPARE(member.value("username").toString(), QString("anna"));
        const QVariantMap key = chats.at(1).toMap().value("myKeys").toList().at(0).toMap();
        QCOMPARE(key.value("version").toInt(), 2);
        QCOMPARE(key.value("wrappedByUserId").toLongLong(), 10);
        // Group ids are plain int, while friend ids are 64-bit, as checked for anna above.
        QCOMPARE(chats.at(2).toMap().value("id").typeId(), QMetaType::Int);
        QCOMPARE(chats.at(2).toMap().value("id").toInt(), 0); // not a whole number
        QCOMPARE(chats.at(3).toMap().value("id").toInt(), 0);
    }

    // Request ids reach the screens as decimal text, exactly: as a JavaScript
    // number 9007199254740993 would read as 9007199254740992, another request.
    void requestIdsAsText_data()
    {
        QTest::addColumn<QJsonValue>("sent");
        // The expected value is a QVariant so that the row without an id can hold an undefined
        // one. The others hold text, and a number with the same digits would not compare equal to
        // them.
        QTest::addColumn<QVariant>("handed");

        QTest::newRow("above 2^53")
                << QJsonValue(qint64(9007199254740993)) << QVariant("9007199254740993");
        QTest::newRow("largest") << QJsonValue(std::numeric_limits<qint64>::max())
                                 << QVariant("9223372036854775807");
        QTest::newRow("small") << QJsonValue(7) << QVariant("7");
        QTest::newRow("numeric text") << QJsonValue("12") << QVariant("12");
        QTest::newRow("not whole") << QJsonValue(2.5) << QVariant("0");
        // Undefined marks the request that has no "id" key. It must stay undefined and not turn
        // into "0" as the 2.5 does.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QVariant();
    }

    void requestIdsAsText()
    {
        QFETCH(QJsonValue, sent);
        QFETCH(QVariant, handed);

        AuthClient client;
        QJsonObject request = requestJson(0, "dora");
        if (sent.isUndefined())
            request.remove("id");
        else
            request["id"] = sent;
        // The sent request keeps the same id, so one row covers both lists.
        QJsonObject outgoing = request;
        outgoing["username"] = "fay";
        client.applySyncReplyForTesting(reply({}, {request}, {}, {}, {outgoing}));
        for (const QVariantList &list : {client.pendingRequests(), client.outgoingRequests()}) {
            QCOMPARE(list.size(), 1);
            QCOMPARE(list.at(0).toMap().value("id"), handed);
        }
    }

    // A record that comes back unchanged is reused; any change, also of the
    // unread count alone, must show in the new record.
    void changedElementsAreRebuilt()
    {
        AuthClient client;
        client.setApplicationActiveForTesting(1);
        // Both lists name the same person at first, so the second reply can change one of them and
        // leave the other.
        const QJsonObject group{
                {"id", 4},
                {"name", "team"},
                {"members", QJsonArray{QJsonObject{
                                    {"id", 10}, {"username", "anna"}, {"displayName", "Anna"}}}},
                {"people", QJsonArray{QJsonObject{
                                   {"id", 10}, {"username", "anna"}, {"displayName", "Anna"}}}}};
        client.applySyncReplyForTesting(reply({friendJson(10, "anna"), friendJson(11, "ben")},
                                              {requestJson(100, "dora")}, {unreadJson(11, 1)},
                                              {group}));

        QJsonObject renamed = friendJson(10, "anna");
        renamed["displayName"] = "Anna B.";
        QJsonObject renamedGroup = group;
        // Only "members" gets the new name. "people" keeps "Anna", and the checks below expect
        // each list to follow its own part of the reply.
        renamedGroup["members"] = QJsonArray{
                QJsonObject{{"id", 10}, {"username", "anna"}, {"displayName", "Anna B."}}};
        QJsonObject request = requestJson(100, "dora");
        request["displayName"] = "Dora D.";
        client.applySyncReplyForTesting(reply({renamed, friendJson(11, "ben")}, {request},
                                              {unreadJson(11, 3)}, {renamedGroup}));

        QCOMPARE(findByName(client.friends(), "anna").value("displayName").toString(),
                 QString("Anna B."));
        // Ben's own element is identical in both replies; only the separate count went from 1 to
        // 3. Reusing his record on the strength of that element alone would leave the old count.
        QCOMPARE(findByName(client.friends(), "ben").value("unreadCount").toInt(), 3);
        QCOMPARE(client.pendingRequests().at(0).toMap().value("displayName").toString(),
                 QString("Dora D."));
        const QVariantMap chat = client.groupChats().at(0).toMap();
        QCOMPARE(chat.value("members").toList().at(0).toMap().value("displayName").toString(),
                 QString("Anna B."));
        QCOMPARE(chat.value("people").toList().at(0).toMap().value("displayName").toString(),
                 QString("Anna"));

        // The same id sent as a sent request and a received one keeps both records apart.
        client.applySyncReplyForTesting(
                reply({}, {requestJson(7, "gus")}, {}, {}, {requestJson(7, "hal")}));
        QCOMPARE(client.pendingRequests().at(0).toMap().value("username").toString(),
                 QString("gus"));
        QCOMPARE(client.outgoingRequests().at(0).toMap().value("username").toString(),
                 QString("hal"));
    }

    // While the window is inactive a growing count also asks for a preview;
    // without any reply the hook still gets "New message".
    void inactiveWindowPreviewWithoutReply()
    {
        AuthClient client;
        client.setBaseUrl("http://127.0.0.1:9/api/"); // nothing listens there
        client.setApplicationActiveForTesting(0);
        Recorder rec(client);
        client.applySyncReplyForTesting(reply({friendJson(10, "anna")}));
        client.applySyncReplyForTesting(reply({friendJson(10, "anna")}, {}, {unreadJson(10, 1)}));
        // The sound does not wait for the preview, so it can be checked straight after the call.
        QCOMPARE(rec.sounds, QStringList{"message"});
        // The notification follows only once the attempt to fetch a preview has failed, so it
        // needs the event loop and a generous limit.
        QTRY_COMPARE_WITH_TIMEOUT(rec.notifications.size(), 1, 20000);
        // In order: the display name as title, the text used when there is no preview, the
        // username, and the friend's id as text.
        QCOMPARE(rec.notifications.at(0), (QStringList{"ANNA", "New message", "anna", "10"}));
    }

    // Without a forced state the sync follows the application's own: inactive
    // until one of its windows is activated.
    void followsApplicationState()
    {
        AuthClient client;
        client.setBaseUrl("http://127.0.0.1:9/api/");
        Recorder rec(client);
        // The starting condition: no window has been activated yet. A test that left an active
        // window behind would make this fail.
        QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        client.applySyncReplyForTesting(reply({friendJson(10, "anna")}));
        client.applySyncReplyForTesting(reply({friendJson(10, "anna")}, {}, {unreadJson(10, 1)}));
        // Growth from 0 to 1 while inactive gives the one notification that the rest of the test
        // counts from.
        QTRY_COMPARE_WITH_TIMEOUT(rec.notifications.size(), 1, 20000);

        QWindow window;
        window.resize(64, 64);
        window.show();
        window.requestActivate();
        // Asking for activation is only a request to the window system, so the test waits until it
        // has been granted before relying on the state.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        // The count must grow again, from 1 to 2; repeating 1 would cause nothing in either state
        // and prove nothing.
        client.applySyncReplyForTesting(reply({friendJson(10, "anna")}, {}, {unreadJson(10, 2)}));
        // A notification would arrive late, as the first one did, so its absence can only be
        // judged after some time in the event loop.
        QTest::qWait(300);
        QCOMPARE(rec.notifications.size(), 1);
        // Both growths sounded, one in each state: being active holds back the notification, not
        // the sound.
        QCOMPARE(rec.sounds, (QStringList{"message", "message"}));
    }

private:
    // A member, so that the directory outlives all the clients made in the tests. It is removed
    // together with the test object.
    QTemporaryDir m_config;
};

// Creates the application object that the window and the application state need, then runs the
// tests. The include after it brings in the generated code for the Q_OBJECT class, which is
// declared in this source file and not in a header.
QTEST_MAIN(TestSyncReply)
#include "tst_syncreply.moc"
