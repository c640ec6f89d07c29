/*
 * Runs an updater against a small HTTP server in the same process and checks which downloads it
 * installs and which it refuses. Before each test, init builds a fresh folder with a stand-alone
 * image file and points the APPIMAGE and TMPDIR variables at it. A test then routes a download and
 * its ".sig" file, calls installUpdate and waits for the failure signal, after which
 * verifyNothingInstalled looks for leftovers. The tests that install for real start a separate
 * driver program instead, because the old process has to end before the image is swapped. That
 * driver fetches from the server here, so the event loop must keep turning while it runs.
 */
#include "autoupdater.h"
#include "httpfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <unistd.h>

namespace {

const QString kNoAppImage =
        QStringLiteral("Not running from an AppImage -- can't self-update this build.");
const QString kWriteFailed = QStringLiteral("Couldn't write the update to disk.");
const QString kUnsigned =
        QStringLiteral("The downloaded update isn't signed by Kavlo, so it wasn't installed.");
const QString kNoKey =
        QStringLiteral("This build can't verify updates, so it can't update itself.");
// The trailing space matters: refusedDownloads takes a message that ends in a space as a prefix,
// because the reason that follows varies.
const QString kDownloadFailed = QStringLiteral("Download failed: ");

// Starts with a slash, so it is joined to a base URL whose own last character has been cut off.
const QByteArray kLinkPath = "/releases/Kavlo-2.2.0-x86_64.AppImage";

// A file that cannot be opened gives an empty array, just like an empty file, so callers compare
// with known content or check that the result is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write counts as failure, so a test does not go on with half an image.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// An Ed25519 key pair made for the test run.
class SigningKey
{
public:
    // The two null arguments select OpenSSL's default library context and default properties.
    SigningKey()
        : pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
    { }
    ~SigningKey() { EVP_PKEY_free(pkey); }
    // The object owns a raw key pointer that its destructor frees, so a copy would free the same
    // key twice.
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    QByteArray publicKeyBase64() const
    {
        // A raw Ed25519 public key is 32 bytes, which gives 44 characters of base64. The length
        // variable goes in as the size of the buffer and comes back as the bytes written.
        QByteArray raw(32, '\0');
        size_t len = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char *>(raw.data()), &len);
        return raw.toBase64();
    }
    // Returns the raw 64-byte signature, not text. A test that wants the base64 form encodes it
    // itself.
    QByteArray sign(const QByteArray &data) const
    {
        QByteArray sig(64, '\0');
        size_t len = size_t(sig.size());
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing. For the same reason the data
        // must go through the one-shot EVP_DigestSign call and cannot be fed in pieces.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return sig;
    }

private:
    EVP_PKEY *pkey;
};

} // namespace

class TestAutoUpdater : public QObject
{
    Q_OBJECT
private:
    HttpFixture fixture;
    // makeUpdater hands the public half of this key to the updater, so it is the only one whose
    // signatures should pass. otherKey makes signatures that are well formed but must still be
    // refused.
    SigningKey key;
    SigningKey otherKey;
    QByteArray payload; // the new release: a small ELF program
    QByteArray oldImage; // the running image: a copy of another small ELF program
    // Replaced by init before each test and each data row. Assigning the new folder deletes the
    // previous one with its content.
    std::unique_ptr<QTemporaryDir> work;
    // installsAndRelaunches points this at another file, and init sets it back for the next test.
    QString imagePath;
    QString tempDir;
    // Taken once, before init changes TMPDIR, which QDir::tempPath reads. Otherwise each new work
    // folder would be created inside the previous one and vanish when that is deleted.
    QString baseTemp;

    // Runs the driver while this process keeps serving; true when it ended.
    static bool runDriver(QProcess &driver, const QStringList &args)
    {
        // The driver downloads from the fixture in this process, so a blocking waitForFinished
        // would leave both sides waiting for each other. Short qWait calls keep the event loop
        // serving until the driver stops or ten seconds have passed. A true result says nothing
        // about success, so callers look at the exit code too.
        driver.start(QStringLiteral(KAVLO_UPDATE_DRIVER), args);
        QDeadlineTimer deadline(10000);
        while (driver.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        return driver.state() == QProcess::NotRunning;
    }

    QString link() const { return fixture.baseUrl().chopped(1) + QString::fromLatin1(kLinkPath); }

    void servePayload(const QByteArray &body, const QByteArray &signature)
    {
        fixture.clearRoutes();
        fixture.route(kLinkPath, {200, body});
        // A null array means that no signature route exists, while an empty but non-null one is
        // served as an empty file. QByteArray() is null and QByteArray("") is not.
        if (!signature.isNull())
            fixture.route(kLinkPath + ".sig", {200, signature});
    }

    // The running image is untouched and nothing of the update is left behind.
    void verifyNothingInstalled()
    {
        // A check that fails in this helper returns from the helper only. The test is marked as
        // failed, but its remaining lines still run.
        QCOMPARE(readAll(imagePath), oldImage);
        // The partial download has a name that starts with a dot, so it would be missed without
        // the Hidden filter. The list must hold the image and no other file.
        QCOMPARE(QDir(QFileInfo(imagePath).path())
                         .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(imagePath).fileName()});
        QVERIFY(!QFile::exists(tempDir + QStringLiteral("/kavlo_update_relaunch.sh")));
    }

    // Downloads that are meant to stall fail after `stallMs`; the others get
    // enough time for a loaded machine.
    std::unique_ptr<AutoUpdater> makeUpdater(int stallMs = 5000)
    {
        // The caller gets an updater with a valid key, so a test of a missing or broken key has to
        // replace it afterwards.
        auto updater = std::make_unique<AutoUpdater>();
        updater->setPublicKey(key.publicKeyBase64());
        updater->setStallTimeout(stallMs);
        return updater;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixture.listen());
        baseTemp = QDir::tempPath();
        // The payload and the old image must differ, or a comparison could not tell an untouched
        // image from a replaced one. The row with a signature of other data relies on this as
        // well.
        payload = readAll(QStringLiteral(KAVLO_FAKE_APP));
        oldImage = readAll(QStringLiteral("/bin/true"));
        // The literal is in two parts because a hex escape takes every hex digit that follows.
        // Written as one, the E of ELF would be read as part of the escape.
        QVERIFY(payload.startsWith("\x7f"
                                   "ELF"));
        QVERIFY(!oldImage.isEmpty());
    }

    void init()
    {
        work = std::make_unique<QTemporaryDir>(baseTemp
                                               + QStringLiteral("/kavlo-update-test-XXXXXX"));
        QVERIFY(work->isValid());
        QVERIFY(QDir(work->path()).mkdir(QStringLiteral("apps")));
        QVERIFY(QDir(work->path()).mkdir(QStringLiteral("tmp")));
        // The image sits in its own folder, apart from the temporary one, so
        // verifyNothingInstalled can demand that it is the only file there.
        imagePath = work->path() + QStringLiteral("/apps/Kavlo.AppImage");
        tempDir = work->path() + QStringLiteral("/tmp");
        QVERIFY(writeFile(imagePath, oldImage));
        // These variables change the environment of the test process itself, which in-process
        // updaters read. Tests that start the driver pass it their own values.
        qputenv("APPIMAGE", imagePath.toUtf8());
        qputenv("TMPDIR", tempDir.toUtf8());
        // Tests count requests from zero. Routes are not cleared here, so a test that downloads
        // sets up its own.
        fixture.requests.clear();
    }

    // The read-only row takes away write permission on the folder. It has to come back even after
    // a failed or skipped test, because files in a read-only folder cannot be deleted with it.
    void cleanup()
    {
        QFile::setPermissions(work->path() + QStringLiteral("/apps"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void canSelfUpdateNeedsImageAndKey()
    {
        auto updater = makeUpdater();
        QVERIFY(updater->canSelfUpdate());
        // An empty variable has to count the same as one that is not set.
        qputenv("APPIMAGE", "");
        QVERIFY(!updater->canSelfUpdate()); // the environment is read on every read
        qputenv("APPIMAGE", imagePath.toUtf8());
        updater->setPublicKey(QByteArray());
        QVERIFY(!updater->canSelfUpdate());
        updater->setPublicKey("bm90IGEga2V5"); // base64, but not 32 bytes
        QVERIFY(!updater->canSelfUpdate());
    }

    // No event loop runs between the call and the comparison, so all four events must be emitted
    // before installUpdate returns.
    void withoutAppImageFailsAtOnce()
    {
        qunsetenv("APPIMAGE");
        auto updater = makeUpdater();
        QStringList events;
        // The handler reads the property when the signal arrives, so the list also proves that the
        // new value is in place before the signal goes out. The boolean is formatted as 1 or 0.
        connect(updater.get(), &AutoUpdater::isUpdatingChanged, this,
                [&] { events << QStringLiteral("updating %1").arg(updater->isUpdating()); });
        connect(updater.get(), &AutoUpdater::progressChanged, this,
                [&] { events << QStringLiteral("progress %1").arg(updater->progress()); });
        connect(updater.get(), &AutoUpdater::updateFailed, this,
                [&](const QString &m) { events << m; });
        updater->installUpdate(link());
        // The order is part of the check: the updating state is already back to false when the
        // failure message is sent.
        QCOMPARE(events, (QStringList{QStringLiteral("updating 1"), QStringLiteral("progress -1"),
                                      QStringLiteral("updating 0"), kNoAppImage}));
        QVERIFY(fixture.requests.isEmpty());
    }

    void withoutKeyInstallsNothing()
    {
        auto updater = makeUpdater();
        updater->setPublicKey(QByteArray());
        QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
        updater->installUpdate(link());
        // There is no wait before this count, so the missing key must be reported during the call
        // itself.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), kNoKey);
        QVERIFY(!updater->isUpdating());
        QVERIFY(fixture.requests.isEmpty());
    }

    void refusedDownloads_data()
    {
        QTest::addColumn<HttpFixture::Reply>("download");
        QTest::addColumn<QByteArray>("signature"); // null: no signature file
        QTest::addColumn<QString>("message"); // ends in a space: a prefix

        // Used in the rows where the download itself is at fault, so a bad signature cannot be the
        // cause of the refusal.
        const QByteArray goodSig = key.sign(payload);
        const QByteArray html = "<!DOCTYPE html><html><body>Moved</body></html>";
        const HttpFixture::Reply ok{200, payload};
        QTest::newRow("signed by another key") << ok << otherKey.sign(payload) << kUnsigned;
        QTest::newRow("signature of other data") << ok << key.sign(oldImage) << kUnsigned;
        QTest::newRow("signature not a signature") << ok << QByteArray("hello\n") << kUnsigned;
        // This file is served with status 200 and no content, so it is refused as a signature. In
        // the next row the file cannot be fetched at all, which is a download failure.
        QTest::newRow("signature empty") << ok << QByteArray("") << kUnsigned;
        QTest::newRow("signature missing") << ok << QByteArray() << kDownloadFailed;
        // The page carries a valid signature from the right key, so only its content can lead to
        // the refusal, and the expected message is the one for writing, not the one for signing.
        QTest::newRow("HTML page, signed")
                << HttpFixture::Reply{200, html, "text/html"} << key.sign(html) << kWriteFailed;
        // The signature matches the full payload and the status is 200, so the row passes only if
        // a body that ends early is itself seen as a failed download.
        QTest::newRow("truncated body")
                << HttpFixture::Reply{200, payload, "application/octet-stream",
                                      HttpFixture::Mode::Truncated}
                << goodSig << kDownloadFailed;
        QTest::newRow("HTTP 404") << HttpFixture::Reply{404, html, "text/html"} << goodSig
                                  << kDownloadFailed;
        QTest::newRow("stalled body")
                << HttpFixture::Reply{200, payload, "application/octet-stream",
                                      HttpFixture::Mode::StallBody}
                << goodSig << kDownloadFailed;
        QTest::newRow("server never answers")
                << HttpFixture::Reply{200, payload, "application/octet-stream",
                                      HttpFixture::Mode::Silent}
                << goodSig << kDownloadFailed;
    }
    void refusedDownloads()
    {
        QFETCH(HttpFixture::Reply, download);
        QFETCH(QByteArray, signature);
        QFETCH(QString, message);
        fixture.clearRoutes();
        fixture.route(kLinkPath, download);
        if (!signature.isNull())
            fixture.route(kLinkPath + ".sig", {200, signature});

        // In these two modes the failure comes only from the stall timeout, so 300 ms keeps the
        // rows short. Other rows get 5000 ms, so a slow machine does not turn a different failure
        // into a stall.
        const bool stalls = download.mode == HttpFixture::Mode::StallBody
                            || download.mode == HttpFixture::Mode::Silent;
        auto updater = makeUpdater(stalls ? 300 : 5000);
        QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
        updater->installUpdate(link());
        // The update is still running when the call returns, so these refusals come later through
        // the event loop, unlike those for a missing image or key.
        QVERIFY(updater->isUpdating());
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.size(), 1);
        const QString got = failed.at(0).at(0).toString();
        // A prefix alone is not enough, because some reason must follow it. "Download failed: "
        // has 17 characters, so the text received needs at least 18.
        if (message.endsWith(QLatin1Char(' ')))
            QVERIFY2(got.startsWith(message) && got.size() > message.size(), qPrintable(got));
        else
            QCOMPARE(got, message);
        QVERIFY(!updater->isUpdating());
        verifyNothingInstalled();
    }

    void unwritableFolderFailsBeforeAnyRequest_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only folder") << true;
        QTest::newRow("download name taken by a folder") << false;
    }
    void unwritableFolderFailsBeforeAnyRequest()
    {
        QFETCH(bool, readOnly);
        if (readOnly) {
            // The superuser can create files in a folder whatever its permission bits say, so the
            // download would not be stopped.
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            // Without the write bit the folder can still be listed and its image read, but no new
            // file can be created in it.
            QVERIFY(QFile::setPermissions(work->path() + QStringLiteral("/apps"),
                                          QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // The image's folder exists, but the download cannot be created.
            QVERIFY(QDir().mkpath(work->path()
                                  + QStringLiteral("/apps/.kavlo-update-download.AppImage")));
        }
        // A correctly signed release is on offer, so the folder is the only thing that can make
        // the update fail.
        servePayload(payload, key.sign(payload));
        auto updater = makeUpdater();
        QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
        updater->installUpdate(link());
        // Checked without waiting: the download file has to be opened before any network request
        // is started, which the empty request list then confirms.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), kWriteFailed);
        QVERIFY(fixture.requests.isEmpty());
        QCOMPARE(readAll(imagePath), oldImage);
    }

    void fullDiskRefused()
    {
        // Every write to /dev/full fails as on a full disk.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        // The symbolic link sits under the name the updater downloads to. Opening it for writing
        // succeeds, and the error appears only when data is written, which is a different path
        // from the folder that cannot be written to.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"),
                            work->path()
                                    + QStringLiteral("/apps/.kavlo-update-download.AppImage")));
        servePayload(payload, key.sign(payload));
        auto updater = makeUpdater();
        QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
        updater->installUpdate(link());
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.at(0).at(0).toString(), kWriteFailed);
        // The signature must not be asked for once the body could not be stored.
        QVERIFY(!fixture.requests.contains(kLinkPath + ".sig"));
        verifyNothingInstalled();
    }

    void secondInstallWhileUpdatingIsIgnored()
    {
        fixture.clearRoutes();
        // The server takes the request but sends no answer, which keeps the first update running
        // until its 300 ms stall timeout.
        fixture.route(kLinkPath,
                      {200, payload, "application/octet-stream", HttpFixture::Mode::Silent});
        auto updater = makeUpdater(300);
        QSignalSpy updating(updater.get(), &AutoUpdater::isUpdatingChanged);
        QSignalSpy progress(updater.get(), &AutoUpdater::progressChanged);
        QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
        updater->installUpdate(link());
        // Waits until the first request has reached the server, so that the second call surely
        // meets an update in progress.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.requests.size(), 1, 20000);
        updater->installUpdate(link());
        // One change to updating and one progress reset belong to the first call. A second call
        // that was not ignored would add to these counts.
        QCOMPARE(updating.size(), 1);
        QCOMPARE(progress.size(), 1);
        QVERIFY(failed.wait(20000));
        // Counted again after the failure, so a second install that was merely queued would show
        // up here.
        QCOMPARE(fixture.requests.size(), 1);
    }

    void downloadFileNameFollowsLinkSuffix_data()
    {
        // Only a plain suffix in the last part of the path is kept. A hyphen in the suffix or a
        // dot in a folder name leaves the bare file name.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("AppImage") << QByteArray("/r/Kavlo-2.2.0-x86_64.AppImage")
                                  << ".kavlo-update-download.AppImage";
        QTest::newRow("no suffix") << QByteArray("/r/latest") << ".kavlo-update-download";
        QTest::newRow("suffix with other characters")
                << QByteArray("/r/Kavlo.App-Image") << ".kavlo-update-download";
        QTest::newRow("dot in a folder only")
                << QByteArray("/r.d/latest") << ".kavlo-update-download";
        // The path is decoded before the suffix is taken: %2E is a dot, so the name reads as
        // Kavlo.bin and the suffix is ".bin".
        QTest::newRow("encoded path")
                << QByteArray("/r/Kavlo%2Ebin") << ".kavlo-update-download.bin";
    }
    void downloadFileNameFollowsLinkSuffix()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, fileName);
        fixture.clearRoutes();
        fixture.route(path, {200, payload, "application/octet-stream", HttpFixture::Mode::Silent});
        auto updater = makeUpdater(300);
        QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
        updater->installUpdate(fixture.baseUrl().chopped(1) + QString::fromLatin1(path));
        // Looked for before the event loop runs again, so the file must be created within
        // installUpdate. The silent server keeps the update from ending first.
        QVERIFY(QFile::exists(work->path() + QStringLiteral("/apps/") + fileName));
        QVERIFY(failed.wait(20000));
        verifyNothingInstalled();
    }

    void progressFollowsTheDownload_data()
    {
        QTest::addColumn<HttpFixture::Mode>("mode");
        QTest::addColumn<bool>("sizeKnown");
        QTest::newRow("announced size") << HttpFixture::Mode::Complete << true;
        QTest::newRow("no size") << HttpFixture::Mode::NoLength << false;
    }
    void progressFollowsTheDownload()
    {
        QFETCH(HttpFixture::Mode, mode);
        QFETCH(bool, sizeKnown);
        fixture.clearRoutes();
        fixture.route(kLinkPath, {200, payload, "application/octet-stream", mode});
        // A signature from the wrong key lets the download run to its end and then stops the
        // update, so nothing is swapped or relaunched from the test process.
        fixture.route(kLinkPath + ".sig", {200, otherKey.sign(payload)}); // refused at the end
        auto updater = makeUpdater();
        QList<double> values;
        connect(updater.get(), &AutoUpdater::progressChanged, this,
                [&] { values << updater->progress(); });
        QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
        updater->installUpdate(link());
        QVERIFY(failed.wait(20000));
        // The first value is the reset to -1, so at least one more must have come from the
        // download itself.
        QVERIFY(values.size() >= 2);
        QCOMPARE(values.first(), -1.0);
        if (sizeKnown) {
            // Starts at the second value, since the first is -1 and stands for an unknown size.
            // From there on progress may stay level but not go back, and it must end at exactly 1.
            for (int i = 1; i < values.size(); ++i)
                QVERIFY(values.at(i) >= values.at(i - 1) && values.at(i) >= 0.0);
            QCOMPARE(values.last(), 1.0);
        } else {
            // Qt reports the total once the body has ended; until then none is known.
            QVERIFY2(values.size() >= 3, qPrintable(QString::number(values.size()) + " "
                                                    + QString::number(values.last())));
            // The last value is left out, as it may come from the total reported at the end.
            for (int i = 0; i < values.size() - 1; ++i)
                QCOMPARE(values.at(i), -1.0);
        }
        QCOMPARE(updater->progress(), values.last()); // a failure keeps the last value
    }

    // The whole road in a process of its own: download, check, relaunch
    // script, exit, swap, and the new program starting.
    void installsAndRelaunches_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("base64Signature");
        QTest::newRow("plain path") << "apps"
                                    << "Kavlo.AppImage" << false;
        // Each embedded command would create a file with a number of its own, so a leftover shows
        // which form of quoting broke. This row also covers a base64 signature with a line end
        // after it.
        QTest::newRow("quotes and command substitutions in the path")
                << "it's \"$(touch pwned1)\" `touch pwned2` $HOME"
                << "Kavlo '$(touch pwned3)'.AppImage" << true;
    }
    void installsAndRelaunches()
    {
        QFETCH(QString, folder);
        QFETCH(QString, image);
        QFETCH(bool, base64Signature);
        const QString dir = work->path() + QLatin1Char('/') + folder;
        QVERIFY(QDir().mkpath(dir));
        // From here on the member names this row's image, which init has not put into APPIMAGE.
        // The driver therefore gets the path through its own environment below.
        imagePath = dir + QLatin1Char('/') + image;
        QVERIFY(writeFile(imagePath, oldImage));
        const QByteArray sig = key.sign(payload);
        servePayload(payload, base64Signature ? sig.toBase64() + '\n' : sig);
        // The new program receives this path in KAVLO_TEST_MARKER, and the file appearing there is
        // the sign that it has started.
        const QString marker = work->path() + QStringLiteral("/marker");

        QProcess driver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPIMAGE"), imagePath);
        env.insert(QStringLiteral("TMPDIR"), tempDir);
        env.insert(QStringLiteral("KAVLO_TEST_MARKER"), marker);
        driver.setProcessEnvironment(env);
        // A command hidden in the path would create its file relative to the working directory, so
        // this is one of the two folders searched at the end.
        driver.setWorkingDirectory(work->path());
        QVERIFY(runDriver(driver, {link(), QString::fromLatin1(key.publicKeyBase64())}));
        const QByteArray out = driver.readAllStandardOutput();
        QVERIFY2(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0,
                 out.constData());
        // The first line of output carries the driver's process id after a prefix of four
        // characters. The script has to wait for exactly this process.
        const QByteArray pid = out.split('\n').value(0).mid(4);

        // The new program starts once the old process has gone.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
        QCOMPARE(readAll(marker), QByteArray("new program started\n"));
        QCOMPARE(readAll(imagePath), payload);
        // writeFile created the old image without the execute bit, so the bit must come from the
        // update.
        QVERIFY(QFileInfo(imagePath).isExecutable());
        QVERIFY(!QFile::exists(dir + QStringLiteral("/.kavlo-update-download.AppImage")));

        // Inside single quotes a shell expands nothing, so only the single quote itself needs
        // care: it closes the string, adds an escaped quote and opens it again. The name it's
        // becomes 'it'\''s'. The argument is taken by value because replace changes it in place.
        const auto quoted = [](QString s) {
            return "'" + s.replace(QLatin1Char('\''), QLatin1String("'\\''")).toUtf8() + "'";
        };
        const QByteArray download =
                quoted(dir + QStringLiteral("/.kavlo-update-download.AppImage"));
        const QByteArray target = quoted(imagePath);
        // The script polls with kill -0, which sends no signal and fails once the process has
        // gone. Only then is the image replaced, made executable and started in the background.
        // The text is compared byte for byte, so any change to the generated script must be
        // repeated here.
        const QByteArray expected = "#!/bin/sh\n"
                                    "while kill -0 "
                                    + pid
                                    + " 2>/dev/null; do sleep 0.2; done\n"
                                      "mv "
                                    + download + " " + target
                                    + "\n"
                                      "chmod +x "
                                    + target + "\n" + target + " >/dev/null 2>&1 &\n";
        const QString script = tempDir + QStringLiteral("/kavlo_update_relaunch.sh");
        QCOMPARE(readAll(script), expected);
        // The script must carry the execute bit for its owner.
        QVERIFY(QFileInfo(script).permissions() & QFile::ExeOwner);

        // Nothing in the paths was run as a command.
        for (const QString &where : {work->path(), dir})
            QCOMPARE(QDir(where).entryList({QStringLiteral("pwned*")}), QStringList());
    }

    // A redirect is followed only when it is not less safe than the request.
    void redirectsNeverLeaveHttps()
    {
        QTemporaryDir certDir(baseTemp + QStringLiteral("/kavlo-update-tls-XXXXXX"));
        QProcess openssl;
        openssl.setWorkingDirectory(certDir.path());
        // Makes a self-signed certificate and a key without a passphrase, so that QSslKey can load
        // it directly. The alternative name holds the IP address because the client checks the
        // certificate against the host in the URL, which is 127.0.0.1. The key type must match the
        // QSsl::Ec given when it is loaded.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                       QStringLiteral("cert.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // Blocking is fine here, since this program needs nothing from the test process.
        QVERIFY(openssl.waitForFinished(20000));
        QCOMPARE(openssl.exitCode(), 0);
        const QSslCertificate cert(readAll(certDir.filePath(QStringLiteral("cert.pem"))));
        const QSslKey privateKey(readAll(certDir.filePath(QStringLiteral("key.pem"))), QSsl::Ec);
        QVERIFY(!cert.isNull() && !privateKey.isNull());

        QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
        serverTls.setLocalCertificate(cert);
        serverTls.setPrivateKey(privateKey);
        HttpFixture secure(serverTls);
        QVERIFY(secure.listen());
        // The client trusts the test certificate as it would a real one.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration clientTls = original;
        // The certificate signed itself, so adding it as an authority is what makes the chain
        // verify. Without it the requests would fail on the certificate before any redirect was
        // seen.
        clientTls.addCaCertificate(cert);
        QSslConfiguration::setDefaultConfiguration(clientTls);
        // Restores the process-wide setting on each way out, including an early return from a
        // failed check. The guard holds a reference to the saved configuration, which is declared
        // earlier and so outlives it.
        const auto restore =
                qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });

        const QString httpsBase = secure.baseUrl().chopped(1);
        const QString httpBase = fixture.baseUrl().chopped(1);
        // The target of the downgrade exists and is signed, so a refusal cannot be put down to a
        // missing file.
        servePayload(payload, key.sign(payload)); // the plain-http copy
        secure.route(kLinkPath, {200, payload});
        secure.route(
                "/r/down.AppImage",
                {302,
                 {},
                 "text/html",
                 HttpFixture::Mode::Complete,
                 "Location: " + (httpBase + QString::fromLatin1(kLinkPath)).toUtf8() + "\r\n"});
        secure.route(
                "/r/moved.AppImage",
                {302,
                 {},
                 "text/html",
                 HttpFixture::Mode::Complete,
                 "Location: " + (httpsBase + QString::fromLatin1(kLinkPath)).toUtf8() + "\r\n"});
        // The signature is fetched under the link first asked for, not under the address it
        // redirects to. It comes from the wrong key, so the update stops after the check instead
        // of installing.
        secure.route("/r/moved.AppImage.sig", {200, otherKey.sign(payload)});

        { // HTTPS to HTTP: refused, nothing fetched over plain http.
            auto updater = makeUpdater();
            QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
            updater->installUpdate(httpsBase + QStringLiteral("/r/down.AppImage"));
            QVERIFY(failed.wait(20000));
            QVERIFY2(failed.at(0).at(0).toString().startsWith(kDownloadFailed),
                     qPrintable(failed.at(0).at(0).toString()));
            QVERIFY(fixture.requests.isEmpty());
            verifyNothingInstalled();
        }
        { // HTTPS to HTTPS: followed (the download then meets the signature check).
            auto updater = makeUpdater();
            QSignalSpy failed(updater.get(), &AutoUpdater::updateFailed);
            updater->installUpdate(httpsBase + QStringLiteral("/r/moved.AppImage"));
            QVERIFY(failed.wait(20000));
            // This message can only appear once the redirected body has arrived, so it proves more
            // than a plain failure would.
            QCOMPARE(failed.at(0).at(0).toString(), kUnsigned);
            QVERIFY(secure.requests.contains(kLinkPath));
            verifyNothingInstalled();
        }
    }

    void relaunchScriptIsNeverFollowedThroughALink()
    {
        // A link planted under the script's name is replaced, not written through.
        const QString victim = work->path() + QStringLiteral("/victim");
        // Known content, so that a script written through the link would show as a change in this
        // file.
        QVERIFY(writeFile(victim, "keep"));
        QVERIFY(QFile::link(victim, tempDir + QStringLiteral("/kavlo_update_relaunch.sh")));
        servePayload(payload, key.sign(payload));
        const QString marker = work->path() + QStringLiteral("/marker");
        QProcess driver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPIMAGE"), imagePath);
        env.insert(QStringLiteral("TMPDIR"), tempDir);
        env.insert(QStringLiteral("KAVLO_TEST_MARKER"), marker);
        driver.setProcessEnvironment(env);
        QVERIFY(runDriver(driver, {link(), QString::fromLatin1(key.publicKeyBase64())}));
        QCOMPARE(driver.exitCode(), 0);
        // The update still has to go all the way: the new program must start even though the
        // script's name was taken.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
        QCOMPARE(readAll(victim), QByteArray("keep"));
    }
};

// The test needs no display, so it runs with a QCoreApplication. The class has Q_OBJECT in a
// source file, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestAutoUpdater)
#include "tst_autoupdater.moc"
