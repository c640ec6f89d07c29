/*
 * Changes the user's own profile, theme and two-factor setting. Bio, display name, picture and
 * theme all post to the same address, each sending just its own field. The first three go through
 * postAndSync, whereas the theme is applied and stored locally first and then posted without a
 * sync. The two-factor calls report success or an error text through their own signals, and poll
 * once the setting has really changed.
 */
#include "authclient.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QMimeDatabase>
#include <QSettings>

namespace {

// Largest profile picture the client reads and sends (the service refuses
// bigger ones anyway; this keeps a mistaken pick from filling memory).
constexpr qint64 kMaxAvatarBytes = 5 * 1024 * 1024;

} // namespace

void AuthClient::updateBio(const QString &bio)
{
    // The signal carries the JSON name of the saved field, so one slot can serve both this and
    // updateDisplayName.
    postAndSync(QStringLiteral("profile_update.php"), QJsonObject{{QStringLiteral("bio"), bio}},
                tr("Couldn't update your bio."),
                [this] { emit profileFieldSaved(QStringLiteral("bio")); });
}

void AuthClient::updateDisplayName(const QString &displayName)
{
    postAndSync(QStringLiteral("profile_update.php"),
                QJsonObject{{QStringLiteral("displayName"), displayName}},
                tr("Couldn't update your display name."),
                [this] { emit profileFieldSaved(QStringLiteral("displayName")); });
}

void AuthClient::updateAvatar(const QUrl &fileUrl)
{
    // A screen may hand over a plain path instead of a file URL; without a scheme, toString gives
    // that path back.
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        emit chatError(tr("Couldn't read that file."));
        return;
    }
    // Checked before opening, so an oversized file is refused without being read. Exactly 5 * 1024
    // * 1024 = 5242880 bytes still passes.
    if (info.size() > kMaxAvatarBytes) {
        emit chatError(tr("That picture is too large (5 MB at most)."));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit chatError(tr("Couldn't read that file."));
        return;
    }
    // Read at most one byte beyond the limit, in case the file grew meanwhile.
    const QByteArray bytes = file.read(kMaxAvatarBytes + 1);
    file.close();
    // A result of 5242881 bytes means there was more than the limit allows; without the extra byte
    // a file that grew would be cut off and sent damaged.
    if (bytes.size() > kMaxAvatarBytes) {
        emit chatError(tr("That picture is too large (5 MB at most)."));
        return;
    }

    // The type is judged by the content, not by the file name, so a PNG named "photo.jpg" is sent
    // as image/png. Content not recognised as an image is labelled image/jpeg.
    QString mimeType = QMimeDatabase().mimeTypeForData(bytes).name();
    if (!mimeType.startsWith(QLatin1String("image/")))
        mimeType = QStringLiteral("image/jpeg");

    // Base64 turns every 3 bytes into 4 characters, so a picture at the limit becomes 6990508
    // characters of JSON text.
    postAndSync(QStringLiteral("profile_update.php"),
                QJsonObject{{QStringLiteral("photo"), QString::fromLatin1(bytes.toBase64())},
                            {QStringLiteral("mimeType"), mimeType}},
                tr("Couldn't update your photo."));
}

void AuthClient::setTheme(const QString &themeId)
{
    // Choosing the current theme again neither writes the settings file nor posts.
    if (themeId == m_myTheme)
        return;
    m_myTheme = themeId;
    {
        QSettings settings;
        // This key must stay equal to kThemeSetting in the session source, which stores a theme
        // received from the service in the same place.
        settings.setValue(QStringLiteral("appearance/theme"), themeId);
        settings.sync();
    }
    emit profileChanged();

    // Counted before the post, so that the answered count cannot run ahead. While the two differ,
    // a theme save is still under way.
    ++themeSavesPosted;
    apiCall("POST", QStringLiteral("profile_update.php"),
            QJsonObject{{QStringLiteral("theme"), themeId}}, true,
            [this](bool ok, int, const QJsonObject &body) {
                // Counted before the success check: a failed save is answered too, and the
                // counters meet again. The local theme stays as chosen after a failure.
                ++themeSavesAnswered;
                if (!replySucceeded(ok, body))
                    emit chatError(replyErrorText(body, tr("Couldn't save your theme.")));
            });
}

void AuthClient::requestEnableTwoFactor()
{
    // First of two steps: it asks for a code, which confirmEnableTwoFactor then sends back.
    // Nothing is enabled yet, so no sync follows.
    apiCall("POST", QStringLiteral("settings_2fa_request_enable.php"), QJsonObject(), true,
            [this](bool ok, int, const QJsonObject &body) {
                if (replySucceeded(ok, body))
                    emit twoFactorEnableRequested(true, QString());
                else
                    emit twoFactorEnableRequested(
                            false, replyErrorOrUnreachable(
                                           ok, body, tr("Couldn't send a confirmation code.")));
            });
}

// A slot of the confirmation signal may log out; the follow-up sync is sent
// only while the session that asked is still current.
void AuthClient::confirmEnableTwoFactor(const QString &code)
{
    const quint64 generation = sessionGeneration;
    apiCall("POST", QStringLiteral("settings_2fa_confirm_enable.php"),
            QJsonObject{{QStringLiteral("code"), code}}, true,
            [this, generation](bool ok, int, const QJsonObject &body) {
                if (!replySucceeded(ok, body)) {
                    emit twoFactorEnableConfirmed(
                            false,
                            replyErrorOrUnreachable(ok, body, tr("Invalid or expired code.")));
                    return;
                }
                emit twoFactorEnableConfirmed(true, QString());
                if (isCurrentSession(generation))
                    pollSync();
            });
}

void AuthClient::disableTwoFactor(const QString &password)
{
    // The same guard as in confirmEnableTwoFactor: if a slot of twoFactorDisabled logs out, the
    // generation has moved on and the sync is skipped.
    const quint64 generation = sessionGeneration;
    apiCall("POST", QStringLiteral("settings_2fa_disable.php"),
            QJsonObject{{QStringLiteral("password"), password}}, true,
            [this, generation](bool ok, int, const QJsonObject &body) {
                if (!replySucceeded(ok, body)) {
                    emit twoFactorDisabled(
                            false, replyErrorOrUnreachable(ok, body, tr("Incorrect password.")));
                    return;
                }
                emit twoFactorDisabled(true, QString());
                if (isCurrentSession(generation))
                    pollSync();
            });
}
