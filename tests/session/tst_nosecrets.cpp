// "Remember me" on a system without a Secret Service: nothing of the session
// reaches the disk, and the next start shows the sign-in screen. Also checks
// that no secret ever reaches the log. Runs with an unusable session bus.
#include "../common/clienthelpers.h"
#include "sessionprobe.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSettings>
#include <QtTest>

namespace {
QStringList logged;
QtMessageHandler previousHandler = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    logged << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Files below `root` that hold any of `needles`.
QStringList filesHolding(const QString &root, const QList<QByteArray> &needles)
{
    QStringList hits;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        for (const QByteArray &needle : needles)
            if (!needle.isEmpty() && content.contains(needle))
                hits << path;
    }
    return hits;
}
} // namespace

class NoSecretServiceTest : public QObject
{
    Q_OBJECT

private:
    KavloTestServer server;
    QString userFolders;

private slots:
    void initTestCase()
    {
        userFolders = KavloClient::isolateUserFolders();
        previousHandler = qInstallMessageHandler(capture);
        QVERIFY(server.start());
        QVERIFY(server.createAccount("nobus", "Secret-pass1"));
    }

    void rememberMeLeavesNothingBehind()
    {
        auto client = KavloClient::signIn(server, "nobus", "Secret-pass1", true);
        QVERIFY(client);
        const QString token = SessionProbe::token(*client);
        const QByteArray key = SessionProbe::privateKey(*client);
        QVERIFY(!token.isEmpty());
        QCOMPARE(key.size(), 32);

        bool warned = false;
        for (const QString &line : std::as_const(logged))
            warned |= line.startsWith(
                    "SecureStore: no OS-level secret protection available on this system");
        QVERIFY(warned);
        QVERIFY(!QSettings().contains("session/publicKey"));
        QVERIFY(!SessionProbe::rememberSession(*client));

        const QList<QByteArray> secrets{token.toUtf8(), key, key.toBase64(), key.toHex(),
                                        QByteArray("Secret-pass1")};
        QSettings().sync();
        QCOMPARE(filesHolding(userFolders, secrets), QStringList());
        const QString settingsFile = QSettings().fileName();
        if (QFile::exists(settingsFile))
            QCOMPARE(filesHolding(QFileInfo(settingsFile).absolutePath(), secrets), QStringList());
        // Nor does any of them reach the log.
        for (const QString &line : std::as_const(logged))
            for (const QByteArray &secret : secrets)
                QVERIFY2(!line.toUtf8().contains(secret), qPrintable(line));

        // The next start finds nothing to resume and asks nothing.
        server.clearRequests();
        AuthClient next;
        next.setBaseUrl(server.baseUrl());
        QSignalSpy greeted(&next, &AuthClient::loginSucceeded);
        next.tryResumeSession();
        QTest::qWait(300);
        QVERIFY(greeted.isEmpty());
        const QJsonArray sent = server.requests(); // the first client keeps syncing meanwhile
        for (const QJsonValue &r : sent)
            QVERIFY(r.toObject().value("script").toString() != "session_resume.php");
    }
};

QTEST_MAIN(NoSecretServiceTest)
#include "tst_nosecrets.moc"
