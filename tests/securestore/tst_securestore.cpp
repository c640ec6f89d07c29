/*
 * Tests the secure store with and without a Secret Service: stored bytes must come back unchanged,
 * and a base64 value left in the plain settings file must stay readable and removable. One program
 * serves both runs, told apart by an environment variable, and tests skip themselves in the run
 * that does not suit them. main() redirects the settings folder before QSettings is used,
 * initTestCase() then probes for the service, and each test works on a fresh random key that
 * cleanup() removes. The helpers look into the settings and the service directly, so the store is
 * not its own only witness.
 */
#include "securestore.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#undef signals
#include <libsecret/secret.h>
// The GLib headers behind libsecret use this word as a plain member name, which Qt's macro would
// break, so it is undefined around the include and put back here for the Qt code below.
#define signals Q_SIGNALS

namespace {

const char kModeVariable[] = "KAVLO_SECURESTORE_TEST_MODE";

bool noBusMode() { return qgetenv(kModeVariable) == "nobus"; }

QString settingsKey(const QString &key) { return QStringLiteral("securestore/") + key; }

// What an earlier version left in the plain settings file.
void writeFallback(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(settingsKey(key), value);
    settings.sync();
}

bool fallbackPresent(const QString &key)
{
    QSettings settings;
    return settings.contains(settingsKey(key));
}

// Items of the program's schema with the given account, looked up without the
// store's own code so that the schema name, attribute and label are checked.
struct ServiceItem
{
    QString label;
    QByteArray secret;
};

// The hash table only borrows its strings, as it has no destroy functions, so account must live
// until the search is over. The returned list holds a reference to each item, which
// g_list_free_full drops. A search that fails gives an empty list.
QList<ServiceItem> serviceItems(const QString &key)
{
    QList<ServiceItem> result;
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray account = key.toUtf8();
    // No schema object is passed to the search, so the schema name has to be matched as an
    // attribute of its own.
    g_hash_table_insert(attributes, gpointer("xdg:schema"), gpointer("com.kavlo.app.SecureStore"));
    g_hash_table_insert(attributes, gpointer("account"), gpointer(account.constData()));
    GError *error = nullptr;
    GList *items =
            secret_service_search_sync(nullptr, nullptr, attributes,
                                       SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK
                                                         | SECRET_SEARCH_LOAD_SECRETS),
                                       nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        g_error_free(error);
    for (GList *l = items; l; l = l->next) {
        auto *item = SECRET_ITEM(l->data);
        ServiceItem entry;
        gchar *label = secret_item_get_label(item);
        entry.label = QString::fromUtf8(label);
        g_free(label);
        if (SecretValue *value = secret_item_get_secret(item)) {
            entry.secret = QByteArray(secret_value_get_text(value));
            secret_value_unref(value);
        }
        result.append(entry);
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

} // namespace

// Skips the calling test function in the run that does not fit it.
#define REQUIRE_SERVICE() \
    do { \
        if (noBusMode()) \
            QSKIP("needs a Secret Service (runs in tst_securestore)"); \
        if (!m_serviceUp) \
            QSKIP("no Secret Service on this session bus (tests/run-isolated provides one)"); \
    } while (false)

// QSKIP returns from the function it stands in, so these checks are macros and not helper
// functions. The do/while wrapper makes each a single statement, which the unbraced if in front of
// REQUIRE_SERVICE() further down relies on.
#define REQUIRE_NO_SERVICE() \
    do { \
        if (!noBusMode()) \
            QSKIP("runs without a session bus (tst_securestore_nobus)"); \
    } while (false)

class TestSecureStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // With a Secret Service.
    void storeAndRetrieve_data();
    void storeAndRetrieve();
    void storeFilesOneLabelledItem();
    void storeReplacesEarlierValueAndFallback();
    void serviceValueWinsOverFallback();
    void fallbackOnlyValue_data();
    void fallbackOnlyValue();
    void removeClearsBothPlaces();

    // Without one.
    void noServiceStoreLeavesNothing();
    void noServiceFallbackStillReadAndRemoved();

    // Either way.
    void keyHeldNowhere();

private:
    QString m_key;
    bool m_serviceUp = false;
};

void TestSecureStore::initTestCase()
{
    // A QSettings made without arguments finds its file by these two names, so they must be set
    // before the first one is created.
    QCoreApplication::setOrganizationName(QStringLiteral("Kavlo"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavlo"));
    // The settings file must be this test's own (main points XDG_CONFIG_HOME
    // into a temporary folder).
    QVERIFY2(QSettings().fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")),
             qPrintable(QSettings().fileName()));

    if (noBusMode())
        return;
    // Probe: a reachable, unlocked Secret Service takes a value.
    const QString probe =
            QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_serviceUp = SecureStore::store(probe, "x");
    SecureStore::remove(probe);
    // Without the variable, a missing service only makes the service tests skip. With it the run
    // fails, so a broken setup cannot pass as a row of skips.
    if (!m_serviceUp && qEnvironmentVariableIsSet("KAVLO_TEST_EXPECT_SECRET_SERVICE"))
        QFAIL("no Secret Service answered, although this run should have one");
}

void TestSecureStore::init()
{
    m_key = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Runs after each data row too, also when the row failed or was skipped, so no test key stays
// behind in the keyring or the settings.
void TestSecureStore::cleanup() { SecureStore::remove(m_key); }

void TestSecureStore::storeAndRetrieve_data()
{
    QTest::addColumn<QByteArray>("data");
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    QTest::newRow("token text") << QByteArray("c2Vzc2lvbi10b2tlbi0xMjM0NTY3ODkw");
    // Zero bytes would cut the value short if it were handled as a C string; here the first byte
    // is zero, so nothing would be left.
    QTest::newRow("private key with zero bytes") << QByteArray::fromHex(
            "00112233445566778899aabbccddeeff00000000000000000000000000000001");
    QTest::newRow("every byte value") << allBytes;
    QTest::newRow("empty") << QByteArray();
}

void TestSecureStore::storeAndRetrieve()
{
    REQUIRE_SERVICE();
    QFETCH(QByteArray, data);
    bool secure = false;
    QVERIFY(SecureStore::store(m_key, data, &secure));
    QVERIFY(secure);

    bool found = false;
    const QByteArray back = SecureStore::retrieve(m_key, &found);
    // The flag tells an empty value from a missing one: the empty row has to come back with found
    // true, while keyHeldNowhere() gets the same empty bytes with found false.
    QVERIFY(found);
    QCOMPARE(back, data);
    // Null flags are accepted.
    QVERIFY(SecureStore::store(m_key, data, nullptr));
    QCOMPARE(SecureStore::retrieve(m_key, nullptr), data);
    QVERIFY(!fallbackPresent(m_key));
}

void TestSecureStore::storeFilesOneLabelledItem()
{
    REQUIRE_SERVICE();
    // The length is given because of the zero byte: 2 control bytes, 6 letters, the zero and 4
    // letters make 13, where a plain C string would end after 8.
    const QByteArray data("\x01\x02secret\x00tail", 13);
    QVERIFY(SecureStore::store(m_key, data));
    // The second store of the same key has to replace the first item, not add another beside it.
    QVERIFY(SecureStore::store(m_key, data));
    const QList<ServiceItem> items = serviceItems(m_key);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().label, QStringLiteral("Kavlo remembered session"));
    QCOMPARE(items.first().secret, data.toBase64());
}

void TestSecureStore::storeReplacesEarlierValueAndFallback()
{
    REQUIRE_SERVICE();
    writeFallback(m_key, QByteArray("b2xkIGNsZWFyIHZhbHVl"));
    QVERIFY(SecureStore::store(m_key, "first"));
    QVERIFY(!fallbackPresent(m_key));
    QVERIFY(SecureStore::store(m_key, "second"));
    bool found = false;
    QCOMPARE(SecureStore::retrieve(m_key, &found), QByteArray("second"));
    QVERIFY(found);
}

void TestSecureStore::serviceValueWinsOverFallback()
{
    REQUIRE_SERVICE();
    QVERIFY(SecureStore::store(m_key, "from the keyring"));
    // The two places hold different values, so the comparison shows which one was read.
    writeFallback(m_key, QByteArray("from the file").toBase64());
    bool found = false;
    QCOMPARE(SecureStore::retrieve(m_key, &found), QByteArray("from the keyring"));
    QVERIFY(found);
}

void TestSecureStore::fallbackOnlyValue_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray key = QByteArray::fromHex("00ff10203040506070");
    QTest::newRow("byte array") << QVariant(key.toBase64()) << key;
    QTest::newRow("text") << QVariant(QString::fromLatin1(key.toBase64())) << key;
    // Characters outside the alphabet are skipped.
    QTest::newRow("lenient") << QVariant(QByteArray("aGVs*bG8=\n")) << QByteArray("hello");
    QTest::newRow("empty") << QVariant(QByteArray()) << QByteArray();
}

void TestSecureStore::fallbackOnlyValue()
{
    // The test fits both runs. REQUIRE_SERVICE() would skip it in the run without a bus, so it is
    // called only in the other one.
    if (!noBusMode())
        REQUIRE_SERVICE();
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, expected);
    writeFallback(m_key, stored);
    bool found = false;
    QCOMPARE(SecureStore::retrieve(m_key, &found), expected);
    QVERIFY(found);
    // Reading leaves it in place; only remove (or a store) clears it.
    QVERIFY(fallbackPresent(m_key));
}

void TestSecureStore::removeClearsBothPlaces()
{
    REQUIRE_SERVICE();
    QVERIFY(SecureStore::store(m_key, "value"));
    writeFallback(m_key, QByteArray("dmFsdWU="));
    SecureStore::remove(m_key);
    QVERIFY(serviceItems(m_key).isEmpty());
    QVERIFY(!fallbackPresent(m_key));
    // Starts as true so that the check below fails unless retrieve() really writes false.
    bool found = true;
    QVERIFY(SecureStore::retrieve(m_key, &found).isEmpty());
    QVERIFY(!found);
    // Again, with nothing left: nothing happens.
    SecureStore::remove(m_key);
    QVERIFY(!fallbackPresent(m_key));
}

void TestSecureStore::noServiceStoreLeavesNothing()
{
    REQUIRE_NO_SERVICE();
    writeFallback(m_key, QByteArray("b2xk"));
    bool secure = true;
    QVERIFY(!SecureStore::store(m_key, "fresh secret", &secure));
    QVERIFY(!secure);
    QVERIFY(!SecureStore::store(m_key, "fresh secret", nullptr));
    // Nothing under the prefix, neither the new value nor the older one.
    QSettings settings;
    settings.beginGroup(QStringLiteral("securestore"));
    // This looks at the whole group and not just at this key, which works because cleanup() has
    // already removed the keys of earlier tests.
    QVERIFY(settings.allKeys().isEmpty());
    settings.endGroup();
    bool found = true;
    QVERIFY(SecureStore::retrieve(m_key, &found).isEmpty());
    QVERIFY(!found);
}

void TestSecureStore::noServiceFallbackStillReadAndRemoved()
{
    REQUIRE_NO_SERVICE();
    writeFallback(m_key, QByteArray("dG9rZW4="));
    bool found = false;
    QCOMPARE(SecureStore::retrieve(m_key, &found), QByteArray("token"));
    QVERIFY(found);
    SecureStore::remove(m_key);
    QVERIFY(!fallbackPresent(m_key));
    QVERIFY(SecureStore::retrieve(m_key, &found).isEmpty());
    QVERIFY(!found);
}

void TestSecureStore::keyHeldNowhere()
{
    if (!noBusMode())
        REQUIRE_SERVICE();
    bool found = true;
    QVERIFY(SecureStore::retrieve(m_key, &found).isEmpty());
    QVERIFY(!found);
    QVERIFY(SecureStore::retrieve(m_key, nullptr).isEmpty());
    SecureStore::remove(m_key);
    QVERIFY(!fallbackPresent(m_key));
}

int main(int argc, char *argv[])
{
    // A settings file of the test's own, whatever HOME holds.
    QTemporaryDir config;
    if (!config.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // With a display set, D-Bus could start a session bus by itself through X11, and the run would
    // no longer be without one.
    if (noBusMode())
        qunsetenv("DISPLAY");
    QCoreApplication app(argc, argv);
    TestSecureStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_securestore.moc"
