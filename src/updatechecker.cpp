/*
 * Fetches a small JSON document from the service and turns it into at most one updateAvailable
 * signal per request. checkForUpdate() sends the request and returns at once; the finished reply
 * goes to handleReply(), which gives up silently at the first condition that fails. Its helpers
 * turn version texts into comparable number triples and name the download entry of the platform
 * the program was built for.
 */
#include "updatechecker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <tuple>

namespace {

using VersionTriple = std::tuple<int, int, int>;

// First "[v]major.minor.patch" anywhere in the text; (0, 0, 0) without one.
// Only the ASCII digits count, and a part that does not fit a 32-bit signed
// integer counts as 0.
VersionTriple parseVersion(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("v?([0-9]+)\\.([0-9]+)\\.([0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {0, 0, 0};
    const auto part = [&match](int group) {
        bool ok = false;
        // toInt() fails on overflow, so "99999999999.1.0" becomes (0, 1, 0).
        const int value = match.captured(group).toInt(&ok, 10);
        return ok ? value : 0;
    };
    return {part(1), part(2), part(3)};
}

QString downloadUrlKeyForThisPlatform()
{
#if defined(Q_OS_ANDROID)
    return QStringLiteral("android");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

} // namespace

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent)
    , baseUrl(QStringLiteral(KAVLO_API_BASE_URL))
{ }

QString UpdateChecker::currentVersion() { return QStringLiteral(KAVLO_VERSION); }

void UpdateChecker::setBaseUrl(const QString &url) { baseUrl = url; }

void UpdateChecker::checkForUpdate()
{
    // The file name is appended without a separator, so baseUrl has to end in a slash.
    const QNetworkRequest request(
            QUrl(baseUrl + QStringLiteral("latest_version.php"), QUrl::TolerantMode));
    QNetworkReply *reply = network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        handleReply(reply);
        if (replyHandledObserver)
            replyHandledObserver();
    });
}

void UpdateChecker::handleReply(QNetworkReply *reply)
{
    // Deletion waits for the event loop, so the reply can still be read below and each early
    // return frees it.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;

    // A body that is no JSON object gives an empty object, which fails the "ok" test.
    const QJsonObject root = QJsonDocument::fromJson(reply->readAll()).object();
    if (!root.value(QStringLiteral("ok")).toBool(false))
        return;

    const QString version = root.value(QStringLiteral("version")).toString();
    if (version.isEmpty())
        return;
    // Tuples compare number by number, so 2.10.0 is newer than 2.9.9; an equal version stops here.
    if (!(parseVersion(version) > parseVersion(currentVersion())))
        return;

    const QString link = root.value(QStringLiteral("downloadUrls"))
                                 .toObject()
                                 .value(downloadUrlKeyForThisPlatform())
                                 .toString();
    if (link.isEmpty())
        return;
    const QUrl url(link);
    if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https"))
        return;

    emit updateAvailable(version, link);
}
