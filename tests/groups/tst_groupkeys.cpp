// Group keys, person lookup and the group poll reply, inside one session
// object (no service: the replies are handed to the reply handlers).
#include "../common/clienthelpers.h"
#include "crypto.h"
#include "groupprobe.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Checks how a client session opens wrapped group keys, names the people of a group and applies
// poll replies, using real key pairs and real sealing. The free functions build the maps and JSON
// a reply would carry, and the tests hand them to an AuthClient through a GroupProbe. Each test
// makes its own client, so no session state passes between them; only the key pairs and the two
// group keys are shared. Poll tests set the group first, then open it, and pass the serial from
// that opening along with each reply.
struct Person
{
    qint64 id;
    KavloCrypto::KeyPair keys;
};

Person makePerson(qint64 id) { return {id, KavloCrypto::generateKeyPair()}; }

// Only the public key goes into the entry. The private key stays in the Person, so a test can seal
// as that person while the client gets just what it needs to open the result.
QVariantMap personEntry(const Person &p, const QString &name, const QString &avatar = {})
{
    return {{"id", p.id},
            {"username", name.toLower()},
            {"displayName", name},
            {"avatarUrl", avatar},
            {"publicKey", QString::fromLatin1(p.keys.publicKey.toBase64())}};
}

// `holder`'s copy of `groupKey` wrapped by `wrapper`.
QVariantMap keyCopy(int version, const QByteArray &groupKey, const Person &wrapper,
                    const Person &holder)
{
    // Both ends have to reach the same secret: here from the wrapper's private and the holder's
    // public key, in the client from its own private key and the public key listed for
    // `wrappedByUserId`. A copy that names another wrapper, or whose wrapper has no usable key
    // listed, therefore can't be opened.
    const QByteArray secret =
            KavloCrypto::deriveSharedSecret(wrapper.keys.privateKey, holder.keys.publicKey);
    const KavloCrypto::Sealed sealed = KavloCrypto::seal(groupKey, secret);
    return {{"version", version},
            {"encryptedGroupKey", QString::fromLatin1(sealed.ciphertext.toBase64())},
            {"groupKeyNonce", QString::fromLatin1(sealed.nonce.toBase64())},
            {"wrappedByUserId", wrapper.id}};
}

// The arguments are not checked against each other, so a test can describe a group at version 2
// with a copy of version 1 only, or a wrapper missing from one of the two lists.
QVariantMap group(int id, int currentVersion, const QVariantList &members,
                  const QVariantList &people, const QVariantList &myKeys)
{
    return {{"id", id},           {"name", QStringLiteral("G%1").arg(id)},
            {"creatorId", 1},     {"currentKeyVersion", currentVersion},
            {"members", members}, {"people", people},
            {"myKeys", myKeys}};
}

// `keyVersion` is only a label and need not match `key`. Message 107 of the poll test is sealed
// with key1 but stamped 2, which makes the client look beyond the stamped version.
QJsonObject sealedMessage(qint64 id, qint64 senderId, const QByteArray &key,
                          const QByteArray &plain, const QJsonValue &keyVersion,
                          const QString &type = QStringLiteral("text"),
                          const QString &clientNonce = {})
{
    const KavloCrypto::Sealed sealed = KavloCrypto::seal(plain, key);
    QJsonObject m{
            {"id", id},
            {"senderId", senderId},
            {"type", type},
            {"createdAt", "2026-12-21 10:00:00"},
            {"ciphertext", QString::fromLatin1(sealed.ciphertext.toBase64())},
            {"nonce", QString::fromLatin1(sealed.nonce.toBase64())},
            {"mimeType", type == QLatin1String("voice") ? QJsonValue("audio/mp4") : QJsonValue()},
            {"durationMs", type == QLatin1String("voice") ? QJsonValue(1500) : QJsonValue()},
            {"clientNonce", clientNonce}};
    // Undefined leaves the member out altogether, which is how message 103 comes to have no
    // version.
    if (!keyVersion.isUndefined())
        m.insert("keyVersion", keyVersion);
    return m;
}

} // namespace

class GroupKeysTest : public QObject
{
    Q_OBJECT

private:
    Person me = makePerson(10);
    Person ann = makePerson(11);
    Person ben = makePerson(12);
    const QByteArray key1 = KavloCrypto::randomBytes(32);
    const QByteArray key2 = KavloCrypto::randomBytes(32);

    // The probe here goes away on return, but what it sets stays with the client: tests wrap the
    // client in a new GroupProbe and find the identity and keys in place.
    std::unique_ptr<AuthClient> newClient()
    {
        auto client = std::make_unique<AuthClient>();
        // Nothing here may reach a service: a closed port answers at once.
        client->setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/"));
        GroupProbe probe(*client);
        probe.setIdentity(me.id, QStringLiteral("me_user"));
        probe.setOwnKeys(me.keys.privateKey, me.keys.publicKey);
        return client;
    }

private slots:
    void initTestCase() { KavloClient::isolateUserFolders(); }

    // Each row breaks one link of a lookup that would otherwise succeed. The test always asks for
    // group 7, and `good` is the intact copy of version 1 that the rows damage, withhold or
    // replace.
    void groupKeyForFailures_data()
    {
        QTest::addColumn<QVariantList>("groups");
        QTest::addColumn<bool>("ownKeyUsable");
        QTest::addColumn<int>("version");

        const QVariantList people{personEntry(me, "Me"), personEntry(ann, "Ann")};
        const QVariantList members = people;
        const QVariantMap good = keyCopy(1, key1, ann, me);

        QTest::newRow("group not listed")
                << QVariantList{group(8, 1, members, people, {good})} << true << 1;
        QTest::newRow("no copy of that version")
                << QVariantList{group(7, 2, members, people, {good})} << true << 2;
        // Ann's public key is present in `members`, so an empty result shows that the wrapper's
        // key is looked up in `people` alone.
        QTest::newRow("wrapper in members but not in people")
                << QVariantList{group(7, 1, members, {personEntry(me, "Me")}, {good})} << true << 1;
        QVariantMap shortKey = personEntry(ann, "Ann");
        // Valid base64 of 31 bytes: decoding succeeds, so the length is what has to rule the key
        // out.
        shortKey["publicKey"] = QString::fromLatin1(QByteArray(31, 'k').toBase64());
        QTest::newRow("wrapper key not 32 bytes")
                << QVariantList{group(7, 1, members, {personEntry(me, "Me"), shortKey}, {good})}
                << true << 1;
        QVariantMap tampered = good;
        tampered["encryptedGroupKey"] =
                QString::fromLatin1(KavloCrypto::randomBytes(48).toBase64());
        QTest::newRow("copy does not open")
                << QVariantList{group(7, 1, members, people, {tampered})} << true << 1;
        // Ben's secret with the user differs from Ann's. The client derives it with the key listed
        // for Ann, so even intact ciphertext fails to open.
        QVariantMap misnamed = keyCopy(1, key1, ben, me); // sealed by Ben, says Ann
        misnamed["wrappedByUserId"] = ann.id;
        QTest::newRow("copy wrapped by someone else")
                << QVariantList{group(7, 1, members, people, {misnamed})} << true << 1;
        // Correctly sealed by Ann, so opening works and only a length check on the result can
        // reject it. The next row does the same from the other side of 32 bytes.
        QTest::newRow("opened key is 16 bytes") << QVariantList{group(
                7, 1, members, people, {keyCopy(1, KavloCrypto::randomBytes(16), ann, me)})}
                                                << true << 1;
        QTest::newRow("opened key is 33 bytes") << QVariantList{group(
                7, 1, members, people, {keyCopy(1, KavloCrypto::randomBytes(33), ann, me)})}
                                                << true << 1;
        QTest::newRow("own private key unusable")
                << QVariantList{group(7, 1, members, people, {good})} << false << 1;
        // Only the first entry of a group id is consulted.
        QTest::newRow("only the first listing counts")
                << QVariantList{group(7, 1, members, people, {}),
                                group(7, 1, members, people, {good})}
                << true << 1;
    }

    void groupKeyForFailures()
    {
        QFETCH(QVariantList, groups);
        QFETCH(bool, ownKeyUsable);
        QFETCH(int, version);
        auto client = newClient();
        GroupProbe probe(*client);
        if (!ownKeyUsable)
            probe.setOwnKeys(QByteArray(31, 'x'), me.keys.publicKey);
        probe.setGroupChats(groups);
        QVERIFY(probe.groupKeyFor(7, version).isEmpty());
        // A failed lookup must leave nothing behind, since a stored empty or wrong-sized key would
        // answer later calls.
        QVERIFY(probe.storedVersions(7).isEmpty());
    }

    void groupKeyForOpensCachesAndRetries()
    {
        auto client = newClient();
        GroupProbe probe(*client);
        const QVariantList people{personEntry(me, "Me"), personEntry(ann, "Ann")};
        // Version 1 wrapped by Ann, version 2 wrapped by the user himself.
        probe.setGroupChats(
                {group(7, 2, {personEntry(me, "Me")}, people, {keyCopy(1, key1, ann, me)})});
        QCOMPARE(probe.groupKeyFor(7, 1), key1);
        // Asking too early must not be remembered as a failure, or the call after the next sync
        // would stay empty too.
        QVERIFY(probe.groupKeyFor(7, 2).isEmpty());
        QCOMPARE(probe.storedVersions(7), QList<int>{1});

        // A later sync brings the missing copy: the next call opens it.
        probe.setGroupChats({group(7, 2, {personEntry(me, "Me")}, people,
                                   {keyCopy(1, key1, ann, me), keyCopy(2, key2, me, me)})});
        QCOMPARE(probe.groupKeyFor(7, 2), key2);

        // An opened key is answered from memory before anything else is looked at.
        probe.setGroupChats({});
        // With no groups and no own keys nothing could be opened anew, so the two results below
        // can only come from stored keys.
        probe.setOwnKeys({}, {});
        QCOMPARE(probe.groupKeyFor(7, 1), key1);
        QCOMPARE(probe.groupKeyFor(7, 2), key2);
    }

    void resolveGroupPerson_data()
    {
        QTest::addColumn<int>("groupId");
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("member") << 7 << qint64(11) << "Ann"
                                << "a.png";
        // Ben is in both lists, with an empty name in `members` and as "Ben" in `people`. The
        // empty name is expected, so an empty field doesn't fall through to the other list.
        QTest::newRow("member record wins, even empty") << 7 << qint64(12) << ""
                                                        << "";
        QTest::newRow("only among people") << 7 << qint64(13) << "Cleo"
                                           << "c.png";
        QTest::newRow("unknown user") << 7 << qint64(99) << "Unknown"
                                      << "";
        QTest::newRow("unknown group") << 8 << qint64(11) << "Unknown"
                                       << "";
    }

    void resolveGroupPerson()
    {
        QFETCH(int, groupId);
        QFETCH(qint64, userId);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        auto client = newClient();
        GroupProbe probe(*client);
        const Person cleo = makePerson(13);
        probe.setGroupChats({group(
                7, 1, {personEntry(ann, "Ann", "a.png"), personEntry(ben, "")},
                {personEntry(ben, "Ben", "b.png"), personEntry(cleo, "Cleo", "c.png")}, {})});
        // Starting from "x" shows that empty results are really written and not just left as they
        // were.
        QString gotName = QStringLiteral("x");
        QString gotAvatar = QStringLiteral("x");
        probe.resolve(groupId, userId, &gotName, &gotAvatar);
        QCOMPARE(gotName, name);
        QCOMPARE(gotAvatar, avatar);
        probe.resolve(groupId, userId, nullptr, &gotAvatar); // either out-parameter may be absent
        QCOMPARE(gotAvatar, avatar);
    }

    // One poll reply: messages under two versions and none, a sender who left,
    // an unknown sender, a voice clip, the own echo, two messages sealed under
    // another version than the one stamped on them (a send just after a
    // re-issue), and one that no held key opens: the reply stops there.
    void pollReplyOpensEachVersion()
    {
        auto client = newClient();
        client->setHeldMessageLimitForTesting(0); // no sync can come: the next poll reports
        GroupProbe probe(*client);
        probe.openCache();
        const Person cleo = makePerson(13);
        probe.setGroupChats(
                {group(7, 2, {personEntry(me, "Me"), personEntry(ann, "Ann")},
                       {personEntry(me, "Me"), personEntry(ann, "Ann"), personEntry(cleo, "Cleo")},
                       {keyCopy(1, key1, ann, me), keyCopy(2, key2, ann, me)})});
        const quint64 serial = probe.openWithoutFetch(7);
        // Matches the clientNonce of message 106, which marks that message as this session's own
        // send coming back.
        probe.addPendingNonce(QStringLiteral("n-own"));

        QSignalSpy received(client.get(), &AuthClient::groupMessageReceived);
        QSignalSpy errors(client.get(), &AuthClient::groupChatError);
        QSignalSpy reactions(client.get(), &AuthClient::groupReactionsUpdated);
        const QJsonArray messages{
                sealedMessage(101, ann.id, key1, "one", 1),
                sealedMessage(102, cleo.id, key2, "two", 2),
                sealedMessage(103, ann.id, key1, "no version", QJsonValue::Undefined),
                sealedMessage(104, 77, key2, "stranger", 2),
                sealedMessage(105, ann.id, key2, "voice bytes", 2, QStringLiteral("voice")),
                sealedMessage(106, me.id, key2, "echo", 2, QStringLiteral("text"),
                              QStringLiteral("n-own")),
                sealedMessage(107, ann.id, key1, "old key, new version", 2,
                              QStringLiteral("image")),
                sealedMessage(108, ann.id, key2, "version without a copy", 3),
                sealedMessage(109, ann.id, KavloCrypto::randomBytes(32), "no key opens it", 2),
                sealedMessage(110, ann.id, key2, "after the held one", 2),
        };
        probe.applyPoll(serial, 7, true, 200,
                        {{"ok", true},
                         {"messages", messages},
                         {"reactionsSnapshot", QJsonValue()},
                         {"reactionsVersion", 4}});

        QCOMPARE(reactions.count(), 0); // a null snapshot reports nothing
        // Ten messages came in. 109 stops the run, leaving 101 to 108, and 106 is the own echo,
        // which gives no signal: 8 - 1 = 7. In the checks below, index 5 is therefore message 107
        // and index 6 is 108.
        QCOMPARE(received.count(), 7);
        QCOMPARE(received.at(0).at(6).toString(), QStringLiteral("one"));
        QCOMPARE(received.at(1).at(3).toString(), QStringLiteral("Cleo"));
        QCOMPARE(received.at(1).at(6).toString(), QStringLiteral("two"));
        QCOMPARE(received.at(2).at(6).toString(), QStringLiteral("no version"));
        QCOMPARE(received.at(3).at(3).toString(), QStringLiteral("Unknown"));
        QCOMPARE(received.at(3).at(4).toString(), QString());
        QCOMPARE(received.at(4).at(5).toString(), QStringLiteral("voice"));
        QCOMPARE(received.at(4).at(8).toInt(), 1500);
        QVERIFY(received.at(4).at(6).toString().contains(QStringLiteral("/g105.")));
        QVERIFY(!received.at(4).at(9).toBool());
        // Message 107, opened with key1 despite its stamp of 2. The type between `data:` and `;`
        // is empty because the helper gives images a null mimeType.
        QVERIFY(received.at(5).at(6).toString().startsWith(QStringLiteral("data:;base64,")));
        QCOMPARE(received.at(6).at(6).toString(), QStringLiteral("version without a copy"));
        // Meeting 109 for the first time is no error yet. It is reported only when a later poll
        // brings it again and it still can't be opened.
        QCOMPARE(errors.count(), 0);
        // The position stays at the last opened message, so 109 is still ahead of it and can be
        // fetched again. Moving on to 110 here would lose 109 even if its key turned up.
        QCOMPARE(probe.lastMessageId(), 108); // held before 109
        QCOMPARE(probe.reactionsVersion(), 4);
        QCOMPARE(probe.pendingNonces(), 0);

        // Opened messages are cached (the echo too); the held one and what follows it are not.
        QList<qint64> ids;
        for (const QVariant &v : probe.cached(7))
            ids << v.toMap().value("id").toLongLong();
        QCOMPARE(ids, (QList<qint64>{101, 102, 103, 104, 105, 106, 107, 108}));

        // Fetched again, 109 is reported once and passed over; 110 follows.
        probe.applyPoll(serial, 7, true, 200,
                        {{"ok", true},
                         {"messages", QJsonArray{messages.at(8), messages.at(9)}},
                         {"reactionsSnapshot", QJsonValue()},
                         {"reactionsVersion", 4}});
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Couldn't decrypt a message in this group."));
        QCOMPARE(received.count(), 8);
        QCOMPARE(received.at(7).at(1).toString(), QStringLiteral("110"));
        QCOMPARE(probe.lastMessageId(), 110);
        const QVariantMap voice = probe.cached(7).at(4).toMap();
        QVERIFY(voice.value("voiceUrl").toString().contains(QStringLiteral("/g105.")));
        QCOMPARE(voice.value("senderDisplayName").toString(), QStringLiteral("Ann"));
        QCOMPARE(voice.value("durationMs").toInt(), 1500);
    }

    void voiceAndSnapshotEntries()
    {
        auto client = newClient();
        GroupProbe probe(*client);
        probe.setGroupChats(
                {group(7, 1, {personEntry(ann, "Ann", "a.png")}, {}, {keyCopy(1, key1, ann, me)})});
        const quint64 serial = probe.openWithoutFetch(7);
        QSignalSpy reactions(client.get(), &AuthClient::groupReactionsUpdated);
        const QJsonArray snapshot{QJsonObject{
                {"messageId", 5},
                {"reactions",
                 QJsonArray{QJsonObject{{"userId", ann.id}, {"emoji", "👍"}, {"createdAt", "t"}},
                            QJsonObject{{"userId", me.id}, {"emoji", "🎉"}}}}}};
        probe.applyPoll(serial, 7, true, 200, {{"ok", true}, {"reactionsSnapshot", snapshot}});
        QCOMPARE(reactions.count(), 1);
        const QVariantList list = reactions.at(0).at(1).toList();
        const QVariantList rs = list.at(0).toMap().value("reactions").toList();
        QCOMPARE(rs.size(), 2);
        QCOMPARE(rs.at(0).toMap().value("displayName").toString(), QStringLiteral("Ann"));
        QCOMPARE(rs.at(0).toMap().value("avatarUrl").toString(), QStringLiteral("a.png"));
        QCOMPARE(rs.at(0).toMap().value("mine").toBool(), false);
        // The user is in neither list of this group, so no name is found, and yet the reaction
        // counts as his: `mine` goes by the user id and not by a found entry.
        QCOMPARE(rs.at(1).toMap().value("displayName").toString(), QStringLiteral("Unknown"));
        QCOMPARE(rs.at(1).toMap().value("mine").toBool(), true);
        QCOMPARE(rs.at(1).toMap().value("createdAt").toString(), QString());

        // A reply without the member reports an empty snapshot.
        probe.applyPoll(serial, 7, true, 200, {{"ok", true}});
        // A missing member and a null one differ: null gave no signal in the poll test, while a
        // missing one gives a signal with an empty list.
        QCOMPARE(reactions.count(), 2);
        QVERIFY(reactions.at(1).at(1).toList().isEmpty());
    }

    // Poll state belongs to one opening: a reply of an earlier opening of the
    // same group, of another group, or after closing, changes nothing.
    void staleRepliesChangeNothing()
    {
        auto client = newClient();
        GroupProbe probe(*client);
        probe.openCache();
        probe.setGroupChats(
                {group(70, 1, {}, {personEntry(ann, "Ann")}, {keyCopy(1, key1, ann, me)})});
        const QJsonObject refusal{{"ok", false}, {"error", "Not a member."}};
        // Would take effect in a current reply: message 5 opens with key1 and the reactions
        // version would become 9. The silence below is thus due to the replies being stale and not
        // to bad data.
        const QJsonObject news{{"ok", true},
                               {"messages", QJsonArray{sealedMessage(5, ann.id, key1, "x", 1)}},
                               {"reactionsSnapshot", QJsonArray{}},
                               {"reactionsVersion", 9}};

        QSignalSpy received(client.get(), &AuthClient::groupMessageReceived);
        QSignalSpy loaded(client.get(), &AuthClient::groupMessagesLoaded);
        QSignalSpy lost(client.get(), &AuthClient::groupAccessLost);
        QSignalSpy reactions(client.get(), &AuthClient::groupReactionsUpdated);

        const quint64 first = probe.openWithoutFetch(70);
        // Opening the same group again gives a new serial, which makes `first` stale though the
        // group id still fits.
        const quint64 second = probe.openWithoutFetch(70); // reopened
        for (const QJsonObject &body : {news, refusal}) {
            probe.applyPoll(first, 70, true, body == news ? 200 : 403, body);
            probe.applyFirstFetch(first, 70, true, body);
        }
        // Here the serial is the current one and only the group id is wrong, so both have to
        // match.
        probe.applyPoll(second, 80, true, 403, refusal); // another group's reply
        // Closing must retire the latest serial too; otherwise a refusal still under way would
        // report lost access for a group no longer open.
        client->stopGroupMessagePolling();
        probe.applyPoll(second, 70, true, 403, refusal); // closed since
        probe.applyFirstFetch(second, 70, true, news);

        // Counts can't be negative, so a sum of 0 means each of the four signals stayed silent.
        QCOMPARE(received.count() + loaded.count() + lost.count() + reactions.count(), 0);
        QCOMPARE(probe.lastMessageId(), 0);
        QCOMPARE(probe.reactionsVersion(), 0);
        QVERIFY(probe.cached(70).isEmpty());
        QVERIFY(!probe.pollTimerActive());
    }
};

QTEST_MAIN(GroupKeysTest)
#include "tst_groupkeys.moc"
