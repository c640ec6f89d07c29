#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QNetworkReply;

// Replaces the running program with a newer release and starts the new one.
//
// On Linux this works when the program runs as an AppImage (APPIMAGE names the
// image): the new image is downloaded beside it, checked (announced length,
// ELF header, Ed25519 signature from the link with ".sig" appended, verified
// against the build's update key), and a small detached shell script waits
// for this process to exit, moves the new image over the old one and starts
// it. A build without an update key never installs anything it downloads.
class AutoUpdater : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool canSelfUpdate READ canSelfUpdate CONSTANT)
    Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY isUpdatingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
public:
    explicit AutoUpdater(QObject *parent = nullptr);
    ~AutoUpdater() override;

    bool canSelfUpdate() const;
    bool isUpdating() const;
    double progress() const;

    Q_INVOKABLE void installUpdate(const QString &url);

    // --- native-only hooks (not part of the QML interface) -------------------
    // Replaces the build's update key (base64 of the raw 32-byte Ed25519 public
    // key); an empty or malformed key disables self-update (tests).
    void setPublicKey(const QByteArray &base64);
    // How long a download may move no data before it fails (tests).
    void setStallTimeout(int milliseconds);

    // True when `signature` (64 bytes) is a valid Ed25519 signature of
    // `data` under the raw 32-byte `publicKey`.
    static bool verifySignature(const QByteArray &publicKey, const uchar *data, qint64 size,
                                const QByteArray &signature);

signals:
    void isUpdatingChanged();
    void progressChanged();
    void updateFailed(const QString &message);

private:
    using DoneCallback = std::function<void(const QString &path)>;

    void fail(const QString &message);
    void setUpdating(bool value);
    void setProgress(double value);

    QNetworkReply *startDownload(const QUrl &url);
    void watchForStall(QNetworkReply *reply, const std::shared_ptr<bool> &stalled);
    void downloadTo(const QUrl &url, const QString &dir, const QString &baseName,
                    DoneCallback onDone);
    void verifyThen(const QUrl &url, const QString &path, std::function<void()> onVerified);

    void installLinux(const QUrl &url);
    void relaunchLinux(const QString &downloadPath, const QString &imagePath);
    void installWindows(const QUrl &url);
    void installMacos(const QUrl &url);
    void installAndroid(const QUrl &url);
    void extractArchive(const QString &program, const QStringList &arguments,
                        const QString &archivePath, std::function<void()> onExtracted);

    bool writeScript(const QString &fileName, const QByteArray &content, bool replaceExisting);
    QString scriptPath(const QString &fileName) const;
    void runRelaunchShellScript(const QByteArray &content);
    void quitApplication();

    QNetworkAccessManager network;
    bool updating = false;
    double progressValue = -1.0;
    QByteArray publicKey;
    int stallTimeoutMs = 60000;
};
