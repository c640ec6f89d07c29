/*
 * Starts the QML interface, or, when the arguments hold --create-user, runs a terminal command
 * that asks the server to create an account. main scans the arguments before constructing an
 * application object, because the command builds its own QCoreApplication and a process may have
 * only one. The command checks its input, posts it as JSON and waits on a local event loop; its
 * return value becomes the exit status.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

#include "mediabackend.h"

namespace {

const QString kCreateUserOption = QStringLiteral("--create-user");

const QRegularExpression &usernamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]{3,32}$"));
    return pattern;
}

const QRegularExpression &emailPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern;
}

// Shows the prompt on standard output (no newline) and reads one trimmed line.
QString promptLine(const QString &prompt)
{
    QTextStream out(stdout);
    out << prompt;
    out.flush();
    QTextStream in(stdin);
    return in.readLine().trimmed();
}

int runCreateUserCli(int argc, char *argv[], QString username)
{
    QCoreApplication app(argc, argv);

    // "@alice" and "@@alice" both become "alice"; a lone "@" ends up empty and fails the pattern
    // below.
    while (username.startsWith(QLatin1Char('@')))
        username.remove(0, 1);

    if (!usernamePattern().match(username).hasMatch()) {
        std::fputs("Invalid username: needs 3-32 letters, numbers, or underscores.\n", stderr);
        return 1;
    }

    const QByteArray secret = qgetenv("KAVLO_ADMIN_KEY");
    if (secret.isEmpty()) {
        std::fputs("KAVLO_ADMIN_KEY environment variable is not set -- ask whoever administers the "
                   "Kavlo backend for the admin CLI secret.\n",
                   stderr);
        return 1;
    }

    const QString email = promptLine(QStringLiteral("Email address for @%1: ").arg(username));
    if (!emailPattern().match(email).hasMatch()) {
        std::fputs("That doesn't look like a valid email address.\n", stderr);
        return 1;
    }

    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("secret"), QString::fromUtf8(secret));
    body.insert(QStringLiteral("username"), username);

    QNetworkAccessManager manager;
    QNetworkRequest request(
            QUrl(QStringLiteral(KAVLO_API_BASE_URL) + QStringLiteral("admin_create_user.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The body carries the administrator secret: a redirect may not take it
    // to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply =
            manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // post returns at once, so the loop blocks here until finished arrives. Had the reply already
    // finished, quit would not come again and exec would hang, hence the check.
    if (!reply->isFinished())
        loop.exec();

    // A body that is not a JSON object, such as an empty one after a network failure, gives an
    // empty object and ends as "unknown error" below.
    const QJsonObject result = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();

    // Only a JSON true counts: a missing key, 1 or "true" compares unequal.
    if (result.value(QStringLiteral("ok")) == QJsonValue(true)) {
        std::fprintf(stdout,
                     "Created @%s (%s). They'll be asked to create a password the first time they "
                     "log in.\n",
                     username.toLocal8Bit().constData(), email.toLocal8Bit().constData());
        return 0;
    }

    const QJsonValue error = result.value(QStringLiteral("error"));
    const QString message = error.isString() ? error.toString() : QStringLiteral("unknown error");
    std::fprintf(stderr, "Failed: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == kCreateUserOption) {
            // For "--create-user alice" alone, argc is 3 and i + 1 is 2, so a name exists; without
            // the name argc is 2 and the usage is shown.
            if (i + 1 < argc)
                return runCreateUserCli(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
            std::fprintf(stderr, "Usage: %s --create-user <username>\n", argv[0]);
            return 1;
        }
    }

    kavlo::prepareMediaBackend();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Kavlo"));
    QGuiApplication::setApplicationName(QStringLiteral("Kavlo"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KAVLO_VERSION));

    QQuickStyle::setStyle(QStringLiteral("Material"));

    // Declared outside the block so that it outlives the engine, which is destroyed at the closing
    // brace while app still exists.
    int exitCode = 0;
    {
        QQmlApplicationEngine engine;
        // load may fail before exec has started, when a direct exit call would have no effect; the
        // queued call waits until the loop runs.
        QObject::connect(
                &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                []() { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
        // Qt 6.4 has no loadFromModule: load the module's root component by URL
        // once the resource import path is known to the engine.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kavlo/qml/Main.qml")));
        exitCode = app.exec();
    }
    return exitCode;
}
