// The local chat service's handling of what comes over the wire: requests
// whose body stops arriving, 64-bit ids as JSON numbers or texts, and the
// checking of large base64 payloads.
#include "../common/kavlotestserver.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QtTest>

namespace {
// Shared by both test accounts: initTestCase() creates them and logs them in with it, and
// makeFriends() needs it again for each side.
const QString kPass = QStringLiteral("Secret-pass1");
// Far above 2^53, where a double stops holding every integer: as doubles, 2^62 - 1 and 2^62 are
// the same number, so ids of this size need real 64-bit handling.
constexpr qint64 kTwo62 = Q_INT64_C(4611686018427387904);

// The length of the result follows from `bytes`: 12 bytes give 16 characters without padding, 40
// bytes give 56 ending in "==".
QString b64(int bytes, char fill = 'x')
{
    return QString::fromLatin1(QByteArray(bytes, fill).toBase64());
}

// A raw connection to the service that sends the head of a POST promising
// `contentLength` body bytes and then `firstBytes` of them.
QTcpSocket *openPost(int port, int contentLength, const QByteArray &firstBytes)
{
    // The socket has no parent, so the caller owns it; stalledBodyIsClosed() puts it in a
    // QScopedPointer.
    auto *socket = new QTcpSocket;
    socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    // After a failed connect the caller gets an unconnected socket, not null, and nothing has been
    // sent.
    if (!socket->waitForConnected(10000))
        return socket;
    socket->write(
            "POST /api/login.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: "
            + QByteArray::number(contentLength) + "\r\n\r\n" + firstBytes);
    // Pushes the bytes out now, because write() only buffers them until the event loop runs.
    socket->flush();
    return socket;
}
} // namespace

// One running service and two befriended accounts serve all the tests. initTestCase() fills the
// token and id maps that the later slots look up by name, and the slots judge the service by its
// HTTP status, its JSON reply or the state of a raw socket.
class TestServerTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        for (const char *name : {"alice", "bob"}) {
            QVERIFY(m_server.createAccount(name, kPass));
            const QString token = m_server.login(name, kPass);
            QVERIFY(!token.isEmpty());
            m_token.insert(name, token);
            // toInteger() keeps all 64 bits of the id, and gives 0 if the reply has no such
            // number.
            m_id.insert(name, m_server.get("session_resume.php", token)
                                      .value("user")
                                      .toObject()
                                      .value("id")
                                      .toInteger());
        }
        QVERIFY(m_server.makeFriends("alice", kPass, "bob", kPass));
    }

    // A request whose body stops coming is closed after 30 s without data;
    // one whose bytes keep trickling in, and an idle keep-alive connection,
    // are not.
    void stalledBodyIsClosed()
    {
        // Started before the sockets connect, so the measured time can only be slightly longer
        // than the real silence on the stalled connection.
        QElapsedTimer clock;
        clock.start();
        // Sends 6 of the 1000 promised bytes and then nothing more.
        QScopedPointer<QTcpSocket> stalled(openPost(m_server.port(), 1000, "{\"user"));
        // Promises 40 bytes and sends only the head; the loop below delivers 4 x 9 = 36 of them
        // and the closing "{  }" the last 4. A change to any of these sizes has to keep the sum at
        // 40.
        QScopedPointer<QTcpSocket> trickling(openPost(m_server.port(), 40, QByteArray()));
        QScopedPointer<QTcpSocket> idle(new QTcpSocket);
        idle->connectToHost(QStringLiteral("127.0.0.1"), quint16(m_server.port()));
        QVERIFY(idle->waitForConnected(10000));
        // A complete request without "Connection: close", which HTTP/1.1 treats as keep-alive. Its
        // reply is awaited and drained, so that the connection is truly between requests while the
        // others wait.
        idle->write("GET /api/latest_version.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(idle->bytesAvailable() > 0, 10000);
        idle->readAll();

        qint64 closedAtMs = -1;
        // The signal is delivered only while events are processed, which here happens in qWait()
        // and the QTRY macros; a blocking sleep in their place would record the close too late.
        connect(stalled.data(), &QTcpSocket::disconnected, this,
                [&] { closedAtMs = clock.elapsed(); });
        // 36 bytes in four pieces 10 s apart, then the last 4: never 30 s without data.
        for (int piece = 0; piece < 4; ++piece) {
            QTest::qWait(10000);
            // Spaces are legal before a JSON value, so the finished body still parses as an empty
            // object and the 400 below is about its content.
            trickling->write(QByteArray(9, ' '));
            trickling->flush();
        }
        // The loop has taken about 40 s, so the close is normally recorded already; -1 means it
        // has not happened yet.
        QTRY_VERIFY_WITH_TIMEOUT(closedAtMs >= 0, 20000);
        // The lower bound tells a timeout from an immediate refusal, the upper one from a limit
        // much longer than 30 s.
        QVERIFY2(closedAtMs >= 29000, qPrintable(QString::number(closedAtMs)));
        QVERIFY2(closedAtMs < 45000, qPrintable(QString::number(closedAtMs)));

        // Still open after some 40 s in all, which shows that the limit applies to the gap between
        // bytes and not to the whole request.
        QCOMPARE(trickling->state(), QAbstractSocket::ConnectedState);
        trickling->write("{  }");
        QTRY_VERIFY_WITH_TIMEOUT(trickling->bytesAvailable() > 0, 10000);
        QVERIFY(trickling->readAll().startsWith("HTTP/1.1 400")); // answered: no user name
        QCOMPARE(idle->state(), QAbstractSocket::ConnectedState);
    }

    void integerIds_data()
    {
        // Kept as raw text and pasted into the body by integerIds(), so no JSON library can
        // reshape a number such as 2^63 before it is sent. The quotes in the text rows are part of
        // the value.
        QTest::addColumn<QByteArray>("lastRead"); // the JSON text of the value
        QTest::addColumn<int>("status");
        QTest::newRow("2^62 as a number") << QByteArray("4611686018427387904") << 200;
        QTest::newRow("2^62 as text") << QByteArray("\"4611686018427387904\"") << 200;
        // The largest value a signed 64-bit integer holds; the next row is one more and no longer
        // fits.
        QTest::newRow("2^63-1 as a number") << QByteArray("9223372036854775807") << 200;
        QTest::newRow("2^63 as a number") << QByteArray("9223372036854775808") << 400;
        QTest::newRow("a fraction") << QByteArray("1.5") << 400;
        QTest::newRow("not a number") << QByteArray("\"12a\"") << 400;
    }

    void integerIds()
    {
        QFETCH(QByteArray, lastRead);
        QFETCH(int, status);
        const QByteArray body = "{\"userId\":" + QByteArray::number(m_id.value("alice"))
                                + ",\"lastReadMessageId\":" + lastRead + '}';
        m_server.postRaw("messages_read.php", body, m_token.value("bob"));
        QCOMPARE(m_server.lastStatus(), status);
    }

    // A message id of 2^62 travels from the store to the client and back
    // (read mark and reaction, sent as JSON numbers) without losing a digit.
    void id2pow62RoundTrips()
    {
        {
            // The inner block destroys `db` and `q` before removeDatabase(), which must not be
            // called while a connection object or query still uses the name.
            QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
            db.setDatabaseName(QDir(m_server.dataDir()).filePath(QStringLiteral("kavlo.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // SQLite gives an AUTOINCREMENT table the id after the stored seq, so 2^62 - 1 makes
            // the next message 2^62. The row is deleted first because sqlite_sequence has no
            // unique names: a plain INSERT could leave two rows for the table.
            QVERIFY2(q.exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'messages'"))
                             && q.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) "
                                                      "VALUES ('messages', %1)")
                                               .arg(kTwo62 - 1)),
                     qPrintable(q.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("direct"));

        const QJsonObject sent = m_server.post(
                "messages_send.php",
                {{"toUserId", m_id.value("bob")}, {"ciphertext", b64(40)}, {"nonce", b64(12)}},
                m_token.value("alice"));
        QCOMPARE(sent.value("id").toInteger(), kTwo62);
        // Checks the digits as sent, since an exponent form could parse to the same value and pass
        // the comparison above.
        QVERIFY(m_server.lastBody().contains("\"id\":4611686018427387904"));

        // Asks from one below the new id, so that message is the first returned. With an empty
        // list, at(0) is undefined and toInteger() gives 0, which fails the comparison without a
        // crash.
        const QJsonObject fetched =
                m_server.get(QStringLiteral("messages_get.php?userId=%1&sinceId=%2")
                                     .arg(m_id.value("alice"))
                                     .arg(kTwo62 - 1),
                             m_token.value("bob"));
        QCOMPARE(fetched.value("messages").toArray().at(0).toObject().value("id").toInteger(),
                 kTwo62);

        QVERIFY(m_server.post("messages_read.php",
                              {{"userId", m_id.value("alice")}, {"lastReadMessageId", kTwo62}},
                              m_token.value("bob"))
                        .value("ok")
                        .toBool());
        QVERIFY(m_server.post("messages_react.php", {{"messageId", kTwo62}, {"emoji", "👍"}},
                              m_token.value("bob"))
                        .value("ok")
                        .toBool());
        // The other side of the conversation: alice asks about bob and must see his read mark and
        // his reaction under the same id.
        const QJsonObject seen = m_server.get(
                QStringLiteral("messages_get.php?userId=%1&sinceId=%2&reactionsVersion=0")
                        .arg(m_id.value("bob"))
                        .arg(kTwo62),
                m_token.value("alice"));
        QCOMPARE(seen.value("otherReadUpTo").toInteger(), kTwo62);
        QCOMPARE(seen.value("reactionsSnapshot")
                         .toArray()
                         .at(0)
                         .toObject()
                         .value("messageId")
                         .toInteger(),
                 kTwo62);
    }

    // Large payloads are checked by the service's own base64 reader: the same
    // verdicts as before on what is and is not base64.
    void base64Payloads_data()
    {
        QTest::addColumn<QString>("ciphertext");
        QTest::addColumn<int>("status");
        QTest::newRow("padded") << QStringLiteral("QUJDRA==") << 200;
        // Six characters are one full group of four plus two, and two characters are enough for
        // one more byte.
        QTest::newRow("unpadded") << QStringLiteral("QUJDRA") << 200;
        // 41943040 bytes leave a remainder of 1 when divided by 3, so this text has 55924056
        // characters and ends in "==".
        QTest::newRow("40 MiB") << QString::fromLatin1(QByteArray(40 * 1024 * 1024, 'v').toBase64())
                                << 200;
        QTest::newRow("bad character") << QStringLiteral("QUJD*A==") << 400;
        // Eight characters in all, so the length is right and only the place of the first "==" is
        // wrong.
        QTest::newRow("padding inside") << QStringLiteral("QU==RA==") << 400;
        // The fifth character carries just 6 bits, too few for a byte.
        QTest::newRow("one character too many") << QStringLiteral("QUJDR") << 400;
        QTest::newRow("not ASCII") << QStringLiteral("QUJDRä==") << 400;
        QTest::newRow("empty") << QString() << 400;
    }

    void base64Payloads()
    {
        QFETCH(QString, ciphertext);
        QFETCH(int, status);
        // The nonce is valid in every row, so the status depends on the ciphertext alone.
        m_server.post(
                "messages_send.php",
                {{"toUserId", m_id.value("bob")}, {"ciphertext", ciphertext}, {"nonce", b64(12)}},
                m_token.value("alice"));
        QCOMPARE(m_server.lastStatus(), status);
    }

private:
    // lastStatus() and lastBody() are read straight after the request they belong to, as the next
    // request through this object replaces them.
    KavloTestServer m_server;
    QHash<QString, QString> m_token;
    QHash<QString, qint64> m_id;
};

QTEST_GUILESS_MAIN(TestServerTransport)
#include "tst_server_transport.moc"
