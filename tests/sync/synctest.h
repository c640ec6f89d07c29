// Shared by the sync, people and profile tests: a signed-in session object
// against the local chat service, a recorder of what it announces, and
// readers of the service's request log.
#pragma once

#include "../common/kavlotestserver.h"
#include "authclient.h"
#include "crypto.h"
#include "recorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

namespace synctest {

inline const QString kPassword = QStringLiteral("Secret-pass1");

// Signs the client in and waits until its first sync has been applied.
inline bool signIn(AuthClient &client, KavloTestServer &server, const QString &username,
                   const QString &password = kPassword)
{
    client.setBaseUrl(server.baseUrl());
    bool synced = false;
    const auto connection =
            QObject::connect(&client, &AuthClient::groupChatsChanged, [&synced] { synced = true; });
    client.login(username, password, false);
    const bool ok = QTest::qWaitFor([&] { return client.sessionReady() && synced; }, 20000);
    QObject::disconnect(connection);
    return ok;
}

// Runs syncs until `condition` holds (the timer also runs one every 1.5 s).
template<typename Condition>
bool syncUntil(AuthClient &client, Condition condition, int timeoutMs = 8000)
{
    return QTest::qWaitFor(
            [&] {
                if (condition())
                    return true;
                client.refreshFriends();
                QTest::qWait(50);
                return condition();
            },
            timeoutMs);
}

inline QJsonObject bodyOf(const QJsonObject &loggedRequest)
{
    return QJsonDocument::fromJson(loggedRequest.value("body").toString().toUtf8()).object();
}

// Waits for the first logged request to `script` and returns its JSON body.
inline bool waitForRequest(KavloTestServer &server, const QString &script,
                           QJsonObject *body = nullptr, int timeoutMs = 5000)
{
    QList<QJsonObject> found;
    const bool ok = QTest::qWaitFor(
            [&] {
                found = server.requestsTo(script);
                return !found.isEmpty();
            },
            timeoutMs);
    if (ok && body)
        *body = bodyOf(found.first());
    return ok;
}

inline qint64 userIdOf(KavloTestServer &server, const QString &token)
{
    return server.get("sync.php", token).value("me").toObject().value("id").toInteger();
}

// Registers a key pair for an account directly with the service and returns it.
inline KavloCrypto::KeyPair registerKeys(KavloTestServer &server, const QString &token)
{
    const KavloCrypto::KeyPair pair = KavloCrypto::generateKeyPair();
    const QJsonObject reply = server.post(
            "keys_register.php",
            {{"publicKey", QString::fromLatin1(pair.publicKey.toBase64())},
             {"encryptedPrivateKey", QString::fromLatin1(KavloCrypto::randomBytes(48).toBase64())},
             {"privateKeyNonce", QString::fromLatin1(KavloCrypto::randomBytes(12).toBase64())},
             {"keySalt", QString::fromLatin1(KavloCrypto::randomBytes(16).toBase64())},
             {"keyKdfIterations", 200000}},
            token);
    return reply.value("ok").toBool() ? pair : KavloCrypto::KeyPair();
}

// Sends a direct message from the token's account, sealed under `secret`
// (random bytes when the secret is empty: a payload nobody can open).
inline bool sendMessage(KavloTestServer &server, const QString &token, qint64 toUserId,
                        const QString &type, const QByteArray &plaintext, const QByteArray &secret)
{
    const QByteArray key = secret.isEmpty() ? KavloCrypto::randomBytes(32) : secret;
    const KavloCrypto::Sealed sealed = KavloCrypto::seal(plaintext, key);
    QJsonObject body{{"toUserId", toUserId},
                     {"ciphertext", QString::fromLatin1(sealed.ciphertext.toBase64())},
                     {"nonce", QString::fromLatin1(sealed.nonce.toBase64())},
                     {"type", type},
                     {"clientNonce", AuthClient::generateNonce()}};
    if (type == "voice" || type == "video") {
        body.insert("mimeType", type == "voice" ? "audio/mp4" : "video/mp4");
        body.insert("durationMs", 1200);
    } else if (type == "image") {
        body.insert("mimeType", "image/png");
    }
    return server.post("messages_send.php", body, token).value("ok").toBool();
}

// Settings of the test process go to a folder of its own; its message cache
// and media (under the test-mode standard locations, named after the test)
// start empty.
inline void isolateSettings(const QString &folder, const QString &testName)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QCoreApplication::setOrganizationName("KavloTest");
    QCoreApplication::setApplicationName(testName);
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation})
        QDir(QStandardPaths::writableLocation(location)).removeRecursively();
}

} // namespace synctest
