#include "crypto.h"

#include <QtTest>

// Throughput of sealing and opening at the payload sizes the client meets
// (text messages, pictures, the largest video), and the cost of one key
// derivation at the registration iteration count.
class BenchCrypto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_key = KavloCrypto::randomBytes(32); }

    void seal_data() { sizes(); }
    void seal()
    {
        QFETCH(int, size);
        const QByteArray plaintext(size, 'k');
        KavloCrypto::Sealed sealed;
        QBENCHMARK { sealed = KavloCrypto::seal(plaintext, m_key); }
        QCOMPARE(sealed.ciphertext.size(), size + 16);
    }

    void open_data() { sizes(); }
    void open()
    {
        QFETCH(int, size);
        const KavloCrypto::Sealed sealed = KavloCrypto::seal(QByteArray(size, 'k'), m_key);
        QByteArray opened;
        bool ok = false;
        QBENCHMARK { opened = KavloCrypto::open(sealed.ciphertext, sealed.nonce, m_key, &ok); }
        QVERIFY(ok);
        QCOMPARE(opened.size(), size);
    }

    void deriveWrappingKey()
    {
        const QByteArray salt = KavloCrypto::randomBytes(16);
        QByteArray key;
        QBENCHMARK_ONCE
        {
            key = KavloCrypto::deriveWrappingKey("correct horse battery staple", salt, 200000);
        }
        QCOMPARE(key.size(), 32);
    }

private:
    static void sizes()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("1 KiB") << 1024;
        QTest::newRow("1 MiB") << 1024 * 1024;
        QTest::newRow("40 MiB") << 40 * 1024 * 1024;
    }

    QByteArray m_key;
};

QTEST_GUILESS_MAIN(BenchCrypto)
#include "bench_crypto.moc"
