// kavlo-server: the local stand-in for the Kavlo chat service.
//
//   kavlo-server --data DIR [--port N] [--tls-cert FILE --tls-key FILE]
//                [--latest-version V] [--download-url URL] [--test-control]
//
// Listens on 127.0.0.1 only. The administrator secret comes from the
// environment variable KAVLO_ADMIN_KEY; without it admin_create_user.php refuses.
#include "api.h"
#include "httpfront.h"
#include "stalledrequests.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStandardPaths>
#include <cstdio>
#include <sys/stat.h>

// Starts the service in a fixed order: options, database, TLS, listening, then the event loop.
// Returns 2 for a bad port or a lone TLS option, 1 when a later start-up step fails, and otherwise
// the event loop's result.
int main(int argc, char *argv[])
{
    // The database, its journal and mail.log hold secrets: only the owner may read them.
    umask(077);
    // The CAPTCHA picture needs fonts, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Both settings above must come first: this constructor picks the platform plugin from the
    // environment, and the mask applies only to files created after it, turning a requested mode
    // 0666 into 0600.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavlo-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVLO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Kavlo chat service."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption dataOpt(QStringLiteral("data"),
                               QStringLiteral("Folder for the database and mail.log."),
                               QStringLiteral("DIR"));
    QCommandLineOption portOpt(QStringLiteral("port"),
                               QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                               QStringLiteral("N"), QStringLiteral("8080"));
    QCommandLineOption certOpt(QStringLiteral("tls-cert"),
                               QStringLiteral("PEM certificate: serve HTTPS."),
                               QStringLiteral("FILE"));
    QCommandLineOption keyOpt(QStringLiteral("tls-key"),
                              QStringLiteral("PEM private key of the certificate."),
                              QStringLiteral("FILE"));
    QCommandLineOption versionOpt(QStringLiteral("latest-version"),
                                  QStringLiteral("Version that latest_version.php announces."),
                                  QStringLiteral("V"), QStringLiteral(KAVLO_VERSION));
    QCommandLineOption urlOpt(QStringLiteral("download-url"),
                              QStringLiteral("Linux download link that latest_version.php gives."),
                              QStringLiteral("URL"));
    QCommandLineOption testOpt(
            QStringLiteral("test-control"),
            QStringLiteral("Enable the /_test/ control endpoint (faults, request log)."));
    parser.addOptions({dataOpt, portOpt, certOpt, keyOpt, versionOpt, urlOpt, testOpt});
    // Ends the program itself for --help, --version and unknown options, so the code below sees
    // only a command line that parsed.
    parser.process(app);

    ServerOptions options;
    // GenericDataLocation carries no application name, so the service's own folder is appended by
    // hand.
    options.dataDir =
            parser.isSet(dataOpt)
                    ? parser.value(dataOpt)
                    : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                              + QStringLiteral("/kavlo-server");
    bool ok = false;
    const int port = parser.value(portOpt).toInt(&ok);
    // The range is checked before the cast to quint16: 65536 would wrap to 0 and quietly mean any
    // free port.
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "kavlo-server: invalid --port\n");
        return 2;
    }
    options.port = quint16(port);
    options.tlsCert = parser.value(certOpt);
    options.tlsKey = parser.value(keyOpt);
    options.latestVersion = parser.value(versionOpt);
    options.downloadUrl = parser.value(urlOpt);
    options.testControl = parser.isSet(testOpt);
    // An unset variable gives an empty key.
    options.adminKey = qgetenv("KAVLO_ADMIN_KEY");
    // True when exactly one of the two is given. After this check a certificate path implies a key
    // path, which the tls test below relies on.
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty()) {
        std::fprintf(stderr, "kavlo-server: --tls-cert and --tls-key go together\n");
        return 2;
    }

    Api api(options);
    QString error;
    if (!api.open(&error)) {
        std::fprintf(stderr, "kavlo-server: cannot open the database: %s\n", qPrintable(error));
        return 1;
    }

    // front keeps a plain pointer to api. Being declared later it is destroyed first, so the
    // pointer stays valid for as long as front lives.
    HttpFront front(&api, options);
    const bool tls = !options.tlsCert.isEmpty();
    if (tls) {
        QFile certFile(options.tlsCert), keyFile(options.tlsKey);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "kavlo-server: cannot read the TLS certificate or key\n");
            return 1;
        }
        // Takes every certificate in the file, so intermediates can follow the server's own, which
        // must come first.
        const QList<QSslCertificate> chain =
                QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QByteArray keyPem = keyFile.readAll();
        // QSslKey must be told the algorithm, so RSA is tried first and then EC; other kinds of
        // key stay null and are refused. keyPem holds the bytes for the second try, since another
        // readAll would return nothing.
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull()) {
            std::fprintf(stderr, "kavlo-server: the TLS certificate or key is not valid PEM\n");
            return 1;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        config.setProtocol(QSsl::TlsV1_2OrLater);
        // On the server side this concerns client certificates: none is asked for.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        // Must precede listen, because the TLS setup takes effect for the listen calls that follow
        // it.
        front.sslSetup(config);
    }
    // Gives the port in use, or 0 on failure. With --port 0 only bound holds the real number, so
    // the origin below is built from it and not from port.
    const quint16 bound = front.listen(QHostAddress::LocalHost, options.port);
    if (bound == 0) {
        std::fprintf(stderr, "kavlo-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // A request whose bytes stop coming is given up after 30 s without data.
    StalledRequestGuard stalled(&front, 30000);
    const QString origin = QStringLiteral("%1://127.0.0.1:%2")
                                   .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                                   .arg(bound);
    // Connections are served only once exec runs, so the base is in place before the first
    // request.
    api.setPublicBase(origin);
    std::printf("kavlo-server listening on %s/api/\n", qPrintable(origin));
    // Output to a pipe is block-buffered: without the flush, a program waiting for this line to
    // learn the port would not see it while the server runs.
    std::fflush(stdout);
    return app.exec();
}
