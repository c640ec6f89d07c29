/*
 * Checks that readId gives the same qint64 for an id whether it comes as a JSON value or as a
 * QVariant. Qt Test calls readId_data first, then runs readId once per row with that row's text
 * and expected number. Whole numbers and text holding them are read; the other forms tried here
 * give 0, so 0 doubles as the answer for an unreadable id.
 */
#include "authclient_p.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Reading ids from the service's JSON and from the records built from it:
// every path that sends or compares an id relies on these answers.
class TestWire : public QObject
{
    Q_OBJECT
private slots:
    void readId_data()
    {
        QTest::addColumn<QByteArray>("json"); // the value of "id" in a JSON object
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << QByteArray("12") << qint64(12);
        QTest::newRow("numeric text") << QByteArray("\"12\"") << qint64(12);
        QTest::newRow("text with spaces") << QByteArray("\" 12 \"") << qint64(12);
        // 2^53 + 1 is the first whole number a double cannot hold: a detour through double would
        // give 9007199254740992 and fail this row and the next.
        QTest::newRow("above 2^53 as text")
                << QByteArray("\"9007199254740993\"") << qint64(9007199254740993LL);
        QTest::newRow("above 2^53 as number")
                << QByteArray("9007199254740993") << qint64(9007199254740993LL);
        QTest::newRow("negative") << QByteArray("-4") << qint64(-4);
        QTest::newRow("fraction") << QByteArray("12.5") << qint64(0);
        QTest::newRow("out of range") << QByteArray("1e30") << qint64(0);
        QTest::newRow("word") << QByteArray("\"twelve\"") << qint64(0);
        QTest::newRow("empty text") << QByteArray("\"\"") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("true") << QByteArray("true") << qint64(0);
        QTest::newRow("object") << QByteArray("{}") << qint64(0);
    }

    void readId()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        const QJsonObject object = QJsonDocument::fromJson("{\"id\": " + json + "}").object();
        // Malformed JSON would give an empty object, whose missing id also reads as 0, so the rows
        // expecting 0 would pass without testing anything.
        QVERIFY(object.contains(QLatin1String("id")));
        const QJsonValue value = object.value(KavloWire::kId);
        QCOMPARE(KavloWire::readId(value), expected);
        // A record keeps the value as QJsonValue::toVariant made it.
        QCOMPARE(KavloWire::readId(value.toVariant()), expected);
    }

    void readIdOfMissingAndStoredForms()
    {
        // A missing key yields an undefined value, which is distinct from the JSON null in the
        // table.
        QCOMPARE(KavloWire::readId(QJsonObject().value(KavloWire::kId)), qint64(0));
        QCOMPARE(KavloWire::readId(QVariant()), qint64(0));
        QCOMPARE(KavloWire::readId(QVariant(qint64(1) << 62)), qint64(1) << 62);
        QCOMPARE(KavloWire::readId(QVariant(int(7))), qint64(7));
        QCOMPARE(KavloWire::readId(QVariant(QStringLiteral("40"))), qint64(40));
        // A whole double is accepted, unlike the 12.5 in the table.
        QCOMPARE(KavloWire::readId(QVariant(3.0)), qint64(3));
    }
};

QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
