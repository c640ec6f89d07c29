/*
 * Checks how a chat client turns encrypted wire messages into display entries, and text or media
 * files into encrypted request bodies, with Qt Test and no server set up. Messages are sealed here
 * with real encryption and handed to the client through a probe class that sets its identity and
 * friends directly, so no login is needed. Slots ending in _data supply the rows for the slot of
 * the same name. Tests that need client state build a fresh client, while one random key and one
 * temporary folder serve the whole run. User folders are isolated in main before any test runs,
 * because the media tests write to and delete from the cache folder.
 */
#include "authclient.h"
#include "crypto.h"

#include "../common/clienthelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

// Reaches the entry builders and the local checks of the senders.
class MessageCacheProbe
{
public:
    using Kind = AuthClient::MediaKind;
    explicit MessageCacheProbe(AuthClient &client)
        : c(client)
    { }
    // Puts an id and private key straight into the client. Passing an empty key gives a client
    // that can tell its own messages by id but still has no key of its own.
    void setIdentity(qint64 userId, const QByteArray &privateKey)
    {
        c.myUserId = userId;
        c.myPrivateKey = privateKey;
    }
    // Fills the friend list and the name-to-id map together so the two agree on the id. The public
    // key is stored as Base64 text, so a test can pass raw bytes of any length, including ones
    // that are no usable key.
    void addFriend(const QString &name, qint64 id, const QByteArray &publicKey)
    {
        c.m_friends.append(QVariantMap{
                {QStringLiteral("id"), id},
                {QStringLiteral("username"), name},
                {QStringLiteral("publicKey"), QString::fromLatin1(publicKey.toBase64())}});
        c.usernameToId.insert(name, id);
    }
    // The caller supplies the key, so a test can hand over a wrong or empty one. The opened flag
    // reports whether decryption worked and may be null when the caller doesn't need it.
    QVariantMap build(const QJsonObject &message, const QByteArray &key, bool *opened) const
    {
        return c.buildMessageEntry(message, key, opened);
    }
    QVariantList snapshot(const QJsonValue &value) const { return c.parseReactionsSnapshot(value); }
    static bool readMedia(const QUrl &url, Kind kind, QByteArray *bytes, QString *mime,
                          QString *error)
    {
        return AuthClient::readOutgoingMedia(url, kind, bytes, mime, error);
    }
    // Joins the two steps of building a request: the plain members first, then the sealing that
    // adds the ciphertext and its nonce. The plaintext is taken by non-const reference because
    // sealing empties it, so callers must pass a copy if they still need the bytes.
    static QByteArray sendBody(QByteArray &plain, const QByteArray &key, const QString &nonce,
                               const QString &type, const QString &mime, bool withDuration, int ms)
    {
        QJsonObject members = AuthClient::sendMembers(nonce, type, mime, withDuration, ms);
        // 1 << 40 is 1099511627776, too large for 32 bits, so an id narrowed to int on its way
        // into the body would show up as a different number.
        members.insert(QStringLiteral("toUserId"), qint64(1) << 40);
        return AuthClient::sealedSendBody(plain, key, members);
    }
    static QByteArray base64(const QJsonObject &o, const char *key)
    {
        return AuthClient::base64Member(o, QLatin1String(key));
    }
    static bool echo(const QJsonObject &m, bool mine, QSet<QString> &pending)
    {
        return AuthClient::consumeOwnEcho(m, mine, pending);
    }

private:
    // Held by reference, so the client must outlive the probe. Tests declare the client first for
    // that reason.
    AuthClient &c;
};

namespace {

// Builds a message as it arrives from the server, with its content sealed under the given key. The
// extra members go in last and replace defaults of the same name: passing senderId "2" overrides
// the 9 set here, and a member that is not passed, such as type, stays absent.
QJsonObject sealedMessage(const QByteArray &plain, const QByteArray &key, const QJsonObject &extra)
{
    const KavloCrypto::Sealed s = KavloCrypto::seal(plain, key);
    QJsonObject m{{"id", 42},
                  {"senderId", 9},
                  {"createdAt", "2026-12-21 10:11:12"},
                  {"ciphertext", QString::fromLatin1(s.ciphertext.toBase64())},
                  {"nonce", QString::fromLatin1(s.nonce.toBase64())},
                  {"clientNonce", "n-1"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Encodes a tiny real PNG in memory, so that content detection has a genuine signature to find.
// The format is named explicitly because a buffer has no file suffix to derive it from.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Has to give the same folder the client writes opened voice and video to, since the tests compare
// full file URLs and check this folder for leftovers.
QString mediaDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
           + QStringLiteral("/media");
}

} // namespace

// Qt Test calls the private slots in the order they are declared, on this one object, so the key
// and the folder below keep their values from one test to the next.
class TestMessageEntries : public QObject
{
    Q_OBJECT

    QByteArray key = KavloCrypto::randomBytes(32);
    // Deleted with its contents when the test object goes away. The name "missing" is used for a
    // file that must not exist, so no test may create it here.
    QTemporaryDir files;

private slots:
    // Each row gives the members added to the message, the plaintext, the one entry field that
    // should carry the content and its expected value. Voice and video rows give a file suffix
    // instead, because their content ends up on disk.
    void entryByType_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("contentKey");
        QTest::addColumn<QString>("expected"); // for media: the file suffix

        QTest::newRow("text") << QJsonObject{{"type", "text"}} << QByteArray("héllo") << "text"
                              << QString::fromUtf8("héllo");
        QTest::newRow("no type is text") << QJsonObject{} << QByteArray("plain") << "text"
                                         << "plain";
        // A type that is not a string counts as no type at all, so the entry becomes a text entry.
        QTest::newRow("type not a string")
                << QJsonObject{{"type", 5}} << QByteArray("five") << "text"
                << "five";
        // An unknown type keeps its own name in the entry, but its content is shown as text
        // instead of being dropped.
        QTest::newRow("unknown type keeps its text")
                << QJsonObject{{"type", "sticker"}} << QByteArray("opened") << "text"
                << "opened";
        QTest::newRow("empty text") << QJsonObject{} << QByteArray() << "text"
                                    << "";
        QTest::newRow("image") << QJsonObject{{"type", "image"}, {"mimeType", "image/png"}}
                               << QByteArray("PNGDATA") << "imageUrl"
                               << "data:image/png;base64,UE5HREFUQQ==";
        QTest::newRow("image without mimeType")
                << QJsonObject{{"type", "image"}} << QByteArray("x") << "imageUrl"
                << "data:;base64,eA==";
        // Types are matched with case, so "Image" is handled like an unknown type and its bytes
        // are read as text.
        QTest::newRow("Image is not image")
                << QJsonObject{{"type", "Image"}} << QByteArray("cap") << "text"
                << "cap";
        QTest::newRow("voice") << QJsonObject{{"type", "voice"},
                                              {"mimeType", "audio/mp4"},
                                              {"durationMs", 1500}}
                               << QByteArray("VOICE") << "voiceUrl"
                               << "m4a";
        QTest::newRow("video") << QJsonObject{{"type", "video"},
                                              {"mimeType", "video/mp4"},
                                              {"durationMs", 900}}
                               << QByteArray("VIDEO") << "videoUrl"
                               << "mp4";
        // A null MIME type gives no known suffix, so the file is still written, as 42.bin.
        QTest::newRow("video of unknown type")
                << QJsonObject{{"type", "video"}, {"mimeType", QJsonValue::Null}} << QByteArray("V")
                << "videoUrl"
                << "bin";
    }
    void entryByType()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QByteArray, plain);
        QFETCH(QString, contentKey);
        QFETCH(QString, expected);
        AuthClient client;
        MessageCacheProbe probe(client);
        // The id equals the default senderId of 9, which is what makes the entry count as the
        // user's own.
        probe.setIdentity(9, {});

        const QJsonObject message = sealedMessage(plain, key, extra);
        bool opened = false;
        const QVariantMap entry = probe.build(message, key, &opened);
        QVERIFY(opened);
        // The number of keys is checked because value() returns an empty QVariant for an absent
        // key, so the comparisons below can't tell a missing field from an empty one.
        QCOMPARE(entry.keys().size(), 9);
        QCOMPARE(entry.value("id").toLongLong(), 42);
        QCOMPARE(entry.value("mine").toBool(), true);
        QCOMPARE(entry.value("createdAt").toString(), QStringLiteral("2026-12-21 10:11:12"));
        const QString type =
                extra.value("type").isString() ? extra.value("type").toString() : "text";
        QCOMPARE(entry.value("type").toString(), type);
        // Only the expected field may hold content; the other three must be empty, so that a voice
        // message, for example, does not also show its bytes as text.
        for (const char *k : {"text", "imageUrl", "voiceUrl", "videoUrl"}) {
            if (contentKey != QLatin1String(k))
                QVERIFY2(entry.value(k).toString().isEmpty(), k);
        }
        const QString content = entry.value(contentKey).toString();
        // Voice and video entries hold a file URL built from the message id and the suffix, such
        // as 42.m4a for audio/mp4. The file must contain exactly the decrypted bytes.
        if (contentKey == QLatin1String("voiceUrl") || contentKey == QLatin1String("videoUrl")) {
            QCOMPARE(content, QUrl::fromLocalFile(mediaDir() + "/42." + expected).toString());
            QFile f(QUrl(content).toLocalFile());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), plain);
            // Every row uses id 42, so a file left behind could pass for one written by a later
            // row with the same suffix.
            f.remove();
        } else {
            QCOMPARE(content, expected);
        }
        QCOMPARE(entry.value("durationMs").toInt(), extra.value("durationMs").toInt());
    }

    void entryThatDoesNotOpen_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("emptyKey");
        // Makes eight rows: each of the four types once with a wrong key and once with an empty
        // one.
        for (const char *t : {"text", "image", "voice", "video"}) {
            QTest::addRow("%s under another key", t) << QString::fromLatin1(t) << false;
            QTest::addRow("%s without a key", t) << QString::fromLatin1(t) << true;
        }
    }
    void entryThatDoesNotOpen()
    {
        QFETCH(QString, type);
        QFETCH(bool, emptyKey);
        AuthClient client;
        MessageCacheProbe probe(client);
        probe.setIdentity(1, {});
        // Starts without the media folder, so that anything found there at the end was written by
        // this row.
        QDir(mediaDir()).removeRecursively();
        const QJsonObject message = sealedMessage(
                "secret", key, {{"type", type}, {"mimeType", "video/mp4"}, {"senderId", "2"}});
        // Starts as true, so the check below passes only if the builder really sets it to false.
        bool opened = true;
        const QVariantMap entry = probe.build(
                message, emptyKey ? QByteArray() : KavloCrypto::randomBytes(32), &opened);
        QVERIFY(!opened);
        QCOMPARE(entry.keys().size(), 9);
        QCOMPARE(entry.value("mine").toBool(), false);
        // Only a text message shows the placeholder. Media entries that fail to open leave their
        // text empty along with their URLs.
        QCOMPARE(entry.value("text").toString(),
                 type == QLatin1String("text") ? QStringLiteral("[couldn't decrypt]") : QString());
        QVERIFY(entry.value("imageUrl").toString().isEmpty());
        QVERIFY(entry.value("voiceUrl").toString().isEmpty());
        QVERIFY(entry.value("videoUrl").toString().isEmpty());
        // A failed decryption must leave no file behind, though the folder itself may have been
        // created.
        QVERIFY(!QDir(mediaDir()).exists() || QDir(mediaDir()).isEmpty());
    }

    void durationReading()
    {
        AuthClient client;
        MessageCacheProbe probe(client);
        // The message has no type, so this also shows that the duration is read for text entries.
        // It passes nullptr for the opened flag.
        const auto duration = [&](const QJsonObject &extra) {
            return probe.build(sealedMessage("t", key, extra), key, nullptr).value("durationMs");
        };
        // A null duration becomes the integer 0, while an absent one stays an invalid QVariant.
        // Both read as 0 through toInt(), so the difference shows only when the QVariant itself is
        // examined. Negative values pass through unchanged.
        QCOMPARE(duration({{"durationMs", QJsonValue::Null}}), QVariant(0));
        QCOMPARE(duration({{"durationMs", 2500}}).toInt(), 2500);
        QCOMPARE(duration({{"durationMs", -4}}).toInt(), -4);
        QVERIFY(!duration({}).isValid()); // absent: an empty value, 0 where an int is read
    }

    void reactionsSnapshot()
    {
        AuthClient client;
        MessageCacheProbe probe(client);
        probe.setIdentity(5, {});
        // Null, undefined and an object in place of the array all give an empty list rather than
        // an error.
        QVERIFY(probe.snapshot(QJsonValue::Null).isEmpty());
        QVERIFY(probe.snapshot(QJsonValue(QJsonValue::Undefined)).isEmpty());
        QVERIFY(probe.snapshot(QJsonObject{}).isEmpty());

        // Mixes good and malformed parts. The identity is 5, so the first reaction is the user's
        // own. The second has an emoji and a date of the wrong type, and the third has no members
        // at all.
        const QJsonArray wire{
                QJsonObject{
                        {"messageId", 10},
                        {"reactions",
                         QJsonArray{QJsonObject{{"userId", 5}, {"emoji", "👍"}, {"createdAt", "t1"}},
                                    QJsonObject{{"userId", 6},
                                                {"emoji", 3},
                                                {"createdAt", QJsonValue::Null}},
                                    QJsonObject{}}}},
                QJsonObject{{"messageId", 11}, {"reactions", QJsonArray{}}},
                QJsonObject{{"messageId", 12}}, QJsonValue("not an object")};
        const QVariantList s = probe.snapshot(wire);
        // Malformed elements are kept, not skipped: the bare string still makes a fourth entry,
        // with message id 0, and the empty reaction object still counts as a third reaction with
        // user id 0.
        QCOMPARE(s.size(), 4);
        const QVariantMap first = s.at(0).toMap();
        QCOMPARE(first.value("messageId").toLongLong(), 10);
        const QVariantList r = first.value("reactions").toList();
        QCOMPARE(r.size(), 3);
        QCOMPARE(r.at(0).toMap(), (QVariantMap{{"userId", qint64(5)},
                                               {"emoji", QString::fromUtf8("👍")},
                                               {"createdAt", "t1"},
                                               {"mine", true}}));
        QCOMPARE(r.at(1).toMap(), (QVariantMap{{"userId", qint64(6)},
                                               {"emoji", QString()},
                                               {"createdAt", QString()},
                                               {"mine", false}}));
        QCOMPARE(r.at(2).toMap().value("userId").toLongLong(), 0);
        // An empty list clears the message's reactions; a missing one reads as empty.
        QVERIFY(s.at(1).toMap().value("reactions").toList().isEmpty());
        QVERIFY(s.at(1).toMap().contains("reactions"));
        QVERIFY(s.at(2).toMap().value("reactions").toList().isEmpty());
        QCOMPARE(s.at(3).toMap().value("messageId").toLongLong(), 0);
    }

    void sendBodies_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("withDuration");
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("text") << QString() << false << QByteArray("a \"quoted\" text");
        QTest::newRow("empty text") << QString() << false << QByteArray();
        QTest::newRow("image") << "image" << false << pngBytes();
        QTest::newRow("voice") << "voice" << true << QByteArray(100000, 'v');
        // The size is two blocks of 786432 bytes plus 7, or 1572871 bytes, so the content ends in
        // a short remainder. Random bytes make a lost, repeated or swapped block visible when the
        // result is compared.
        QTest::newRow("video, not a multiple of the piece size")
                << "video" << true << KavloCrypto::randomBytes(3 * 256 * 1024 * 2 + 7);
    }
    void sendBodies()
    {
        QFETCH(QString, type);
        QFETCH(bool, withDuration);
        QFETCH(QByteArray, plain);
        // A separate QByteArray, so that emptying it leaves the original for the comparison after
        // decryption.
        QByteArray input = plain;
        const QByteArray text = MessageCacheProbe::sendBody(
                input, key, "nonce-1", type, type.isEmpty() ? QString() : "x/y", withDuration, -5);
        QVERIFY(input.isEmpty()); // released once sealed
        QJsonParseError error;
        const QJsonObject body = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QStringList expected{"ciphertext", "clientNonce", "nonce", "toUserId"};
        if (!type.isEmpty())
            expected << "mimeType"
                     << "type";
        if (withDuration)
            expected << "durationMs";
        // QJsonObject::keys() returns its keys sorted, so the expected list must be sorted too.
        // Comparing whole lists also catches members that should not be sent, such as a type on a
        // text message.
        expected.sort();
        QCOMPARE(body.keys(), expected);
        QCOMPARE(body.value("toUserId").toInteger(), qint64(1) << 40);
        QCOMPARE(body.value("clientNonce").toString(), QStringLiteral("nonce-1"));
        // The negative duration given above must arrive as it is, neither clamped to 0 nor left
        // out.
        if (withDuration)
            QCOMPARE(body.value("durationMs").toInt(), -5);
        const QByteArray nonce = QByteArray::fromBase64(body.value("nonce").toString().toLatin1());
        // The nonce is 12 bytes and the ciphertext is 16 bytes longer than the plaintext, so even
        // an empty text gives 16 bytes to send.
        QCOMPARE(nonce.size(), 12);
        const QByteArray ct =
                QByteArray::fromBase64(body.value("ciphertext").toString().toLatin1());
        QCOMPARE(ct.size(), plain.size() + 16);
        bool opened = false;
        QCOMPARE(KavloCrypto::open(ct, nonce, key, &opened), plain);
        QVERIFY(opened);
        // The receiver's decoding of the same text gives the same bytes.
        QCOMPARE(MessageCacheProbe::base64(body, "ciphertext"), ct);
    }

    void ownEchoRule()
    {
        // Holds the nonces of messages sent from here whose echo has not come back yet. The first
        // call must leave the nonce in place, since the next one still has to find it. A match
        // removes it, so each nonce hides one echo at most.
        QSet<QString> pending{QStringLiteral("n-1")};
        const QJsonObject m{{"clientNonce", "n-1"}};
        QVERIFY(!MessageCacheProbe::echo(m, false, pending)); // someone else's message
        QVERIFY(MessageCacheProbe::echo(m, true, pending));
        QVERIFY(pending.isEmpty());
        QVERIFY(!MessageCacheProbe::echo(m, true,
                                         pending)); // a second message with that nonce is shown
        // Even with an empty string in the set, a message with an empty nonce must not count as an
        // echo; otherwise an own message without a nonce could vanish.
        pending.insert(QString());
        QVERIFY(!MessageCacheProbe::echo(QJsonObject{{"clientNonce", ""}}, true, pending));
    }

    void outgoingMedia_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        // The kinds travel through the data table as int, a type Qt Test already knows, and are
        // cast back before the call.
        const auto image = int(MessageCacheProbe::Kind::Image);
        const auto voice = int(MessageCacheProbe::Kind::Voice);
        const auto video = int(MessageCacheProbe::Kind::Video);
        // For images the content wins over the name: PNG bytes in photo.jpg give image/png. Plain
        // words in fake.jpg are still accepted and sent as image/jpeg.
        QTest::newRow("png photo") << image << pngBytes() << "photo.jpg"
                                   << "image/png";
        QTest::newRow("text named .jpg") << image << QByteArray("just some words\n") << "fake.jpg"
                                         << "image/jpeg";
        // Voice is labelled audio/mp4 whatever its bytes or suffix say. The video rows below
        // likewise end as video/mp4, both for unrecognised bytes and for a PNG.
        QTest::newRow("voice of any bytes") << voice << pngBytes() << "clip.webm"
                                            << "audio/mp4";
        QTest::newRow("unrecognised video") << video << QByteArray(64, '\x01') << "clip.webm"
                                            << "video/mp4";
        QTest::newRow("png sent as video") << video << pngBytes() << "clip.mp4"
                                           << "video/mp4";
    }
    void outgoingMedia()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, mime);
        const QString path = files.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        for (const QUrl &url :
             {QUrl::fromLocalFile(path), QUrl(path)}) { // a bare path is read by its text
            QByteArray read;
            QString type, error;
            QVERIFY(MessageCacheProbe::readMedia(url, MessageCacheProbe::Kind(kind), &read, &type,
                                                 &error));
            QCOMPARE(read, bytes);
            QCOMPARE(type, mime);
        }
    }

    void outgoingMediaRefusals()
    {
        QByteArray bytes;
        QString mime, error;
        // The same missing file is tried as each kind, because the error text names what the user
        // was trying to send.
        const QUrl missing = QUrl::fromLocalFile(files.filePath("missing"));
        QVERIFY(!MessageCacheProbe::readMedia(missing, MessageCacheProbe::Kind::Image, &bytes,
                                              &mime, &error));
        QCOMPARE(error, QStringLiteral("Couldn't read that file."));
        QVERIFY(!MessageCacheProbe::readMedia(missing, MessageCacheProbe::Kind::Voice, &bytes,
                                              &mime, &error));
        QCOMPARE(error, QStringLiteral("Couldn't read that recording."));
        QVERIFY(!MessageCacheProbe::readMedia(missing, MessageCacheProbe::Kind::Video, &bytes,
                                              &mime, &error));
        QCOMPARE(error, QStringLiteral("Couldn't read that video."));

        // The limit is 40 MiB inclusive, checked before the file is read.
        const qint64 limit = 40LL * 1024 * 1024;
        const QString path = files.filePath("big.mp4");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing 40 MiB of data from memory; the added bytes
        // read as zeros.
        QVERIFY(f.resize(limit));
        f.close();
        error.clear();
        QVERIFY(MessageCacheProbe::readMedia(
                QUrl::fromLocalFile(path), MessageCacheProbe::Kind::Video, &bytes, &mime, &error));
        QCOMPARE(bytes.size(), limit);
        // Cleared so that the check after the refusal proves nothing was stored, rather than
        // finding the bytes of the accepted read.
        bytes.clear();
        // One byte over, 41943041 bytes, is the smallest size that must be refused.
        QVERIFY(QFile::resize(path, limit + 1));
        QVERIFY(!MessageCacheProbe::readMedia(
                QUrl::fromLocalFile(path), MessageCacheProbe::Kind::Video, &bytes, &mime, &error));
        QCOMPARE(error, QStringLiteral("That video is too large to send (max 40MB)."));
        QVERIFY(bytes.isEmpty());
        // A far larger video is refused without being read into memory.
        QVERIFY(QFile::resize(path, 1LL << 30));
        // ru_maxrss is the peak memory of the process, which never falls, so the difference shows
        // whether the call raised it. Linux counts it in KiB, making the bound 256 MiB: well below
        // the 1 GiB file, yet roomy enough for unrelated allocations.
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        QVERIFY(!MessageCacheProbe::readMedia(
                QUrl::fromLocalFile(path), MessageCacheProbe::Kind::Video, &bytes, &mime, &error));
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        QVERIFY2(after.ru_maxrss - before.ru_maxrss < 256 * 1024, "the refused video was read");
        // Shrinks the file again, because the photo check at the end does read it whole. At one
        // byte over the video limit it still shows that the limit does not apply to images.
        QVERIFY(QFile::resize(path, limit + 1));
        // A device without a size is read no further than the limit.
        QVERIFY(!MessageCacheProbe::readMedia(QUrl::fromLocalFile("/dev/zero"),
                                              MessageCacheProbe::Kind::Video, &bytes, &mime,
                                              &error));
        QCOMPARE(error, QStringLiteral("That video is too large to send (max 40MB)."));
        // Photos have no limit.
        QVERIFY(MessageCacheProbe::readMedia(
                QUrl::fromLocalFile(path), MessageCacheProbe::Kind::Image, &bytes, &mime, &error));
        QFile::remove(path);
    }

    void saveImageWritesJpeg()
    {
        AuthClient client;
        QImage image(16, 8, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString path = files.filePath("shot.png"); // the suffix does not choose the format
        QVERIFY(client.saveImageToFile(image, path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // These three bytes open a JPEG file, whereas a PNG would start with 0x89, so they prove
        // the format despite the .png name.
        QVERIFY(f.read(3) == QByteArray("\xFF\xD8\xFF"));
        // Missing parent folders are not created; the save reports failure instead.
        QVERIFY(!client.saveImageToFile(image, files.filePath("no/such/folder/shot.jpg")));
    }

    void sendersCheckKeysFirst()
    {
        AuthClient client;
        MessageCacheProbe probe(client);
        QSignalSpy errors(&client, &AuthClient::chatError);
        // The file does not exist, so a sender that read it before checking the keys would report
        // a file error instead of the expected key error.
        const QUrl file = QUrl::fromLocalFile(files.filePath("missing"));
        // Calls the four senders with one recipient. Each returns a string that is empty when
        // nothing was sent, and each must raise exactly one error.
        const auto sendAll = [&](const QString &to) {
            QStringList nonces{client.sendChatMessage(to, "hi"), client.sendImageMessage(to, file),
                               client.sendVoiceMessage(to, file, 10),
                               client.sendVideoMessage(to, file, 10)};
            return nonces;
        };
        QList<QUrl> sounds;
        // Records any sound the client asks for. The list is checked at the very end, so it covers
        // every failed send in this test.
        client.soundObserver = [&](const QUrl &u) { sounds << u; };

        // No usable own key: the key text, also for a name that is no friend.
        probe.addFriend("bob", 2, KavloCrypto::generateKeyPair().publicKey);
        for (const QString &to : {QStringLiteral("bob"), QStringLiteral("nobody")}) {
            errors.clear();
            QCOMPARE(sendAll(to), QStringList(4, QString()));
            QCOMPARE(errors.size(), 4);
            for (const auto &e : errors)
                QCOMPARE(e.at(0).toString(), QStringLiteral("Your encryption keys aren't ready -- "
                                                            "try logging out and back in."));
        }

        // With a key: a name without a usable public key gets the friend-key text.
        probe.setIdentity(1, KavloCrypto::generateKeyPair().privateKey);
        // Five bytes are no usable public key. Such a friend must be treated like a name that is
        // not in the list at all.
        probe.addFriend("nokey", 3, QByteArray("short"));
        for (const QString &to : {QStringLiteral("nobody"), QStringLiteral("nokey")}) {
            errors.clear();
            QCOMPARE(sendAll(to), QStringList(4, QString()));
            QCOMPARE(errors.size(), 4);
            for (const auto &e : errors)
                QCOMPARE(e.at(0).toString(),
                         QStringLiteral("Don't have %1's key yet -- they may need to log in "
                                        "at least once first.")
                                 .arg(to));
        }
        // A file that cannot be read: its own text, nothing sent.
        errors.clear();
        // Both keys are now usable for bob, so the send gets past the key checks and fails on the
        // file itself.
        QVERIFY(client.sendImageMessage("bob", file).isEmpty());
        QCOMPARE(errors.value(0).value(0).toString(), QStringLiteral("Couldn't read that file."));
        QVERIFY(sounds.isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Comes first, before anything asks for a standard folder, because the tests write into the
    // cache location and one of them deletes its media folder recursively.
    KavloClient::isolateUserFolders();
    QGuiApplication app(argc, argv);
    TestMessageEntries test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messageentries.moc"
