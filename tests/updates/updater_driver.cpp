// Runs one self-update in a process of its own, the way the program does:
//   kavlo_update_driver <download link> <update key, base64> [stall time-out ms]
// Prints "pid <n>" first; an install that fails prints "failed: <message>"
// and exits with 3; a completed install ends the event loop with 0.
#include "autoupdater.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;

    AutoUpdater updater;
    updater.setPublicKey(args.at(2).toLatin1());
    if (args.size() > 3)
        updater.setStallTimeout(args.at(3).toInt());
    QObject::connect(&updater, &AutoUpdater::updateFailed, [](const QString &message) {
        std::printf("failed: %s\n", message.toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(3);
    });

    std::printf("pid %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    QTimer::singleShot(0, &updater, [&] { updater.installUpdate(args.at(1)); });
    return app.exec();
}
