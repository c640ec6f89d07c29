/*
 * Carries an update from a link to a restarted program as one chain of asynchronous steps:
 * download to disk, check a detached Ed25519 signature, unpack where the platform needs it, then
 * hand over to a detached script and quit. Each step gets the next one as a callback and runs it
 * on success; a failure reports through fail(), which ends the chain. The updating flag keeps a
 * second chain from starting meanwhile. Handlers run on the event loop, so state they share is
 * held by shared pointers captured in the lambdas. The script waits for this process to exit
 * before it replaces files.
 */
#include "autoupdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <openssl/evp.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Caps how much of a signature reply is kept in memory. A 64-byte signature takes 88 characters as
// base64, so this leaves ample room for surrounding whitespace.
constexpr qint64 kMaxSignatureBytes = 4096;
constexpr int kEd25519KeyBytes = 32;
constexpr int kEd25519SignatureBytes = 64;

// Returns the raw key, or an empty array when the decoded length is wrong. An empty key is the "no
// key" state that canSelfUpdate() and the install methods test for. Example: 44 base64 characters
// with one "=" give 32 bytes and pass; a 31-byte result becomes empty.
QByteArray decodeKey(const QByteArray &base64)
{
    const QByteArray raw = QByteArray::fromBase64(base64.trimmed());
    return raw.size() == kEd25519KeyBytes ? raw : QByteArray();
}

// A ".sig" file holds the 64-byte signature, raw or as base64 text.
QByteArray decodeSignature(const QByteArray &body)
{
    // The raw form is tested first and untrimmed, because a raw signature may begin or end with a
    // byte that looks like whitespace. The base64 form is 88 characters long, so the two cannot be
    // confused.
    if (body.size() == kEd25519SignatureBytes)
        return body;
    // Strict decoding rejects the whole body at the first invalid character, where the default
    // mode would skip it and might still arrive at 64 bytes.
    const auto decoded =
            QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == kEd25519SignatureBytes)
        return decoded.decoded;
    return {};
}

// Single-quoted for /bin/sh: nothing inside is expanded.
QByteArray shellQuoted(const QString &text)
{
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QByteArray("'") + quoted.toUtf8() + QByteArray("'");
}

// Adds quotes for the batch script without escaping, so the text must not contain a double quote
// itself. Windows file names cannot.
QByteArray doubleQuoted(const QString &text)
{
    return QByteArray("\"") + text.toUtf8() + QByteArray("\"");
}

// The characters after the last "." of the link's last path segment, when
// they are ASCII letters and digits only.
QString usableSuffix(const QUrl &url)
{
    // Taking only the path leaves out the query and fragment: "/dl/app.AppImage?v=1.2" yields
    // "AppImage", not "2". Without any slash, lastIndexOf() gives -1 and the segment starts at 0.
    const QString path = url.path(QUrl::FullyDecoded);
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = segment.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString suffix = segment.mid(dot + 1);
    if (suffix.isEmpty())
        return {};
    // The suffix becomes part of a local file name and of later commands, so one separator, quote
    // or space discards it entirely instead of being filtered out.
    for (const QChar c : suffix) {
        const char16_t u = c.unicode();
        const bool alnum =
                (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!alnum)
            return {};
    }
    return suffix;
}

bool startsWith(const QString &path, const QByteArray &magic)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the magic yields fewer bytes, so the comparison fails without a separate
    // length check.
    return file.read(magic.size()) == magic;
}

} // namespace

// The build's key comes from a string literal macro. A malformed value does not stop construction;
// it leaves the key empty and self-update disabled.
AutoUpdater::AutoUpdater(QObject *parent)
    : QObject(parent)
    , publicKey(decodeKey(QByteArrayLiteral(KAVLO_UPDATE_PUBLIC_KEY)))
{ }

AutoUpdater::~AutoUpdater() = default;

bool AutoUpdater::canSelfUpdate() const
{
    if (publicKey.isEmpty())
        return false;
#if defined(Q_OS_ANDROID)
    return false;
#elif defined(Q_OS_WIN)
    return true;
#elif defined(Q_OS_MACOS)
    // The executable sits in Name.app/Contents/MacOS, so two levels up is the bundle itself.
    // absolutePath() resolves the ".." parts, which lets the suffix test see "Name.app".
    const QDir bundle(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
    return bundle.absolutePath().endsWith(QLatin1String(".app"));
#else
    return !qEnvironmentVariable("APPIMAGE").isEmpty();
#endif
}

bool AutoUpdater::isUpdating() const { return updating; }
double AutoUpdater::progress() const { return progressValue; }

// canSelfUpdate is a CONSTANT property without a change signal, so call this before QML reads it.
void AutoUpdater::setPublicKey(const QByteArray &base64) { publicKey = decodeKey(base64); }

// Applies to downloads started afterwards; a running watchdog keeps the interval it was created
// with.
void AutoUpdater::setStallTimeout(int milliseconds) { stallTimeoutMs = milliseconds; }

bool AutoUpdater::verifySignature(const QByteArray &key, const uchar *data, qint64 size,
                                  const QByteArray &signature)
{
    // The length checks come first because the sizes are cast to size_t below, where a negative
    // value would turn into a huge one. A null pointer counts as unverified.
    if (key.size() != kEd25519KeyBytes || signature.size() != kEd25519SignatureBytes || !data
        || size < 0)
        return false;
    EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
            size_t(key.size()));
    if (!pkey)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = false;
    // The digest argument must be null, since Ed25519 does its own hashing. It also has no
    // incremental form here: the whole message goes into one EVP_DigestVerify call, which is why
    // the caller maps the complete file.
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1) {
        // Compared with 1 exactly, as the call returns 0 for a mismatch and may return a negative
        // value for other errors, which would count as true in a plain test.
        ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                              size_t(signature.size()), data, size_t(size))
             == 1;
    }
    // Reached with a null context when its allocation failed; the free function accepts that.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

void AutoUpdater::installUpdate(const QString &url)
{
    // A call during a running update is dropped silently, without a signal. After a successful
    // hand-over the flag stays set, because the process is about to quit.
    if (updating)
        return;
    setUpdating(true);
    // A negative progress means the amount is not known yet.
    setProgress(-1.0);

    const QUrl link(url, QUrl::TolerantMode);
#if defined(Q_OS_ANDROID)
    installAndroid(link);
#elif defined(Q_OS_WIN)
    installWindows(link);
#elif defined(Q_OS_MACOS)
    installMacos(link);
#else
    installLinux(link);
#endif
}

void AutoUpdater::fail(const QString &message)
{
    // The flag is cleared before the signal so that a slot may call installUpdate() again at once.
    // For the same reason callers remove their files before calling fail(): a retry can use the
    // same path.
    setUpdating(false);
    emit updateFailed(message);
}

void AutoUpdater::setUpdating(bool value)
{
    if (updating == value)
        return;
    updating = value;
    emit isUpdatingChanged();
}

void AutoUpdater::setProgress(double value)
{
    progressValue = value;
    emit progressChanged();
}

QNetworkReply *AutoUpdater::startDownload(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return network.get(request);
}

// Aborts the reply when it moves no data for the stall time-out; `stalled`
// then tells the finished handler why the reply ended.
void AutoUpdater::watchForStall(QNetworkReply *reply, const std::shared_ptr<bool> &stalled)
{
    // Being a child of the reply, the timer is deleted with it, so the lambdas below cannot
    // outlive the reply they use.
    auto *watchdog = new QTimer(reply);
    watchdog->setSingleShot(true);
    watchdog->setInterval(stallTimeoutMs);
    connect(watchdog, &QTimer::timeout, reply, [reply, stalled] {
        *stalled = true;
        // The flag has to be set before this call, because abort() can emit finished() before it
        // returns and the handler reads the flag.
        reply->abort();
    });
    // Starting a running timer restarts its countdown, so the limit applies to each silent gap,
    // not to the whole transfer.
    const auto kick = [watchdog] { watchdog->start(); };
    connect(reply, &QNetworkReply::readyRead, watchdog, kick);
    connect(reply, &QNetworkReply::downloadProgress, watchdog, kick);
    connect(reply, &QNetworkReply::metaDataChanged, watchdog, kick);
    // The reply is deleted later through the event loop; stopping here keeps the timer from firing
    // on a finished reply in between.
    connect(reply, &QNetworkReply::finished, watchdog, &QTimer::stop);
    // Started before any signal arrives, so a server that never answers also runs into the
    // time-out.
    watchdog->start();
}

// Streams the body to disk and calls onDone with the path once the file is complete and closed. On
// each failure after opening, the partial file is removed and fail() is called instead.
void AutoUpdater::downloadTo(const QUrl &url, const QString &dir, const QString &baseName,
                             DoneCallback onDone)
{
    QDir().mkpath(dir);
    // With base name ".kavlo-update-download" and a link ending in "app.AppImage", the target
    // becomes ".kavlo-update-download.AppImage". Keeping the suffix matters to Expand-Archive,
    // which goes by the .zip extension.
    QString target = dir + QLatin1Char('/') + baseName;
    const QString suffix = usableSuffix(url);
    if (!suffix.isEmpty())
        target += QLatin1Char('.') + suffix;

    auto file = std::make_shared<QFile>(target);
    // Opened before the request is sent, so an unwritable directory fails without network traffic.
    // Truncating drops what an earlier attempt left behind.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(tr("Couldn't write the update to disk."));
        return;
    }

    QNetworkReply *reply = startDownload(url);
    auto stalled = std::make_shared<bool>(false);
    auto writeFailed = std::make_shared<bool>(false);
    watchForStall(reply, stalled);

    connect(reply, &QNetworkReply::readyRead, this, [reply, file, writeFailed] {
        if (*writeFailed)
            return;
        const QByteArray chunk = reply->readAll();
        // A short write, for example on a full disk, ends the transfer early. The flag is set
        // first so the finished handler can tell this abort from a network error.
        if (file->write(chunk) != chunk.size()) {
            *writeFailed = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The total is -1 when the server announces no length, which keeps progress indeterminate.
        // 50 of 200 bytes gives 0.25.
        setProgress(total > 0 ? double(received) / double(total) : -1.0);
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, file, stalled, writeFailed, onDone = std::move(onDone)] {
                reply->deleteLater();
                // Picks up bytes that arrived after the last readyRead. After an error they are
                // pointless, as the file is removed below.
                if (!*writeFailed && reply->error() == QNetworkReply::NoError) {
                    const QByteArray rest = reply->readAll();
                    if (file->write(rest) != rest.size())
                        *writeFailed = true;
                }
                // QFile buffers its writes, so a full disk may show up only here.
                bool flushed = file->flush();
#ifdef Q_OS_UNIX
                // Forces the data to disk while the handle is still open. Otherwise a power loss
                // after the later move could leave a truncated image in place of the old one.
                flushed = flushed && ::fsync(file->handle()) == 0;
#endif
                const qint64 written = file->size();
                file->close();
                const QString path = file->fileName();

                // The order of these checks picks the right message: a write failure and a stall
                // both abort the reply and so also set its error, which must therefore be looked
                // at last.
                if (*writeFailed || !flushed || file->error() != QFileDevice::NoError) {
                    QFile::remove(path);
                    fail(tr("Couldn't write the update to disk."));
                    return;
                }
                if (*stalled) {
                    QFile::remove(path);
                    fail(tr("Download failed: %1").arg(tr("no data arrived for too long")));
                    return;
                }
                if (reply->error() != QNetworkReply::NoError) {
                    QFile::remove(path);
                    fail(tr("Download failed: %1").arg(reply->errorString()));
                    return;
                }
                // The announced length counts the bytes as sent; it only says
                // something about the file when the body was not re-encoded.
                const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
                const QByteArray encoding =
                        reply->rawHeader("Content-Encoding").trimmed().toLower();
                // Catches a body cut short: 1000 bytes announced but 900 written removes the file.
                // Without an announced length the check is skipped.
                if (announced.isValid() && (encoding.isEmpty() || encoding == "identity")
                    && announced.toLongLong() != written) {
                    QFile::remove(path);
                    fail(tr("Couldn't write the update to disk."));
                    return;
                }
                onDone(path);
            });
}

// Fetches the detached signature (the link with ".sig" appended) and runs
// `onVerified` only when it verifies the downloaded file under the update key.
// Anything else removes the download and fails.
void AutoUpdater::verifyThen(const QUrl &url, const QString &path, std::function<void()> onVerified)
{
    // The fragment is removed first because the suffix would otherwise end up inside it:
    // "/app.zip#notes" becomes "/app.zip.sig". Encoding fully and parsing strictly keeps existing
    // percent escapes unchanged.
    const QUrl signatureUrl(url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded)
                                    + QStringLiteral(".sig"),
                            QUrl::StrictMode);
    QNetworkReply *reply = startDownload(signatureUrl);
    auto stalled = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    auto body = std::make_shared<QByteArray>();
    watchForStall(reply, stalled);

    connect(reply, &QNetworkReply::readyRead, this, [reply, body, tooLarge] {
        if (*tooLarge)
            return;
        body->append(reply->readAll());
        // Bounds memory use whatever length the server sends. The chunk that crosses the limit is
        // the last one appended here.
        if (body->size() > kMaxSignatureBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, path, stalled, tooLarge, body, onVerified = std::move(onVerified)] {
                reply->deleteLater();
                if (!*tooLarge && reply->error() == QNetworkReply::NoError)
                    body->append(reply->readAll());

                // An oversized body also ends with an aborted reply, but it is left out here so
                // that it is reported below as a missing signature and not as a download failure.
                if (*stalled || (!*tooLarge && reply->error() != QNetworkReply::NoError)) {
                    QFile::remove(path);
                    fail(tr("Download failed: %1")
                                 .arg(*stalled ? tr("no data arrived for too long")
                                               : reply->errorString()));
                    return;
                }

                bool verified = false;
                const QByteArray signature = *tooLarge ? QByteArray() : decodeSignature(*body);
                QFile file(path);
                // Each condition that fails leaves verified false, so an unreadable or empty file
                // is treated like a bad signature. Mapping needs a non-zero size.
                if (!signature.isEmpty() && file.open(QIODevice::ReadOnly) && file.size() > 0) {
                    // Mapping gives the verifier one contiguous block without copying a large
                    // download into memory.
                    if (uchar *data = file.map(0, file.size())) {
                        verified = verifySignature(publicKey, data, file.size(), signature);
                        file.unmap(data);
                    }
                }
                // Closed before the removal below and before onVerified(), because Windows refuses
                // to delete a file that is still open.
                file.close();
                if (!verified) {
                    QFile::remove(path);
                    fail(tr("The downloaded update isn't signed by Kavlo, so it wasn't "
                            "installed."));
                    return;
                }
                onVerified();
            });
}

QString AutoUpdater::scriptPath(const QString &fileName) const
{
    return QDir::tempPath() + QLatin1Char('/') + fileName;
}

// Writes a relaunch script into the temporary directory. With
// `replaceExisting` false, a leftover file of that name is removed first and
// the script is created exclusively, so no existing file or link is followed.
bool AutoUpdater::writeScript(const QString &fileName, const QByteArray &content,
                              bool replaceExisting)
{
    const QString path = scriptPath(fileName);
    QFile script(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (replaceExisting) {
        mode |= QIODevice::Truncate;
    } else {
        // The result can be ignored: if the old file is still there, opening with NewOnly fails
        // and the method returns false.
        QFile::remove(path);
        mode |= QIODevice::NewOnly;
    }
    if (!script.open(mode))
        return false;
    // Flushing here makes buffered write errors count, so a half-written script is removed and not
    // run.
    const bool written = script.write(content) == content.size() && script.flush();
    script.close();
    if (!written) {
        QFile::remove(path);
        return false;
    }
    return true;
}

// Writes the relaunch shell script, starts it detached and quits; the
// script waits for this process to end before it replaces anything.
void AutoUpdater::runRelaunchShellScript(const QByteArray &content)
{
    const QString fileName = QStringLiteral("kavlo_update_relaunch.sh");
    if (!writeScript(fileName, content, false)) {
        fail(tr("Couldn't prepare the updater script."));
        return;
    }
    const QString path = scriptPath(fileName);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);

    // Started detached so that the script outlives this process, whose exit it waits for.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {path})) {
        fail(tr("Couldn't prepare the updater script."));
        return;
    }
    // Quitting comes after a confirmed start; on the failure paths above the program keeps
    // running.
    quitApplication();
}

// Only asks the event loop to end, so the code after the call still runs until control returns to
// the loop.
void AutoUpdater::quitApplication() { QCoreApplication::exit(0); }

void AutoUpdater::installLinux(const QUrl &url)
{
    const QString image = qEnvironmentVariable("APPIMAGE");
    if (image.isEmpty()) {
        fail(tr("Not running from an AppImage -- can't self-update this build."));
        return;
    }
    // Tested before the download, since without a key nothing fetched could pass verifyThen().
    if (publicKey.isEmpty()) {
        fail(tr("This build can't verify updates, so it can't update itself."));
        return;
    }
    // Downloading beside the image keeps both on one file system, so the later mv is a plain
    // rename that swaps the file in one step.
    const QString dir = QFileInfo(image).absolutePath();
    downloadTo(url, dir, QStringLiteral(".kavlo-update-download"),
               [this, url, image](const QString &download) {
                   // The literal is split because "E" is a hex digit and would otherwise be read
                   // as part of the \x7f escape. Checking the header first rejects, say, a web
                   // page served in place of the image before the signature is fetched.
                   if (!startsWith(download, QByteArrayLiteral("\x7f"
                                                               "ELF"))) {
                       QFile::remove(download);
                       fail(tr("Couldn't write the update to disk."));
                       return;
                   }
                   verifyThen(url, download,
                              [this, download, image] { relaunchLinux(download, image); });
               });
}

void AutoUpdater::relaunchLinux(const QString &download, const QString &image)
{
    // Adds the execute bits to those already set; the rename in the script carries them over to
    // the final name.
    QFile::setPermissions(download, QFile::permissions(download) | QFileDevice::ExeOwner
                                            | QFileDevice::ExeGroup | QFileDevice::ExeOther);

    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    QByteArray content;
    content += "#!/bin/sh\n";
    // Signal 0 delivers nothing and just tests whether the process exists, so the loop ends once
    // this program is gone.
    content += "while kill -0 " + pid + " 2>/dev/null; do sleep 0.2; done\n";
    content += "mv " + shellQuoted(download) + ' ' + shellQuoted(image) + '\n';
    content += "chmod +x " + shellQuoted(image) + '\n';
    // Runs in the background so the script can finish while the new program goes on.
    content += shellQuoted(image) + " >/dev/null 2>&1 &\n";
    runRelaunchShellScript(content);
}

// Runs an extraction tool; a tool that ends with a non-zero exit code or
// cannot be started at all fails the install.
void AutoUpdater::extractArchive(const QString &program, const QStringList &arguments,
                                 const QString &archivePath, std::function<void()> onExtracted)
{
    auto *process = new QProcess(this);
    // Shared by both handlers so that whichever signal comes first settles the outcome and
    // onExtracted or fail() runs once.
    auto handled = std::make_shared<bool>(false);
    connect(process, &QProcess::finished, this,
            [this, process, archivePath, handled, onExtracted](int exitCode) {
                if (*handled)
                    return;
                *handled = true;
                process->deleteLater();
                // The archive is no longer needed whatever the exit code, so it goes before the
                // result is examined.
                QFile::remove(archivePath);
                if (exitCode != 0) {
                    fail(tr("Couldn't extract the update."));
                    return;
                }
                onExtracted();
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, archivePath, handled](QProcess::ProcessError error) {
                // A tool that never started emits no finished(), so that case is handled here.
                // Other errors, such as a crash, are left to the finished handler.
                if (error != QProcess::FailedToStart || *handled)
                    return;
                *handled = true;
                process->deleteLater();
                QFile::remove(archivePath);
                fail(tr("Couldn't extract the update."));
            });
    process->start(program, arguments);
}

void AutoUpdater::installWindows(const QUrl &url)
{
    if (publicKey.isEmpty()) {
        fail(tr("This build can't verify updates, so it can't update itself."));
        return;
    }
    const QString work = QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                         + QStringLiteral("/kavlo-update");
    downloadTo(
            url, work, QStringLiteral("kavlo-update"), [this, url, work](const QString &archive) {
                verifyThen(url, archive, [this, work, archive] {
                    const QString extracted = work + QStringLiteral("/extracted");
                    // Clears leftovers of an earlier attempt, which xcopy would otherwise carry
                    // into the program's directory.
                    QDir(extracted).removeRecursively();
                    QDir().mkpath(extracted);
                    // The two-argument arg() substitutes both places in one pass, so a "%2" inside
                    // the archive path is not replaced by mistake.
                    const QString command =
                            QStringLiteral("Expand-Archive -Path '%1' -DestinationPath '%2' -Force")
                                    .arg(QDir::fromNativeSeparators(archive),
                                         QDir::fromNativeSeparators(extracted));
                    extractArchive(
                            QStringLiteral("powershell"),
                            {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), command},
                            archive, [this, extracted] {
                                const QByteArray pid =
                                        QByteArray::number(QCoreApplication::applicationPid());
                                const QString appDir = QCoreApplication::applicationDirPath();
                                const QString exe =
                                        appDir + QLatin1Char('/')
                                        + QFileInfo(QCoreApplication::applicationFilePath())
                                                  .fileName();
                                const auto native = [](const QString &p) {
                                    return doubleQuoted(QDir::toNativeSeparators(p));
                                };
                                QByteArray content;
                                content += "@echo off\r\n";
                                content += ":wait\r\n";
                                // tasklist succeeds even when no process matches, so find searches
                                // its output for the pid. Its exit code is 0 while the pid is
                                // listed, which makes "if not errorlevel 1" wait a second and
                                // loop.
                                content += "tasklist /FI \"PID eq " + pid + "\" | find \"" + pid
                                           + "\" >nul\r\n";
                                content += "if not errorlevel 1 (\r\n";
                                content += "  timeout /t 1 /nobreak >nul\r\n";
                                content += "  goto wait\r\n";
                                content += ")\r\n";
                                // Copies the contents of the extracted directory over the
                                // program's own, so the archive must have the same layout, with
                                // the executable under its present name. Files missing from the
                                // update stay in place.
                                content += "xcopy /E /Y /I " + native(extracted) + ' '
                                           + native(appDir) + "\r\n";
                                // start takes its first quoted argument as the window title;
                                // without the empty one, the program path would be used as the
                                // title.
                                content += "start \"\" " + native(exe) + "\r\n";
                                content += "rmdir /S /Q " + native(extracted) + "\r\n";
                                // The script deletes itself, which has to be the last step because
                                // cmd reads a batch file as it runs.
                                content += "del \"%~f0\"\r\n";
                                const QString fileName =
                                        QStringLiteral("kavlo_update_relaunch.bat");
                                if (!writeScript(fileName, content, true)) {
                                    fail(tr("Couldn't prepare the updater script."));
                                    return;
                                }
                                if (!QProcess::startDetached(
                                            QStringLiteral("cmd.exe"),
                                            {QStringLiteral("/c"), scriptPath(fileName)})) {
                                    fail(tr("Couldn't prepare the updater script."));
                                    return;
                                }
                                quitApplication();
                            });
                });
            });
}

void AutoUpdater::installMacos(const QUrl &url)
{
    if (publicKey.isEmpty()) {
        fail(tr("This build can't verify updates, so it can't update itself."));
        return;
    }
    // Worked out before the download and captured, so a program outside a bundle fails early and
    // the script later replaces this same path.
    const QString installed =
            QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).absolutePath();
    if (!installed.endsWith(QLatin1String(".app"))) {
        fail(tr("Not running from an app bundle -- can't self-update this build."));
        return;
    }
    const QString work = QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                         + QStringLiteral("/kavlo-update");
    downloadTo(
            url, work, QStringLiteral("kavlo-update"),
            [this, url, work, installed](const QString &archive) {
                verifyThen(url, archive, [this, work, archive, installed] {
                    const QString extracted = work + QStringLiteral("/extracted");
                    QDir(extracted).removeRecursively();
                    QDir().mkpath(extracted);
                    extractArchive(
                            QStringLiteral("ditto"),
                            {QStringLiteral("-x"), QStringLiteral("-k"), archive, extracted},
                            archive, [this, extracted, installed] {
                                QString bundleName;
                                const QStringList names = QDir(extracted).entryList(
                                        {QStringLiteral("*.app")},
                                        QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
                                // Takes the first bundle whose name has none of these
                                // shell-special characters. The listing is unsorted, so an archive
                                // should contain a single bundle.
                                for (const QString &name : names) {
                                    if (name.contains(QLatin1Char('"'))
                                        || name.contains(QLatin1Char('\\'))
                                        || name.contains(QLatin1Char('$'))
                                        || name.contains(QLatin1Char('`')))
                                        continue;
                                    bundleName = name;
                                    break;
                                }
                                if (bundleName.isEmpty()) {
                                    fail(tr("The downloaded update didn't contain an app bundle."));
                                    return;
                                }
                                const QString bundle = extracted + QLatin1Char('/') + bundleName;
                                const QByteArray pid =
                                        QByteArray::number(QCoreApplication::applicationPid());
                                QByteArray content;
                                content += "#!/bin/sh\n";
                                content += "while kill -0 " + pid
                                           + " 2>/dev/null; do sleep 0.3; done\n";
                                // ditto merges into an existing directory, so the old bundle is
                                // removed first to keep its files from mixing with the new ones.
                                content += "rm -rf " + shellQuoted(installed) + '\n';
                                content += "ditto " + shellQuoted(bundle) + ' '
                                           + shellQuoted(installed) + '\n';
                                content += "open " + shellQuoted(installed) + '\n';
                                // Comes after the copy, since the source bundle lies inside this
                                // directory.
                                content += "rm -rf " + shellQuoted(extracted) + '\n';
                                runRelaunchShellScript(content);
                            });
                });
            });
}

void AutoUpdater::installAndroid(const QUrl &)
{
    // Going through fail() resets the updating flag that installUpdate() has just set and tells
    // the caller.
    fail(tr("Self-update isn't supported on this platform."));
}
