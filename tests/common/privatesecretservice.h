// A Secret Service of the test's own (header only): a private D-Bus session
// with an unlocked gnome-keyring, so that what a test stores, finds and
// removes is not shared with the tests that run beside it (every sign-in
// without "remember me" removes the remembered session).
//
//   static PrivateSecretService secrets;   // before anything uses libsecret
//   if (!secrets.start()) QSKIP("no dbus-daemon or gnome-keyring");
//
// start() points DBUS_SESSION_BUS_ADDRESS of this process at the private bus;
// call it before the first secret-store call of the process (libsecret keeps
// its first bus connection).
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

class PrivateSecretService
{
public:
    ~PrivateSecretService() { stop(); }

    bool start()
    {
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring =
                QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (dbus.isEmpty() || keyring.isEmpty() || !home.isValid())
            return false;

        bus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
        if (!bus.waitForStarted(5000))
            return false;
        QByteArray address;
        QElapsedTimer timer;
        timer.start();
        while (!address.contains('\n') && timer.elapsed() < 5000) {
            bus.waitForReadyRead(100);
            address += bus.readAllStandardOutput();
        }
        address = address.trimmed();
        if (address.isEmpty())
            return false;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.remove(QStringLiteral("DISPLAY"));
        daemon.setProcessEnvironment(env);
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
        if (!daemon.waitForStarted(5000))
            return false;
        // The keyring's password arrives on standard input.
        daemon.write("kavlo-test");
        daemon.waitForBytesWritten(2000);
        daemon.closeWriteChannel();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // Give the keyring a moment to claim its name on the bus.
        QThread::msleep(500);
        return daemon.state() == QProcess::Running;
    }

    void stop()
    {
        for (QProcess *p : {&daemon, &bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(2000))
                    p->kill();
                p->waitForFinished(1000);
            }
        }
    }

private:
    QTemporaryDir home;
    QProcess bus;
    QProcess daemon;
};
