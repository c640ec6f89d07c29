/*
 * Checks key agreement, password key derivation, authenticated sealing and base64, first against
 * fixed vectors and then on random or generated data. A slot ending in `_data` fills a table, and
 * the slot of the same name runs once per row. The tests share no members: each makes or fetches
 * its own input, so they do not depend on order. Success and refusal are read from the `ok` flag,
 * often preset to the opposite of the expected value so that a call that leaves it untouched fails
 * the test.
 */
#include "crypto.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace KavloCrypto;

namespace {

// fromHex skips characters that are not hex digits, so a mistyped vector gives shorter or shifted
// bytes and no error here.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// Makes repeatable test data. The `i >> 8` term shifts each run of 256 bytes, so neighbouring runs
// differ: byte 0 is 0, byte 1 is 131, and byte 256 is 1 where the product alone would give 0
// again.
QByteArray pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131 + (i >> 8)) & 0xff);
    return data;
}

// Takes the array by value, so the caller's data stays intact and can be reused for the next
// index. XOR with 1 changes the byte whatever its value; `index` must lie inside the array.
QByteArray flipped(QByteArray data, qsizetype index)
{
    data[index] = char(data.at(index) ^ 0x01);
    return data;
}

} // namespace

class TestCrypto : public QObject
{
    Q_OBJECT

private slots:
    void randomBytesLengths();
    void keyPairs();
    void x25519Vectors();
    void sharedSecretRefusesBadKeys_data();
    void sharedSecretRefusesBadKeys();
    void sharedSecretRefusesLowOrderPoint();
    void pbkdf2Vectors_data();
    void pbkdf2Vectors();
    void pbkdf2RefusesNoRounds();
    void gcmVectors_data();
    void gcmVectors();
    void roundTrip_data();
    void roundTrip();
    void sealingIsRandomised();
    void openRefusesShortInput();
    void tamperEveryComponent();
    void badKeyAndNonceLengths();
    void flagFollowsEveryCall();
    void base64MatchesQt_data();
    void base64MatchesQt();
    void base64RoundTripsEveryLength();
};

void TestCrypto::randomBytesLengths()
{
    for (int count : {0, 1, 12, 16, 32, 4096})
        QCOMPARE(randomBytes(count).size(), count);
    // A negative count gives an empty array, the same result as a count of zero.
    QVERIFY(randomBytes(-1).isEmpty());
    // Two honest 32-byte draws are equal with a chance of 1 in 2^256, so a failure here means the
    // source repeats itself.
    QVERIFY(randomBytes(32) != randomBytes(32));
}

void TestCrypto::keyPairs()
{
    bool ok = false;
    const KeyPair a = generateKeyPair(&ok);
    QVERIFY(ok);
    QCOMPARE(a.publicKey.size(), 32);
    QCOMPARE(a.privateKey.size(), 32);
    const KeyPair b = generateKeyPair();
    QVERIFY(a.privateKey != b.privateKey);
    QVERIFY(a.publicKey != b.publicKey);

    bool okAB = false, okBA = false, okSelf = false;
    // Each side combines its own private key with the other's public key; both must reach the same
    // 32 bytes, or neither could open what the other sealed.
    const QByteArray ab = deriveSharedSecret(a.privateKey, b.publicKey, &okAB);
    const QByteArray ba = deriveSharedSecret(b.privateKey, a.publicKey, &okBA);
    QVERIFY(okAB && okBA);
    QCOMPARE(ab.size(), 32);
    QCOMPARE(ab, ba);

    // A user's own pair gives a usable secret too (group keys wrapped for oneself).
    const QByteArray self = deriveSharedSecret(a.privateKey, a.publicKey, &okSelf);
    QVERIFY(okSelf);
    QCOMPARE(self.size(), 32);
    QVERIFY(self != ab);
}

void TestCrypto::x25519Vectors()
{
    // RFC 7748, section 6.1: Alice and Bob.
    const QByteArray alicePriv =
            hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray alicePub =
            hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const QByteArray bobPriv =
            hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const QByteArray bobPub =
            hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const QByteArray k = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // The function returns the SHA-256 of the X25519 result and not the raw result, so the
    // published value `k` is hashed before comparing.
    const QByteArray expected = QCryptographicHash::hash(k, QCryptographicHash::Sha256);

    bool ok = false;
    QCOMPARE(deriveSharedSecret(alicePriv, bobPub, &ok), expected);
    QVERIFY(ok);
    QCOMPARE(deriveSharedSecret(bobPriv, alicePub, &ok), expected);
    QVERIFY(ok);

    // RFC 7748, section 5.2: first scalar/u-coordinate pair.
    const QByteArray scalar =
            hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    // The u-coordinate takes the place of the public key. The scalar is given unclamped, so the
    // vector matches only if clamping happens on the way: its first byte 0xa5 counts as 0xa0 and
    // its last byte 0xc4 as 0x44.
    const QByteArray u = hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    const QByteArray out = hex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    QCOMPARE(deriveSharedSecret(scalar, u, &ok),
             QCryptographicHash::hash(out, QCryptographicHash::Sha256));
    QVERIFY(ok);
}

void TestCrypto::sharedSecretRefusesBadKeys_data()
{
    QTest::addColumn<int>("privateSize");
    QTest::addColumn<int>("publicSize");
    QTest::newRow("empty private") << 0 << 32;
    QTest::newRow("31-byte private") << 31 << 32;
    QTest::newRow("33-byte private") << 33 << 32;
    QTest::newRow("empty public") << 32 << 0;
    QTest::newRow("31-byte public") << 32 << 31;
    QTest::newRow("33-byte public") << 32 << 33;
    QTest::newRow("both empty") << 0 << 0;
}

void TestCrypto::sharedSecretRefusesBadKeys()
{
    QFETCH(int, privateSize);
    QFETCH(int, publicSize);
    const KeyPair pair = generateKeyPair();
    const KeyPair other = generateKeyPair();
    // Doubling the 32-byte key gives 64 bytes to cut from, so 33 is reachable. The 33-byte key
    // begins with a whole valid key, which shows that surplus bytes are refused and not cut off.
    QByteArray priv = (pair.privateKey + pair.privateKey).left(privateSize);
    QByteArray pub = (other.publicKey + other.publicKey).left(publicSize);
    bool ok = true;
    QVERIFY(deriveSharedSecret(priv, pub, &ok).isEmpty());
    QVERIFY(!ok);
}

void TestCrypto::sharedSecretRefusesLowOrderPoint()
{
    // An all-zero public key forces an all-zero agreement, which must not
    // become a "secret" everyone can compute.
    const KeyPair pair = generateKeyPair();
    bool ok = true;
    // The private key is a fresh valid one and the public key has the right length, so only the
    // point itself can cause the refusal.
    QVERIFY(deriveSharedSecret(pair.privateKey, QByteArray(32, '\0'), &ok).isEmpty());
    QVERIFY(!ok);
}

void TestCrypto::pbkdf2Vectors_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    // A PBKDF2-HMAC-SHA256 block is 32 bytes long and does not depend on the total length asked
    // for, so the first half of a 64-byte vector is the full expected key.
    QTest::addColumn<QByteArray>("expected");
    // RFC 7914, section 11 (first 32 bytes of the 64-byte outputs).
    QTest::newRow("passwd/salt/1")
            << QByteArray("passwd") << QByteArray("salt") << 1
            << hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    QTest::newRow("Password/NaCl/80000")
            << QByteArray("Password") << QByteArray("NaCl") << 80000
            << hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
    QTest::newRow("password/salt/4096")
            << QByteArray("password") << QByteArray("salt") << 4096
            << hex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    // Empty inputs are derived like any other, and zero bytes are part of the input.
    QTest::newRow("empty/empty/1")
            << QByteArray() << QByteArray() << 1
            << hex("f7ce0b653d2d72a4108cf5abe912ffdd777616dbbb27a70e8204f3ae2d0f6fad");
    // The explicit lengths 9 and 5 are needed: without them the arrays would end at the zero byte,
    // leaving "pass" and "sa".
    QTest::newRow("embedded zero bytes")
            << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096
            << hex("89b69d0516f829893c696226650a86878c029ac13ee276509d5ae58b6466a724");
}

void TestCrypto::pbkdf2Vectors()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);
    bool ok = false;
    QCOMPARE(deriveWrappingKey(password, salt, iterations, &ok), expected);
    QVERIFY(ok);
    // The second, identical call must give the same key. The flag is reset first, since the true
    // left by the first call would hide a call that does not set it.
    ok = false;
    QCOMPARE(deriveWrappingKey(password, salt, iterations, &ok), expected);
    QVERIFY(ok);
}

void TestCrypto::pbkdf2RefusesNoRounds()
{
    // An iteration count taken from a reply may be anything; no rounds is no key.
    for (int iterations : {0, -1, -200000}) {
        // Set inside the loop so that each count starts from true and must itself turn the flag to
        // false.
        bool ok = true;
        QVERIFY(deriveWrappingKey("password", "salt", iterations, &ok).isEmpty());
        QVERIFY2(!ok, qPrintable(QString::number(iterations)));
    }
}

void TestCrypto::gcmVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("plaintext");
    // `sealed` is the ciphertext followed directly by the 16-byte tag. Case 13 has no plaintext
    // and is the tag alone; case 15 is 64 + 16 = 80 bytes.
    QTest::addColumn<QByteArray>("sealed");
    // NIST GCM test cases 13, 14 and 15 (AES-256, 96-bit IV, no additional data).
    QTest::newRow("case 13") << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray()
                             << hex("530f8afbc74536b9a963b4f1c4cb738b");
    QTest::newRow("case 14") << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray(16, '\0')
                             << hex("cea7403d4d606b6e074ec5d3baf39d18"
                                    "d0d1c8a799996bf0265b98b5d48ab919");
    QTest::newRow("case 15")
            << hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308")
            << hex("cafebabefacedbaddecaf888")
            << hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                   "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255")
            << hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                   "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
                   "b094dac5d93471bdec1a502270e3cc6c");
}

// Only `open` can be held against these vectors, because `seal` takes no nonce from its caller.
// roundTrip then ties `seal` to `open`, so the two tests together cover both directions.
void TestCrypto::gcmVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, sealed);
    bool ok = false;
    QCOMPARE(open(sealed, nonce, key, &ok), plaintext);
    QVERIFY(ok);
}

void TestCrypto::roundTrip_data()
{
    QTest::addColumn<qsizetype>("size");
    // 15, 16 and 17 lie around the 16-byte AES block, and the last size, 3145733, ends 5 bytes
    // into a block.
    for (qsizetype size : {0, 1, 15, 16, 17, 1000, 3 * 1024 * 1024 + 5})
        QTest::addRow("%lld bytes", qlonglong(size)) << size;
    QTest::newRow("largest video (40 MiB)") << qsizetype(41943040);
}

void TestCrypto::roundTrip()
{
    QFETCH(qsizetype, size);
    const QByteArray key = randomBytes(32);
    const QByteArray plaintext = pattern(size);
    const Sealed s = seal(plaintext, key);
    QCOMPARE(s.nonce.size(), 12);
    // GCM adds no padding, so the only growth is the 16-byte tag: 17 bytes become 33 and 0 bytes
    // become 16.
    QCOMPARE(s.ciphertext.size(), size + 16);
    // Below 16 bytes the two `left(16)` pieces have different lengths, since the tag fills up the
    // ciphertext side, and the comparison would hold without proving anything.
    if (size >= 16)
        QVERIFY(s.ciphertext.left(16) != plaintext.left(16));
    bool ok = false;
    const QByteArray opened = open(s.ciphertext, s.nonce, key, &ok);
    QVERIFY(ok);
    QCOMPARE(opened.size(), size);
    QVERIFY(opened == plaintext);
}

void TestCrypto::sealingIsRandomised()
{
    const QByteArray key = randomBytes(32);
    const QByteArray plaintext("the same words twice");
    const Sealed a = seal(plaintext, key);
    const Sealed b = seal(plaintext, key);
    // The nonce must be new for each call even with the same key and text. Reusing one under the
    // same GCM key would give equal ciphertexts for equal texts and expose the XOR of different
    // ones.
    QVERIFY(a.nonce != b.nonce);
    QVERIFY(a.ciphertext != b.ciphertext);
}

void TestCrypto::openRefusesShortInput()
{
    const QByteArray key = randomBytes(32);
    const Sealed s = seal(QByteArray("x"), key);
    // The sealed form is 1 + 16 = 17 bytes, so lengths 0 to 15 are too short to hold even a tag.
    for (int length = 0; length < 16; ++length) {
        bool ok = true;
        QVERIFY(open(s.ciphertext.left(length), s.nonce, key, &ok).isEmpty());
        QVERIFY2(!ok, qPrintable(QString::number(length)));
    }
    // Tag only: the sealed form of an empty plaintext opens to empty with success.
    const Sealed empty = seal(QByteArray(), key);
    QCOMPARE(empty.ciphertext.size(), 16);
    bool ok = false;
    // The result is empty here just as it is after a refusal, so callers can tell the two apart
    // only by the flag.
    QVERIFY(open(empty.ciphertext, empty.nonce, key, &ok).isEmpty());
    QVERIFY(ok);
}

void TestCrypto::tamperEveryComponent()
{
    const QByteArray key = randomBytes(32);
    // 37 bytes are two full AES blocks and 5 more, so the loops below also reach a partial block.
    // They try 53 sealed bytes, 12 nonce bytes and 32 key bytes, one flipped bit at a time.
    const QByteArray plaintext = pattern(37);
    const Sealed s = seal(plaintext, key);

    // Every byte of the ciphertext body and of the tag.
    for (qsizetype i = 0; i < s.ciphertext.size(); ++i) {
        bool ok = true;
        QVERIFY(open(flipped(s.ciphertext, i), s.nonce, key, &ok).isEmpty());
        QVERIFY2(!ok, qPrintable(QStringLiteral("ciphertext byte %1").arg(i)));
    }
    for (qsizetype i = 0; i < s.nonce.size(); ++i) {
        bool ok = true;
        QVERIFY(open(s.ciphertext, flipped(s.nonce, i), key, &ok).isEmpty());
        QVERIFY2(!ok, qPrintable(QStringLiteral("nonce byte %1").arg(i)));
    }
    for (qsizetype i = 0; i < key.size(); ++i) {
        bool ok = true;
        QVERIFY(open(s.ciphertext, s.nonce, flipped(key, i), &ok).isEmpty());
        QVERIFY2(!ok, qPrintable(QStringLiteral("key byte %1").arg(i)));
    }
    // Truncating or extending the payload breaks it as well.
    bool ok = true;
    // The 53 bytes become 52 here and 54 in the next call; in both cases the last 16 bytes are no
    // longer the tag.
    QVERIFY(open(s.ciphertext.chopped(1), s.nonce, key, &ok).isEmpty());
    QVERIFY(!ok);
    ok = true;
    QVERIFY(open(s.ciphertext + '\0', s.nonce, key, &ok).isEmpty());
    QVERIFY(!ok);

    // The untouched payload still opens.
    QCOMPARE(open(s.ciphertext, s.nonce, key, &ok), plaintext);
    // The flag was false after the extended payload, so this true comes from the last call. It
    // also shows that the refusals above were due to the changes and not to a bad original.
    QVERIFY(ok);
}

void TestCrypto::badKeyAndNonceLengths()
{
    const QByteArray key = randomBytes(32);
    const QByteArray plaintext("hello");
    const Sealed good = seal(plaintext, key);

    // 16 and 24 bytes are valid key sizes for AES itself, but only 32 is accepted here; a shorter
    // key must not quietly select a weaker cipher.
    for (int size : {0, 1, 16, 24, 31, 33, 64}) {
        const QByteArray badKey = randomBytes(64).left(size);
        const Sealed s = seal(plaintext, badKey);
        // `seal` has no flag, so a refusal shows as both fields empty. Success cannot look like
        // that, as even an empty text gives a 16-byte tag.
        QVERIFY2(s.ciphertext.isEmpty() && s.nonce.isEmpty(), qPrintable(QString::number(size)));
        bool ok = true;
        // A key that starts with the right 32 bytes but runs longer is still refused.
        const QByteArray openKey = size > 32 ? key + badKey.mid(32) : badKey;
        // For size 33 the key is the right 32 bytes plus one random byte, for 64 it is the right
        // 32 plus 32 random ones.
        QVERIFY(open(good.ciphertext, good.nonce, openKey, &ok).isEmpty());
        QVERIFY2(!ok, qPrintable(QString::number(size)));
    }
    for (int size : {0, 1, 8, 11, 13, 16}) {
        // Sizes 13 and 16 begin with the whole correct nonce, so cutting the surplus off would
        // open the payload. GCM as such allows other nonce lengths; the 12-byte rule is the one
        // kept here.
        const QByteArray nonce = (good.nonce + good.nonce).left(size);
        bool ok = true;
        QVERIFY(open(good.ciphertext, nonce, key, &ok).isEmpty());
        QVERIFY2(!ok, qPrintable(QString::number(size)));
    }
}

void TestCrypto::flagFollowsEveryCall()
{
    const QByteArray key = randomBytes(32);
    const Sealed s = seal(QByteArray("data"), key);
    const KeyPair pair = generateKeyPair(nullptr);

    // One variable goes through three calls expecting false, true, false. Each expected value
    // differs from the one before, so a flag written only on success or only on failure is caught.
    bool ok = true;
    open(QByteArray(), s.nonce, key, &ok);
    QVERIFY(!ok);
    open(s.ciphertext, s.nonce, key, &ok);
    QVERIFY(ok);
    open(flipped(s.ciphertext, 0), s.nonce, key, &ok);
    QVERIFY(!ok);

    ok = true;
    deriveSharedSecret(QByteArray(), pair.publicKey, &ok);
    QVERIFY(!ok);
    deriveSharedSecret(pair.privateKey, pair.publicKey, &ok);
    QVERIFY(ok);

    ok = false;
    deriveWrappingKey("pw", "salt", 1, &ok);
    QVERIFY(ok);
    ok = false;
    generateKeyPair(&ok);
    QVERIFY(ok);

    // A null flag is allowed everywhere.
    QCOMPARE(open(s.ciphertext, s.nonce, key, nullptr), QByteArray("data"));
    QVERIFY(open(QByteArray(), s.nonce, key, nullptr).isEmpty());
    QCOMPARE(deriveSharedSecret(pair.privateKey, pair.publicKey, nullptr).size(), 32);
    QVERIFY(deriveSharedSecret(QByteArray(), pair.publicKey, nullptr).isEmpty());
    QCOMPARE(deriveWrappingKey("pw", "salt", 1, nullptr).size(), 32);
}

void TestCrypto::base64MatchesQt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one pad") << QByteArray("YWI=");
    QTest::newRow("two pads") << QByteArray("YQ==");
    QTest::newRow("no pad") << QByteArray("YWJj");
    QTest::newRow("missing padding") << QByteArray("YQ");
    QTest::newRow("pad in the middle") << QByteArray("YQ==YWJj");
    QTest::newRow("lone pad before the end") << QByteArray("YWJjYW=j");
    QTest::newRow("pad then digit") << QByteArray("YWJjYW=B");
    QTest::newRow("line break") << QByteArray("YWJj\nYWJj");
    QTest::newRow("leading spaces") << QByteArray("    YWJj");
    QTest::newRow("trailing newlines") << QByteArray("YWJj\n\n\n\n");
    QTest::newRow("url-safe alphabet") << QByteArray("-_-_");
    // The hex escape ends at `j` because that is no hex digit; a letter from a to f there would be
    // read as part of it.
    QTest::newRow("stray byte") << QByteArray("YW\xffj");
    QTest::newRow("NUL inside") << QByteArray("YW\0j", 4);
    // Past one piece of the block decoder, with a bad character in a late one.
    QByteArray several = QByteArray(3 * 1024 * 1024, 'x').toBase64();
    QTest::newRow("several pieces") << several;
    // The row above keeps its own value: changing `several` detaches it from the shared data. The
    // text has 4194304 characters, so the bad one is at index 4194204.
    several[several.size() - 100] = '*';
    QTest::newRow("bad character in a late piece") << several;
}

// The expected value comes from Qt at run time, so the rows hold input only. Malformed text must
// decode to the same bytes as in Qt, not just well-formed text.
void TestCrypto::base64MatchesQt()
{
    QFETCH(QByteArray, text);
    QCOMPARE(fromBase64(text), QByteArray::fromBase64(text));
}

void TestCrypto::base64RoundTripsEveryLength()
{
    // 786432 bytes, a multiple of 3, so a run of this length encodes to 1048576 characters without
    // padding. The lengths one below and one above it end in one and two pad characters.
    constexpr qsizetype kPiece = 3 * 256 * 1024;
    const QByteArray source = randomBytes(int(2 * kPiece + 7));
    for (qsizetype length :
         {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(4), qsizetype(5),
          qsizetype(256), kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 7}) {
        const QByteArray bytes = source.left(length);
        const QByteArray text = toBase64(bytes);
        QCOMPARE(text, bytes.toBase64());
        QCOMPARE(fromBase64(text), bytes);
    }
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
