#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// Asks the chat service for the latest client release and announces it when it
// is newer than this build and offers an HTTPS download for this platform.
// Every failure is silent: the next periodic check simply tries again.
class UpdateChecker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The running build's version text ("2.1.3"), the one the entry point gives
    // the application.
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
public:
    explicit UpdateChecker(QObject *parent = nullptr);

    Q_INVOKABLE void checkForUpdate();

    static QString currentVersion();

    // --- native-only hooks (not part of the QML interface) -------------------
    // Points the checker at another service base URL (tests).
    void setBaseUrl(const QString &url);
    // Called after each reply has been handled, whatever it held (tests).
    std::function<void()> replyHandledObserver;

signals:
    void updateAvailable(const QString &version, const QString &downloadUrl);

private:
    void handleReply(class QNetworkReply *reply);

    QNetworkAccessManager network;
    QString baseUrl;
};
