/*
 * Checks the message cache and media files of AuthClient without a service. The probe puts a user
 * name and key straight into a client and opens the cache; entries then go in sealed and are read
 * back through the client, while a second database connection looks at what really reached the
 * disk. Failures are provoked on purpose: damaged rows, bad names and keys, a blocked worker, and
 * a limit on file size. The tests share the user folders, so these are emptied before every test;
 * the file size limit and the Qt message handler belong to the whole process, so whoever changes
 * them puts them back.
 */
#include "authclient.h"
#include "crypto.h"

#include "../common/clienthelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

#include <csignal>
#include <sys/resource.h>

// Reaches the cache operations of the session object without a service.
class MessageCacheProbe
{
public:
    explicit MessageCacheProbe(AuthClient &client)
        : c(client)
    { }

    // The fields are filled in before the opening because it depends on them: the connection is
    // named after the user, and a key of fewer than 32 bytes keeps the cache closed. Calling it
    // again on the same client opens the cache anew.
    void signIn(const QString &username, const QByteArray &privateKey, qint64 userId = 7)
    {
        c.myPrivateKey = privateKey;
        c.m_myUsername = username;
        c.myUserId = userId;
        c.openMessageCache();
    }
    void close() { c.closeMessageCache(); }
    // Openness is read from the connection name, so a refused opening and a closing must both
    // leave that name empty.
    bool isOpen() const { return !c.cacheConnectionName.isEmpty(); }
    QString connectionName() const { return c.cacheConnectionName; }
    QByteArray cacheKey() const { return c.cacheKey; }

    QVariantList read(const QString &conversation, int limit = 50) const
    {
        return c.readCachedMessages(conversation, limit);
    }
    void write(const QString &conversation, qint64 id, const QVariantMap &entry)
    {
        c.writeCachedMessage(conversation, id, entry);
    }
    void begin() { c.beginCacheBatch(); }
    void commit() { c.commitCacheBatch(); }
    void clear(const QString &conversation) { c.clearCachedMessages(conversation); }
    // Returns a file URL as text, not a path; callers turn it back with QUrl and toLocalFile
    // before touching the file.
    QString media(const QByteArray &bytes, const QString &mime, const QString &base) const
    {
        return c.writeTempMediaFile(bytes, mime, base);
    }
    static QString direct(const QString &name) { return AuthClient::directConversationKey(name); }
    // Fills both places where the client knows a friend, the list and the name-to-id map, and
    // stores the public key as base64 text. The id should match the senderId of the messages fed
    // to poll.
    void addFriend(const QString &name, qint64 id, const QByteArray &publicKey)
    {
        c.m_friends.append(QVariantMap{
                {QStringLiteral("id"), id},
                {QStringLiteral("username"), name},
                {QStringLiteral("publicKey"), QString::fromLatin1(publicKey.toBase64())}});
        c.usernameToId.insert(name, id);
    }
    // A poll reply of the open conversation with `name`, as if it had come from the service.
    void poll(const QString &name, const QJsonObject &reply)
    {
        // The name is set first and the current serial passed along, so that the reply and the
        // client's polling state speak of the same conversation.
        c.polledChatUsername = name;
        c.applyPollReply(name, c.polledChat.serial, true, reply);
    }
    static QString group(int id) { return AuthClient::groupConversationKey(id); }

private:
    AuthClient &c;
};

namespace {

// Builds a complete entry, empty URLs included. One test compares an entry read back with a
// freshly built one as whole maps, so a field added here must survive the way through JSON
// unchanged.
QVariantMap textEntry(qint64 id, const QString &text)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("mine"), false},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("createdAt"), QStringLiteral("2026-12-21 10:00:00")},
            {QStringLiteral("text"), text},
            {QStringLiteral("imageUrl"), QString()},
            {QStringLiteral("voiceUrl"), QString()},
            {QStringLiteral("videoUrl"), QString()},
            {QStringLiteral("durationMs"), 0}};
}

// A photo entry whose record is past the size the worker writes.
QVariantMap photoEntry(qint64 id)
{
    QVariantMap entry = textEntry(id, QString());
    entry.insert(QStringLiteral("type"), QStringLiteral("image"));
    // 300 * 1024 = 307200 random bytes become 409600 base64 characters, 409622 with the prefix.
    // The bytes differ on every call, so two photo entries can be compared by length but not by
    // content.
    entry.insert(QStringLiteral("imageUrl"),
                 QStringLiteral("data:image/png;base64,")
                         + QString::fromLatin1(KavloCrypto::randomBytes(300 * 1024).toBase64()));
    return entry;
}

// Keeps the order of the entries, so one comparison checks both which messages came back and in
// what order.
QList<qint64> ids(const QVariantList &entries)
{
    QList<qint64> out;
    for (const QVariant &e : entries)
        out << e.toMap().value(QStringLiteral("id")).toLongLong();
    return out;
}

// Collects the "MessageCache:" warnings while it lives; others pass on.
struct CacheWarnings
{
    // A Qt message handler is a plain function pointer and the lambda can't capture anything,
    // hence the static lines() and previous(). Use one object at a time: a second one would store
    // this same handler as the previous one, and passing a message on would then call itself
    // without end.
    CacheWarnings()
    {
        lines().clear();
        previous() = qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                    if (text.startsWith(QLatin1String("MessageCache:")))
                        lines() << text;
                    else
                        previous()(type, context, text);
                });
    }
    ~CacheWarnings() { qInstallMessageHandler(previous()); }
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

// While it lives, no file may grow: a full disk, for this process.
struct FullDisk
{
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; with the signal
    // ignored the write just fails with an error. Only the soft limit is lowered, because an
    // ordinary process may raise that again up to the hard limit. The signal stays ignored
    // afterwards.
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit none = previous;
        none.rlim_cur = 0;
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &previous); }
    rlimit previous{};
};

QString dataDir() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
QString mediaDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
           + QStringLiteral("/media");
}
// Mirrors the name the cache gives its file, for example msgcache_alice.db. The user name goes
// into it as it is, which is why names with slashes matter in refusesToOpen.
QString dbFile(const QString &user)
{
    return dataDir() + QStringLiteral("/msgcache_%1.db").arg(user);
}

// A second, independent look at a database file.
struct RawDb
{
    // Opens a connection of its own beside the client's. It sees committed rows only, so it can
    // tell what a batch still holds back.
    explicit RawDb(const QString &file)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
    }
    ~RawDb()
    {
        db.close();
        // The handle is let go before removeDatabase; Qt warns about a connection still in use if
        // a copy of it is alive.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    // Copies every row out, so no query stays open on the database after the return. A statement
    // that fails gives an empty list, and callers use value(0), which yields an empty value there
    // instead of reading out of range.
    QList<QVariantList> rows(const QString &sql)
    {
        QList<QVariantList> out;
        QSqlQuery q(db);
        if (!q.exec(sql))
            return out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
    // Binds the values to the question marks in order. True means that the statement ran; an
    // UPDATE that matched no row returns true as well.
    bool exec(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        return q.exec();
    }
    // The object's address makes the name unique among the live objects, so several can be open
    // side by side. Member initialisers run before the constructor body, so the name is ready for
    // addDatabase.
    QString name = QStringLiteral("raw-%1").arg(quintptr(this));
    QSqlDatabase db;
};

} // namespace

class TestMessageCache : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and each data row. Most tests sign in under the
    // same name, and some count the rows or files on disk, so leftovers of an earlier test would
    // spoil them.
    void init()
    {
        QDir(dataDir()).removeRecursively();
        QDir(mediaDir()).removeRecursively();
    }

    void readsNewestFiftyOldestFirst()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        cache.signIn(QStringLiteral("alice"), KavloCrypto::randomBytes(32));
        QVERIFY(cache.isOpen());
        QCOMPARE(cache.connectionName(), QStringLiteral("kavlo-msgcache-alice"));

        QList<qint64> order;
        for (qint64 i = 1; i <= 60; ++i)
            order << i;
        // The shuffle separates the order of writing from the order of ids: a cache that returned
        // rows as they were inserted would fail. The fixed seed repeats the same order on every
        // run.
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
        cache.begin();
        for (qint64 id : order)
            cache.write(QStringLiteral("bob"), id,
                        textEntry(id, QStringLiteral("plain-text-%1").arg(id)));
        cache.commit();

        const QVariantList got = cache.read(QStringLiteral("bob"), 50);
        QList<qint64> expected;
        // Of the ids 1 to 60 the newest 50 are wanted, so the first one expected is 60 - 50 + 1 =
        // 11.
        for (qint64 i = 11; i <= 60; ++i)
            expected << i;
        QCOMPARE(ids(got), expected);
        QCOMPARE(got.constLast().toMap(), textEntry(60, QStringLiteral("plain-text-60")));

        // Only sealed records reach the disk.
        RawDb raw(dbFile(QStringLiteral("alice")));
        for (const QVariantList &row :
             raw.rows(QStringLiteral("SELECT nonce, ciphertext FROM messages"))) {
            QCOMPARE(row.at(0).toByteArray().size(), 12);
            // The prefix is common to all sixty texts, so one search finds a leak of whichever
            // message the row holds.
            QVERIFY(!row.at(1).toByteArray().contains("plain-text-"));
        }
        QCOMPARE(raw.rows(QStringLiteral("PRAGMA journal_mode")).value(0).value(0).toString(),
                 QStringLiteral("wal"));
    }

    // Writing an id a second time must leave one row, holding the new text under a new nonce. A
    // nonce must not seal two different texts under one key, so keeping the old one would be wrong
    // even though the text reads back well.
    void rewriteReplacesRecordWithNewNonce()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        cache.signIn(QStringLiteral("alice"), KavloCrypto::randomBytes(32));
        cache.write(QStringLiteral("bob"), 5, textEntry(5, QStringLiteral("first")));
        RawDb raw(dbFile(QStringLiteral("alice")));
        const QString sql = QStringLiteral("SELECT nonce FROM messages WHERE msg_id = 5");
        // Taken before the second write, which replaces the row it comes from.
        const QByteArray firstNonce = raw.rows(sql).value(0).value(0).toByteArray();
        cache.write(QStringLiteral("bob"), 5, textEntry(5, QStringLiteral("second")));

        const auto rows = raw.rows(sql);
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.at(0).at(0).toByteArray() != firstNonce);
        const QVariantList got = cache.read(QStringLiteral("bob"));
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("second"));

        // Ids below 1 are never stored.
        cache.write(QStringLiteral("bob"), 0, textEntry(0, QStringLiteral("zero")));
        cache.write(QStringLiteral("bob"), -3, textEntry(-3, QStringLiteral("negative")));
        // The one row is that of id 5. Counting in the file also catches a row that was stored and
        // merely left out on reading.
        QCOMPARE(
                raw.rows(QStringLiteral("SELECT COUNT(*) FROM messages")).value(0).value(0).toInt(),
                1);
    }

    // Writes four good rows, then spoils 2, 3 and 4 in the file behind the client's back, each in
    // a different way. Reading must pass over them one by one and still return 1, rather than give
    // up on the conversation.
    void unopenableRowsAreSkipped()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        cache.signIn(QStringLiteral("alice"), KavloCrypto::randomBytes(32));
        for (qint64 id : {1, 2, 3, 4})
            cache.write(QStringLiteral("bob"), id, textEntry(id, QStringLiteral("ok")));

        RawDb raw(dbFile(QStringLiteral("alice")));
        const QString upd =
                QStringLiteral("UPDATE messages SET nonce = ?, ciphertext = ? WHERE msg_id = ?");
        // Sealed under another key (the account's key pair was replaced).
        const auto foreign = KavloCrypto::seal(
                QJsonDocument(QJsonObject::fromVariantMap(textEntry(2, QStringLiteral("old"))))
                        .toJson(),
                KavloCrypto::randomBytes(32));
        QVERIFY(raw.exec(upd, {foreign.nonce, foreign.ciphertext, 2}));
        // Opens, but is not a JSON object.
        const auto notObject = KavloCrypto::seal("[1,2,3]", cache.cacheKey());
        // Sealed under the cache's own key, so decryption succeeds and the row can be refused only
        // for its content, an array in place of an object.
        QVERIFY(raw.exec(upd, {notObject.nonce, notObject.ciphertext, 3}));
        // Damaged bytes.
        QVERIFY(raw.exec(upd, {QByteArray(12, 'x'), QByteArray("short"), 4}));

        QCOMPARE(ids(cache.read(QStringLiteral("bob"))), QList<qint64>{1});
    }

    // Two clients are signed in at the same time and use the same conversation name and message
    // id, so nothing but the separate files keeps their records apart.
    void twoUsersGetTwoFilesAndKeys()
    {
        AuthClient a;
        AuthClient b;
        MessageCacheProbe ca(a);
        MessageCacheProbe cb(b);
        ca.signIn(QStringLiteral("alice"), KavloCrypto::randomBytes(32), 1);
        cb.signIn(QStringLiteral("bob_2"), KavloCrypto::randomBytes(32), 2);
        QVERIFY(ca.connectionName() != cb.connectionName());
        ca.write(QStringLiteral("carol"), 1, textEntry(1, QStringLiteral("from alice")));
        cb.write(QStringLiteral("carol"), 1, textEntry(1, QStringLiteral("from bob")));

        QVERIFY(QFileInfo::exists(dbFile(QStringLiteral("alice"))));
        QVERIFY(QFileInfo::exists(dbFile(QStringLiteral("bob_2"))));
        QCOMPARE(ca.read(QStringLiteral("carol"))
                         .value(0)
                         .toMap()
                         .value(QStringLiteral("text"))
                         .toString(),
                 QStringLiteral("from alice"));
        QCOMPARE(cb.read(QStringLiteral("carol"))
                         .value(0)
                         .toMap()
                         .value(QStringLiteral("text"))
                         .toString(),
                 QStringLiteral("from bob"));

        // Bob's record does not open under Alice's key.
        RawDb raw(dbFile(QStringLiteral("bob_2")));
        const auto row =
                raw.rows(QStringLiteral("SELECT nonce, ciphertext FROM messages")).value(0);
        // Starts as true, so the check below passes only if open() itself reports the failure.
        bool opened = true;
        // The query returns the nonce first, while open() takes the ciphertext first; hence
        // value(1) before value(0).
        KavloCrypto::open(row.value(1).toByteArray(), row.value(0).toByteArray(), ca.cacheKey(),
                          &opened);
        QVERIFY(!opened);
    }

    void clearRemovesOneConversationOnly()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        cache.signIn(QStringLiteral("alice"), KavloCrypto::randomBytes(32));
        // The file is named after id 2, one of the messages cleared below, and must still be there
        // at the end: clearing removes rows, not media files.
        const QString media =
                QUrl(cache.media("voice", QStringLiteral("audio/mp4"), QStringLiteral("2")))
                        .toLocalFile();
        cache.write(QStringLiteral("bob"), 1, textEntry(1, QStringLiteral("x")));
        cache.write(QStringLiteral("bob"), 2, textEntry(2, QStringLiteral("y")));
        cache.write(QStringLiteral("carol"), 3, textEntry(3, QStringLiteral("z")));
        cache.write(MessageCacheProbe::group(4), 4, textEntry(4, QStringLiteral("g")));

        cache.clear(QStringLiteral("bob"));
        QVERIFY(cache.read(QStringLiteral("bob")).isEmpty());
        QCOMPARE(ids(cache.read(QStringLiteral("carol"))), QList<qint64>{3});
        QCOMPARE(ids(cache.read(MessageCacheProbe::group(4))), QList<qint64>{4});
        QVERIFY(QFileInfo::exists(media));
    }

    // A photo's record is written by the worker: the write returns at
    // once; a read waits for it; a clearing asked for before the worker got
    // to it wins; a batch's photo waits for the batch and goes with it.
    void largeRecordsAreWrittenByTheWorker()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        const QByteArray key = KavloCrypto::randomBytes(32);
        cache.signIn(QStringLiteral("alice"), key);
        // The semaphore starts with no permits, so the job below blocks the worker until
        // gate.release(). Photo writes queued meanwhile can't run, which makes the order of events
        // certain instead of a matter of timing.
        QSemaphore gate;
        client.runOnWorkerForTesting([&gate] { gate.acquire(); });
        cache.write(QStringLiteral("bob"), 1, photoEntry(1));
        cache.write(QStringLiteral("bob"), 2, textEntry(2, QStringLiteral("after the photo")));
        cache.write(QStringLiteral("carol"), 3, photoEntry(3));
        const QString count = QStringLiteral("SELECT msg_id FROM messages ORDER BY msg_id");
        {
            RawDb raw(dbFile(QStringLiteral("alice")));
            // The row found is id 2, written after photo 1 and yet stored before it. Getting this
            // far with the worker blocked also shows that the photo writes did not wait for it.
            QCOMPARE(raw.rows(count).size(), 1); // the text only: the photos wait
        }
        // Has to come before the release: photo 1 must still be queued when the clearing is asked
        // for, otherwise the test would only cover removing a row already written.
        cache.clear(QStringLiteral("bob"));
        gate.release();
        QVERIFY(cache.read(QStringLiteral("bob")).isEmpty());
        const QVariantList carol = cache.read(QStringLiteral("carol"));
        // Photo 3 waited behind the same gate, so clearing one conversation must not drop the
        // queued writes of another.
        QCOMPARE(ids(carol), QList<qint64>{3});
        QCOMPARE(carol.constFirst().toMap().value(QStringLiteral("imageUrl")).toString().size(),
                 photoEntry(3).value(QStringLiteral("imageUrl")).toString().size());

        cache.begin();
        cache.write(QStringLiteral("dave"), 4, photoEntry(4));
        cache.close(); // the batch goes with the connection
        // Lets the worker finish whatever it still has, so that a photo wrongly written after the
        // close would already be in the file when the cache opens again.
        client.waitForWorkerForTesting();
        // The same key as before, since records sealed under another one would be skipped and the
        // empty result for dave would prove nothing.
        cache.signIn(QStringLiteral("alice"), key);
        QVERIFY(cache.read(QStringLiteral("dave")).isEmpty());
        QCOMPARE(ids(cache.read(QStringLiteral("carol"))), QList<qint64>{3});
        cache.begin();
        cache.write(QStringLiteral("dave"), 5, photoEntry(5));
        // The worker has nothing left to do and the batch is still open, so the missing row 5
        // means that the photo is held for the commit, not that it is late.
        client.waitForWorkerForTesting();
        {
            RawDb raw(dbFile(QStringLiteral("alice")));
            QCOMPARE(
                    raw.rows(QStringLiteral("SELECT msg_id FROM messages WHERE msg_id = 5")).size(),
                    0);
        }
        cache.commit();
        // The raw connection does not wait for the worker as a read through the client does, so
        // the wait is done here.
        client.waitForWorkerForTesting();
        RawDb raw(dbFile(QStringLiteral("alice")));
        QCOMPARE(raw.rows(QStringLiteral("SELECT msg_id FROM messages WHERE msg_id = 5")).size(),
                 1);
        QCOMPARE(ids(cache.read(QStringLiteral("dave"))), QList<qint64>{5});
    }

    // Friends and groups share one space of conversation keys, and group 12 has the key g12. A
    // user name made of a small g and digits would collide with it and must get a different key;
    // other names serve as their own key, G12 included because of its capital letter.
    void conversationKeys_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("plainKey");
        QTest::newRow("ordinary name") << "alice" << true;
        QTest::newRow("g and letters") << "gabe" << true;
        QTest::newRow("capital G and digits") << "G12" << true;
        QTest::newRow("digits after g then letter") << "g12x" << true;
        QTest::newRow("g and digits") << "g12" << false;
        QTest::newRow("g and many digits") << "g000123" << false;
    }
    void conversationKeys()
    {
        QFETCH(QString, username);
        QFETCH(bool, plainKey);
        const QString key = MessageCacheProbe::direct(username);
        QCOMPARE(key == username, plainKey);
        // Group 12 is the direct clash for the name g12, and 123 the one for g000123 should its
        // zeros be dropped.
        for (int group : {12, 123, 0})
            QVERIFY(key != MessageCacheProbe::group(group));
    }

    void groupLikeFriendNameDoesNotMeetTheGroup()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        cache.signIn(QStringLiteral("alice"), KavloCrypto::randomBytes(32));
        QCOMPARE(MessageCacheProbe::group(12), QStringLiteral("g12"));
        cache.write(MessageCacheProbe::group(12), 1, textEntry(1, QStringLiteral("group")));
        cache.write(MessageCacheProbe::direct(QStringLiteral("g12")), 2,
                    textEntry(2, QStringLiteral("friend")));
        QCOMPARE(ids(cache.read(MessageCacheProbe::group(12))), QList<qint64>{1});
        QCOMPARE(ids(cache.read(MessageCacheProbe::direct(QStringLiteral("g12")))),
                 QList<qint64>{2});
        // The dangerous case for a shared key: removing the chat with the friend g12 must not take
        // the history of group 12 with it.
        cache.clear(MessageCacheProbe::direct(QStringLiteral("g12")));
        QCOMPARE(ids(cache.read(MessageCacheProbe::group(12))), QList<qint64>{1});
    }

    // Runs the operations on a cache that has not been opened yet and on one that was closed. They
    // must do nothing, without failing, and leave no trace for the next session.
    void closedCacheDoesNothing()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        // Before any sign-in.
        cache.write(QStringLiteral("bob"), 1, textEntry(1, QStringLiteral("early")));
        QVERIFY(cache.read(QStringLiteral("bob")).isEmpty());

        const QByteArray key = KavloCrypto::randomBytes(32);
        cache.signIn(QStringLiteral("alice"), key);
        cache.write(QStringLiteral("bob"), 2, textEntry(2, QStringLiteral("kept")));
        cache.close();
        QVERIFY(!cache.isOpen());
        // Closing also forgets the key and removes the Qt connection, so the name is free for the
        // next sign-in of the same user.
        QVERIFY(cache.cacheKey().isEmpty());
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("kavlo-msgcache-alice")));

        QVERIFY(cache.read(QStringLiteral("bob")).isEmpty());
        cache.begin();
        cache.write(QStringLiteral("bob"), 3, textEntry(3, QStringLiteral("while closed")));
        cache.clear(QStringLiteral("bob"));
        cache.commit();
        // Media files do not depend on the database.
        QVERIFY(QFileInfo::exists(
                QUrl(cache.media("v", QStringLiteral("video/mp4"), QStringLiteral("9")))
                        .toLocalFile()));

        // The same user's next session finds the records of before, and only those.
        cache.signIn(QStringLiteral("alice"), key);
        // Id 3 was written while the cache was closed; a write kept back for later would turn up
        // here. Id 2 also shows that the clearing asked for while closed had no effect.
        QCOMPARE(ids(cache.read(QStringLiteral("bob"))), QList<qint64>{2});
        // A second opening replaces the connection and keeps working.
        cache.signIn(QStringLiteral("alice"), key);
        QCOMPARE(ids(cache.read(QStringLiteral("bob"))), QList<qint64>{2});
    }

    // The warns column separates two kinds of refusal: a missing name or a missing or short key is
    // passed over silently, while a name unfit for a file name is reported. The short key has 31
    // bytes, one less than needed.
    void refusesToOpen_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<int>("keyBytes");
        QTest::addColumn<bool>("warns");
        QTest::newRow("short key") << "alice" << 31 << false;
        QTest::newRow("no key") << "alice" << 0 << false;
        QTest::newRow("no user name") << "" << 32 << false;
        QTest::newRow("path in name") << "../../evil" << 32 << true;
        QTest::newRow("slash") << "a/b_c" << 32 << true;
        QTest::newRow("too short") << "ab" << 32 << true;
        QTest::newRow("too long") << QString(33, QLatin1Char('a')) << 32 << true;
        QTest::newRow("space") << "ali ce" << 32 << true;
    }
    void refusesToOpen()
    {
        QFETCH(QString, username);
        QFETCH(int, keyBytes);
        QFETCH(bool, warns);
        AuthClient client;
        MessageCacheProbe cache(client);
        // Must be announced before the sign-in that causes it. QtTest fails the test if the
        // expected warning does not arrive, so this also checks that it is given.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^MessageCache: ")));
        cache.signIn(username, KavloCrypto::randomBytes(keyBytes));
        QVERIFY(!cache.isOpen());
        QVERIFY(cache.cacheKey().isEmpty());
        cache.write(QStringLiteral("bob"), 1, textEntry(1, QStringLiteral("x")));
        QVERIFY(cache.read(QStringLiteral("bob")).isEmpty());
        // A refusal has to come before the database is created; even an empty file left behind
        // would be listed here.
        const QStringList files = QDir(dataDir()).entryList(QDir::Files);
        QVERIFY2(files.isEmpty(), qPrintable(files.join(',')));
        QVERIFY(!QFileInfo::exists(dataDir() + QStringLiteral("/../../evil.db")));
    }

    void filesAreOwnerOnly()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        cache.signIn(QStringLiteral("alice"), KavloCrypto::randomBytes(32));
        cache.write(QStringLiteral("bob"), 1, textEntry(1, QStringLiteral("x")));
        const QString media =
                QUrl(cache.media("data", QStringLiteral("video/mp4"), QStringLiteral("1")))
                        .toLocalFile();
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                            | QFileDevice::ReadOther | QFileDevice::WriteOther
                            | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        // SQLite keeps the -wal and -shm files beside a database in WAL mode while it is in use,
        // so they are checked with the cache still open and after a write. They hold message
        // records too and need the same protection.
        for (const QString &file :
             {dbFile(QStringLiteral("alice")), dbFile(QStringLiteral("alice")) + "-wal",
              dbFile(QStringLiteral("alice")) + "-shm", media}) {
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            const auto perms = QFileInfo(file).permissions();
            // Checks that the owner's bits are set and those of group and others clear, not that
            // the flags are equal: Qt can also report User bits for the current user, and an exact
            // comparison would trip over them.
            QVERIFY2((perms & ownerOnly) == ownerOnly && !(perms & others), qPrintable(file));
        }
    }

    // Three types have a suffix of their own, with audio/mp4 becoming m4a so that it differs from
    // video. An empty, unknown or malformed type must still give a usable file, ending in bin.
    void mediaFileNames_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("voice") << "audio/mp4"
                               << "m4a";
        QTest::newRow("video") << "video/mp4"
                               << "mp4";
        QTest::newRow("webm") << "video/webm"
                              << "webm";
        QTest::newRow("empty type") << ""
                                    << "bin";
        QTest::newRow("unknown type") << "application/x-kavlo-unknown"
                                      << "bin";
        QTest::newRow("not a type") << "nonsense"
                                    << "bin";
    }
    void mediaFileNames()
    {
        QFETCH(QString, mime);
        QFETCH(QString, suffix);
        AuthClient client;
        MessageCacheProbe cache(client);
        const QString url = cache.media("bytes", mime, QStringLiteral("g41"));
        QCOMPARE(url,
                 QUrl::fromLocalFile(mediaDir() + QStringLiteral("/g41.") + suffix).toString());
        QFile f(QUrl(url).toLocalFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("bytes"));
    }

    // A disk too full for the cache's table: the cache stays closed and says
    // so once; the messages of a poll are still delivered, without a warning
    // each, and nothing of that session is found later.
    void fullDiskKeepsTheCacheClosed()
    {
        AuthClient client;
        client.soundObserver = [](const QUrl &) {};
        MessageCacheProbe cache(client);
        const KavloCrypto::KeyPair mine = KavloCrypto::generateKeyPair();
        const KavloCrypto::KeyPair bob = KavloCrypto::generateKeyPair();
        // Bob's private key with the client's public key gives the same secret as the client's
        // private key with Bob's public key, so the client can open what is sealed here.
        const QByteArray secret = KavloCrypto::deriveSharedSecret(bob.privateKey, mine.publicKey);
        cache.addFriend(QStringLiteral("bob"), 8, bob.publicKey);
        QJsonArray messages;
        for (int id = 1; id <= 3; ++id) {
            const KavloCrypto::Sealed sealed =
                    KavloCrypto::seal("text " + QByteArray::number(id), secret);
            messages.append(
                    QJsonObject{{"id", id},
                                {"senderId", 8},
                                {"type", "text"},
                                {"createdAt", "2026-12-21 10:00:00"},
                                {"ciphertext", QString::fromLatin1(sealed.ciphertext.toBase64())},
                                {"nonce", QString::fromLatin1(sealed.nonce.toBase64())}});
        }
        QSignalSpy received(&client, &AuthClient::messageReceived);
        {
            CacheWarnings warnings;
            {
                FullDisk full;
                // The limit is in force during the opening, so creating the table fails and the
                // cache stays closed for the poll that follows.
                cache.signIn(QStringLiteral("fulldisk"), mine.privateKey);
                QVERIFY(!cache.isOpen());
                cache.poll(QStringLiteral("bob"), {{"ok", true}, {"messages", messages}});
            }
            // One warning comes from the failed opening. Had each of the three messages tried to
            // reach the cache and complained, there would be four.
            QCOMPARE(warnings.lines().size(), 1);
            QVERIFY2(warnings.lines().at(0).startsWith(
                             QLatin1String("MessageCache: couldn't create table:")),
                     qPrintable(warnings.lines().at(0)));
        }
        QCOMPARE(received.size(), 3);
        QCOMPARE(received.at(2).at(3).toString(), QStringLiteral("text 3"));

        // The same user and key as before, so the empty result means that nothing was stored, not
        // that stored records could not be opened.
        cache.signIn(QStringLiteral("fulldisk"), mine.privateKey); // room again
        QVERIFY(cache.isOpen());
        QVERIFY(cache.read(QStringLiteral("bob")).isEmpty());
    }

    void mediaFileWrittenOnceAndWhole()
    {
        AuthClient client;
        MessageCacheProbe cache(client);
        const QString url = cache.media("first", QStringLiteral("audio/mp4"), QStringLiteral("5"));
        // The same base name and type lead to the same file. An existing file is taken as complete
        // and left alone, so the second content is ignored and the first one is read below.
        QCOMPARE(cache.media("second", QStringLiteral("audio/mp4"), QStringLiteral("5")), url);
        QFile f(QUrl(url).toLocalFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first"));
        f.close();
        // Hidden files are listed too, so a temporary file forgotten beside the finished one would
        // be noticed.
        QCOMPARE(QDir(mediaDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"5.m4a"});

        // A write that stops half-way (here: the file size limit) leaves no
        // file behind that later openings would take for the whole media.
        const QByteArray big(1 << 20, 'v');
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        // 256 * 1024 = 262144 bytes may be written out of 1 << 20 = 1048576, so the write gets
        // about a quarter of the way before it fails.
        limited.rlim_cur = 256 * 1024;
        signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const QString blocked = cache.media(big, QStringLiteral("video/mp4"), QStringLiteral("6"));
        // Restored before the checks, because a failing check leaves the function at once and
        // would pass the limit on to the tests that follow.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);
        QVERIFY(!QFileInfo::exists(QUrl(blocked).toLocalFile()));
        // The failed call returned the same URL although no file was there. Because no partial
        // file stayed behind, this second call writes the media in full, as the size below
        // confirms.
        QCOMPARE(cache.media(big, QStringLiteral("video/mp4"), QStringLiteral("6")), blocked);
        QCOMPARE(QFileInfo(QUrl(blocked).toLocalFile()).size(), qint64(big.size()));
        QCOMPARE(QDir(mediaDir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
};

int main(int argc, char **argv)
{
    // Comes before the application object and the tests: init deletes the folders that
    // QStandardPaths names, so which folders those are has to be settled by then.
    KavloClient::isolateUserFolders();
    QGuiApplication app(argc, argv);
    TestMessageCache test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messagecache.moc"
