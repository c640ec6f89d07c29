// Time from login() to loginSucceeded and to the end of key setup (keys
// registered or unwrapped, presence and first sync sent, sync timer on),
// against the local chat service: first sign-ins of new accounts (key
// generation, 200000-round wrapping) and later sign-ins (fetch and unwrap).
// Also times one 200000-round key derivation for comparison.
//
//   bench_signin [accounts]     (KAVLO_SERVER_BIN names another service binary)

#include "../tests/common/kavlotestserver.h"
#include "authclient.h"
#include "crypto.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchkit.h"

using benchkit::median;

namespace {

// Both times count from the same moment, just before login(), so readyMs includes succeededMs.
struct Timing
{
    double succeededMs = 0;
    double readyMs = 0;
};

// Signs in with a fresh AuthClient and blocks in a local event loop until the session is ready or
// the login fails. Returns false on failure, in which case the times in out are not usable.
bool signInOnce(const QString &baseUrl, const QString &user, const QString &password, Timing *out)
{
    AuthClient client;
    client.setBaseUrl(baseUrl);
    QEventLoop loop;
    QElapsedTimer timer;
    bool failed = false;
    // Only notes the time and does not leave the loop, because key setup still has to run after
    // this signal.
    QObject::connect(&client, &AuthClient::loginSucceeded, &loop,
                     [&] { out->succeededMs = timer.nsecsElapsed() / 1e6; });
    QObject::connect(&client, &AuthClient::loginFailed, &loop, [&] {
        failed = true;
        loop.quit();
    });
    client.sessionReadyObserver = [&] {
        out->readyMs = timer.nsecsElapsed() / 1e6;
        loop.quit();
    };
    // Started after all handlers are in place, so that creating and wiring the client is not
    // measured.
    timer.start();
    client.login(user, password, false);
    loop.exec();
    return !failed;
}

// Needs at least one run, as the minimum and maximum are dereferenced.
void report(const char *what, const std::vector<Timing> &runs)
{
    std::vector<double> succeeded, ready, setup;
    for (const Timing &t : runs) {
        succeeded.push_back(t.succeededMs);
        ready.push_back(t.readyMs);
        // Taken per run, so the printed medians need not add up. For runs of 10/30, 20/25 and
        // 30/70 ms the medians are 20 and 30, yet key setup alone has the median of 20, 5 and 40,
        // which is 20.
        setup.push_back(t.readyMs - t.succeededMs);
    }
    std::printf(
            "%-22s loginSucceeded %7.1f ms   end of key setup %7.1f ms   key setup alone %7.1f ms"
            "   (medians of %zu; key setup min %.1f, max %.1f)\n",
            what, median(succeeded), median(ready), median(setup), runs.size(),
            *std::min_element(setup.begin(), setup.end()),
            *std::max_element(setup.begin(), setup.end()));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Points settings, data and cache at a temporary folder, so the run neither reads nor changes
    // the user's own.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    // Has to come before QGuiApplication, which picks its platform plugin when it is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KAVLO_SERVER_BIN"))
        qputenv("KAVLO_SERVER_BIN", KAVLO_BENCH_SERVER_BIN);
    QGuiApplication app(argc, argv);
    app.setOrganizationName("Kavlo");
    app.setApplicationName("Kavlo");
    const int accounts = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    KavloTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "could not start the local chat service (set KAVLO_SERVER_BIN)\n");
        return 1;
    }
    const QString password = QStringLiteral("Bench-pass1");
    QStringList users;
    for (int i = 0; i < accounts; ++i) {
        const QString user = QStringLiteral("bench%1").arg(i);
        if (!server.createAccount(user, password)) {
            std::fprintf(stderr, "could not create %s\n", qPrintable(user));
            return 1;
        }
        users << user;
    }

    std::vector<double> kdf;
    for (int i = 0; i < accounts; ++i) {
        QElapsedTimer t;
        t.start();
        // The result is dropped, as only the time matters. Each round uses a new salt.
        KavloCrypto::deriveWrappingKey("Bench-pass1", KavloCrypto::randomBytes(16), 200000);
        kdf.push_back(t.nsecsElapsed() / 1e6);
    }

    // An account can have a first sign-in only once, so the number of accounts is also the number
    // of samples. The first loop must finish before the second, which relies on the keys it left
    // on the service.
    std::vector<Timing> first, later;
    for (const QString &user : users) {
        Timing t;
        if (!signInOnce(server.baseUrl(), user, password, &t))
            return 1;
        first.push_back(t);
    }
    for (const QString &user : users) {
        Timing t;
        if (!signInOnce(server.baseUrl(), user, password, &t))
            return 1;
        later.push_back(t);
    }

    std::printf("PBKDF2, 200000 rounds: %.1f ms (median of %zu)\n", median(kdf), kdf.size());
    report("first sign-in", first);
    report("later sign-in", later);
    return 0;
}
