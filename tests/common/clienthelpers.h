// Client-side helpers for tests against the local chat service (header only).
//
//   KavloTestServer server;
//   QVERIFY(server.start());
//   QVERIFY(server.createAccount("alice", "Secret-pass1"));
//   auto alice = KavloClient::signIn(server, "alice", "Secret-pass1");
//   QVERIFY(alice);   // signed in, keys set up, first sync applied
//
// Notes for test authors:
// - Use QTEST_MAIN (a QGuiApplication), not QTEST_GUILESS_MAIN: the session
//   object's sound effects can hang the process at exit under a bare
//   QCoreApplication on Qt 6.4.
// - Call KavloClient::isolateUserFolders() first thing in initTestCase (before
//   anything touches QSettings or QStandardPaths), so that settings, message
//   caches and media land in a temporary folder and not in the real home.
#pragma once

#include "authclient.h"
#include "kavlotestserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace KavloClient {

// Points the XDG configuration, data, cache and runtime-independent folders
// at a temporary folder that lives until the process ends, and sets the
// organisation and application names the program uses. Returns that folder.
inline QString isolateUserFolders()
{
    static QTemporaryDir root;
    const QDir dir(root.path());
    for (const char *name : {"config", "data", "cache"})
        dir.mkpath(QString::fromLatin1(name));
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Kavlo"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavlo"));
    return root.path();
}

// Waits until the client's sign-in or resume has taken its last step: keys
// fetched, unwrapped or registered, presence sent, first sync sent and the
// sync timer running.
inline bool waitForSessionReady(AuthClient &client, int timeoutMs = 15000)
{
    return QTest::qWaitFor([&] { return client.sessionReady(); }, timeoutMs);
}

// A new client pointed at `server`, signed in as `username` and ready to use:
// key setup has finished and the first sync has been applied (friends,
// requests and groups are known). Returns nullptr when any step fails; the
// reason is written to the test log.
inline std::unique_ptr<AuthClient> signIn(KavloTestServer &server, const QString &username,
                                          const QString &password, bool remember = false,
                                          int timeoutMs = 15000)
{
    auto client = std::make_unique<AuthClient>();
    client->setBaseUrl(server.baseUrl());
    QSignalSpy succeeded(client.get(), &AuthClient::loginSucceeded);
    QSignalSpy failed(client.get(), &AuthClient::loginFailed);
    QSignalSpy synced(client.get(), &AuthClient::friendsChanged);
    client->login(username, password, remember);
    if (!QTest::qWaitFor([&] { return succeeded.count() + failed.count() > 0; }, timeoutMs)) {
        qWarning("signIn(%s): no answer to the sign-in", qPrintable(username));
        return nullptr;
    }
    if (!failed.isEmpty()) {
        qWarning("signIn(%s): sign-in refused: %s", qPrintable(username),
                 qPrintable(failed.first().first().toString()));
        return nullptr;
    }
    if (!waitForSessionReady(*client, timeoutMs)) {
        qWarning("signIn(%s): key setup did not finish", qPrintable(username));
        return nullptr;
    }
    if (!QTest::qWaitFor([&] { return !synced.isEmpty(); }, timeoutMs)) {
        qWarning("signIn(%s): the first sync was not applied", qPrintable(username));
        return nullptr;
    }
    return client;
}

// Asks for a sync now and waits until the next sync reply has been applied.
// When a sync was already in flight, its reply is the one waited for (it
// may predate changes made just before this call: call it twice then).
inline bool syncNow(AuthClient &client, int timeoutMs = 10000)
{
    QSignalSpy synced(&client, &AuthClient::friendsChanged);
    client.refreshFriends();
    return synced.wait(timeoutMs);
}

// Signs in every user of `usernames` (one client each, in that order, all
// with `password`), then syncs each client twice, so that every one has the
// public keys registered by those who signed in after it. Appends the
// clients to `clients` (nullptr for a failed sign-in); false when any step failed.
inline bool signInAll(KavloTestServer &server, const QStringList &usernames,
                      const QString &password, std::vector<std::unique_ptr<AuthClient>> &clients)
{
    bool ready = true;
    for (const QString &name : usernames) {
        auto client = signIn(server, name, password);
        ready = ready && client != nullptr;
        clients.push_back(std::move(client));
    }
    for (auto &client : clients)
        ready = ready && client && syncNow(*client) && syncNow(*client);
    return ready;
}

// For a test program whose sign-ins forget the remembered session, which
// lives in the desktop's secret store and settings that the tests running
// beside it share: a home of its own at `home`, no X display and no session
// bus (the secret store then falls back to the settings). Call it first.
inline void keepAwayFromSharedSecrets(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "DISPLAY"})
        qunsetenv(name);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavlo-no-session-bus");
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace KavloClient
