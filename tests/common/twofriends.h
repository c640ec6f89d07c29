// Two friends, "alice" and "bob", signed in with real session objects
// against a local chat service of their own (header only), for end-to-end
// screen tests:
//
//   class Setup : public QObject {
//       ...
//       void applicationAvailable() { m_friends.start("tst_x"); }
//       void qmlEngineAvailable(QQmlEngine *e) { m_friends.expose(e->rootContext()); }
//       void cleanupTestCase() { m_friends.stop(); }
//       KavloClient::TwoFriends m_friends;
//   };
//
// QML then sees `aliceSession`, `bobSession` and `serviceReady`. A test that
// needs nothing more uses TwoFriendsSetup below as its whole set-up (and lists
// this header among its sources, so that it is run through moc).
#pragma once

#include "clienthelpers.h"
#include "kavlotestserver.h"

#include <QCoreApplication>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

namespace KavloClient {

struct TwoFriends
{
    KavloTestServer server;
    std::unique_ptr<AuthClient> alice;
    std::unique_ptr<AuthClient> bob;
    bool ready = false;

    // Isolates the user folders, starts the service, makes both accounts
    // friends and signs both in; `testName` prefixes the warning on failure.
    bool start(const char *testName)
    {
        isolateUserFolders();
        ready = server.start()
                && server.createAccount(QStringLiteral("alice"), QStringLiteral("Alice-pass1"))
                && server.createAccount(QStringLiteral("bob"), QStringLiteral("Bobby-pass1"))
                && server.makeFriends(QStringLiteral("alice"), QStringLiteral("Alice-pass1"),
                                      QStringLiteral("bob"), QStringLiteral("Bobby-pass1"));
        if (ready) {
            alice = signIn(server, QStringLiteral("alice"), QStringLiteral("Alice-pass1"));
            bob = signIn(server, QStringLiteral("bob"), QStringLiteral("Bobby-pass1"));
            // Alice's first sync came before Bob had registered his keys.
            ready = alice && bob && syncNow(*alice) && syncNow(*bob);
        }
        if (!ready)
            qWarning("%s: the local chat service did not start or refused the accounts", testName);
        return ready;
    }

    void expose(QQmlContext *context) const
    {
        context->setContextProperty(QStringLiteral("aliceSession"), alice.get());
        context->setContextProperty(QStringLiteral("bobSession"), bob.get());
        context->setContextProperty(QStringLiteral("serviceReady"), ready);
    }

    void stop()
    {
        alice.reset();
        bob.reset();
        server.stop();
    }
};

// The set-up of a Qt Quick Test program that needs only the two friends:
//   QUICK_TEST_MAIN_WITH_SETUP(tst_x, KavloClient::TwoFriendsSetup)
class TwoFriendsSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        m_friends.start(qPrintable(QCoreApplication::applicationName()));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_friends.expose(engine->rootContext());
    }

    void cleanupTestCase() { m_friends.stop(); }

private:
    TwoFriends m_friends;
};

} // namespace KavloClient
