// Read access to the session object's private state for the session tests.
#pragma once

#include "authclient.h"

#include <QNetworkReply>

// Reads and sets members of AuthClient directly through static functions, which compiles only
// while AuthClient grants this class access. The plain getters return copies, so a test holds a
// snapshot that does not follow later changes in the client.
class SessionProbe
{
public:
    static QString token(const AuthClient &c) { return c.sessionToken; }
    static QByteArray privateKey(const AuthClient &c) { return c.myPrivateKey; }
    static QByteArray publicKey(const AuthClient &c) { return c.myPublicKey; }
    static qint64 userId(const AuthClient &c) { return c.myUserId; }
    static QString pendingPassword(const AuthClient &c) { return c.pendingPassword; }
    static bool rememberSession(const AuthClient &c) { return c.rememberSession; }
    static QString resetToken(const AuthClient &c) { return c.resetToken; }
    // Judged by the stored connection name alone; the database itself is not asked.
    static bool cacheOpen(const AuthClient &c) { return !c.cacheConnectionName.isEmpty(); }
    static bool syncTimerActive(const AuthClient &c) { return c.syncTimer.isActive(); }
    static quint64 generation(const AuthClient &c) { return c.sessionGeneration; }
    // The request to `script` that the client is still waiting on, if any.
    static QNetworkReply *outstandingReply(const AuthClient &c, const QString &script)
    {
        // QNetworkAccessManager is the parent of its replies, and finished ones remain children
        // until deleted, hence the isFinished() test. The leading slash makes "login.php" match
        // "/api/login.php" but not "/api/x_login.php". The manager keeps ownership of the result.
        const auto replies = c.networkManager.findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies)
            if (!reply->isFinished() && reply->url().path().endsWith(QLatin1Char('/') + script))
                return reply;
        return nullptr;
    }

    // Assigns the field and nothing else: no other AuthClient code runs.
    static void setFriends(AuthClient &c, const QVariantList &friends) { c.m_friends = friends; }
    static void setPrivateKey(AuthClient &c, const QByteArray &key) { c.myPrivateKey = key; }
    static void applyProfileFields(AuthClient &c, const QJsonObject &user)
    {
        c.applyProfileFields(user);
    }
    static QByteArray sharedSecretWith(const AuthClient &c, const QString &name)
    {
        return c.sharedSecretWith(name);
    }
};
