// Read access to the session object's private state for the session tests.
#pragma once

#include "authclient.h"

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
    static bool cacheOpen(const AuthClient &c) { return !c.cacheConnectionName.isEmpty(); }
    static bool syncTimerActive(const AuthClient &c) { return c.syncTimer.isActive(); }
    static quint64 generation(const AuthClient &c) { return c.sessionGeneration; }

    static void setFriends(AuthClient &c, const QVariantList &friends) { c.m_friends = friends; }
    static void setPrivateKey(AuthClient &c, const QByteArray &key) { c.myPrivateKey = key; }
    static void applyProfileFields(AuthClient &c, const QJsonObject &user) { c.applyProfileFields(user); }
    static QByteArray sharedSecretWith(const AuthClient &c, const QString &name) { return c.sharedSecretWith(name); }
};
