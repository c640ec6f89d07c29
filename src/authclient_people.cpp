/*
 * Sends the user's actions towards other people to the service and turns the replies into signals
 * for the screens. Several actions take a username, look up its id in usernameToId and stop
 * without a request when the name is unknown. Actions that change friends or chats go through
 * postAndSync, or poll after the reply, so that the lists catch up with the service. The hooks for
 * permissions and background work have little or nothing to do on desktop systems.
 */
#include "authclient.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QUrl>
#include <QUuid>

namespace {

// Keeps reserved characters from breaking up the query: "a b&c" becomes "a%20b%26c", where a bare
// "&" would end the parameter. The encoded form is plain ASCII, so reading it as Latin-1 loses
// nothing.
QString queryArgument(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A request id handed over by the screens as text; 0 when not a whole number.
qint64 requestIdFromText(const QString &text)
{
    bool ok = false;
    // The whole text must be a decimal number: "42" gives 42, while "42a" and an empty text give
    // 0.
    const qint64 id = text.toLongLong(&ok, 10);
    return ok ? id : 0;
}

} // namespace

void AuthClient::sendFriendRequest(const QString &username)
{
    // Remembered now because a slot of friendRequestSent may end the session before the sync below
    // is reached.
    const quint64 generation = sessionGeneration;
    apiCall("POST", QStringLiteral("friends_request.php"),
            QJsonObject{{QStringLiteral("username"), username}}, true,
            [this, generation](bool ok, int, const QJsonObject &body) {
                if (!replySucceeded(ok, body)) {
                    emit chatError(replyErrorText(body, tr("Couldn't send that friend request.")));
                    return;
                }
                const QJsonObject target = body.value(QLatin1String("target")).toObject();
                // True for exactly this status text; a missing or different status counts as a
                // request still waiting for an answer.
                const bool autoAccepted = body.value(QLatin1String("status")).toString()
                                          == QLatin1String("auto_accepted");
                emit friendRequestSent(target.value(QLatin1String("username")).toString(),
                                       target.value(QLatin1String("displayName")).toString(),
                                       autoAccepted);
                if (isCurrentSession(generation))
                    pollSync();
            });
}

void AuthClient::respondToFriendRequest(const QString &requestId, bool accept)
{
    // The id goes out as a JSON number, although the screens hold it as text.
    postAndSync(QStringLiteral("friends_respond.php"),
                QJsonObject{{QStringLiteral("requestId"), requestIdFromText(requestId)},
                            {QStringLiteral("accept"), accept}},
                tr("Couldn't handle that friend request."));
}

void AuthClient::cancelFriendRequest(const QString &requestId)
{
    postAndSync(QStringLiteral("friends_request_cancel.php"),
                QJsonObject{{QStringLiteral("requestId"), requestIdFromText(requestId)}},
                tr("Couldn't withdraw that request."));
}

void AuthClient::setPresence(const QString &status)
{
    // The new status shows at once, before the service has answered. startSessionActivity also
    // comes through here to announce "online".
    m_myPresenceStatus = status;
    emit myPresenceStatusChanged();
    apiCall("POST", QStringLiteral("presence_heartbeat.php"),
            QJsonObject{{QStringLiteral("status"), status}}, true,
            [this](bool ok, int, const QJsonObject &reply) {
                // The local status stays as set; the service's own text is not shown.
                if (!replySucceeded(ok, reply))
                    emit chatError(tr("Couldn't update your status."));
            });
}

void AuthClient::sendTypingHeartbeat(const QString &toUsername)
{
    const qint64 id = idForUsername(toUsername);
    if (id == 0)
        return;
    // With an empty callback nobody looks at the reply, so a failed heartbeat shows no error.
    apiCall("POST", QStringLiteral("typing_heartbeat.php"),
            QJsonObject{{QStringLiteral("toUserId"), id}}, true, ApiCallback());
}

// The answer is emitted before this call returns, so a screen has to connect to the signal before
// it asks.
void AuthClient::requestMediaPermissions()
{
    // Desktop systems grant camera and microphone use without asking.
    emit mediaPermissionResult(true);
}

// Called at each session start by startSessionActivity; on desktop systems there is nothing to
// ask.
void AuthClient::requestNotificationPermission() { }

QString AuthClient::consumePendingNotificationChat()
{
    // No notification can have been tapped before start on desktop systems.
    return QString();
}

void AuthClient::searchUsers(const QString &query)
{
    // A blank query is answered here with an empty list, which clears earlier results without a
    // request. The trimming is for this test; the text is sent as typed.
    if (query.trimmed().isEmpty()) {
        emit userSearchResults(QVariantList());
        return;
    }
    apiCall("GET", QStringLiteral("users_search.php?q=") + queryArgument(query), QJsonObject(),
            true, [this](bool ok, int, const QJsonObject &body) {
                // A failed search emits nothing, neither an error nor an empty list.
                if (!replySucceeded(ok, body))
                    return;
                const QJsonArray users = body.value(QLatin1String("users")).toArray();
                QVariantList results;
                results.reserve(users.size());
                for (const QJsonValue &value : users)
                    results.append(userEntryFromJson(value.toObject()));
                emit userSearchResults(results);
            });
}

void AuthClient::fetchUserProfile(const QString &username)
{
    apiCall("GET", QStringLiteral("user_profile.php?username=") + queryArgument(username),
            QJsonObject(), true, [this](bool ok, int, const QJsonObject &body) {
                if (!replySucceeded(ok, body)) {
                    emit userProfileFailed(
                            replyErrorOrUnreachable(ok, body, tr("Couldn't load that profile.")));
                    return;
                }
                // A reply without a user object gives an empty one here; the profile then still
                // has all seven keys, with invalid values.
                const QJsonObject user = body.value(QLatin1String("user")).toObject();
                QVariantMap profile;
                for (const char *key :
                     {"id", "username", "displayName", "bio", "avatarUrl", "isSelf", "isFriend"}) {
                    const QString name = QString::fromLatin1(key);
                    profile.insert(name, user.value(name).toVariant());
                }
                emit userProfileLoaded(profile);
            });
}

void AuthClient::removeFriend(const QString &username)
{
    const qint64 id = idForUsername(username);
    if (id == 0)
        return;
    // The name is captured by value because the follow-up needs it after this call has returned.
    // It clears the cached conversation, which is keyed by username and not by id.
    postAndSync(QStringLiteral("friends_remove.php"),
                QJsonObject{{QStringLiteral("friendUserId"), id}},
                tr("Couldn't remove that friend."),
                [this, username] { clearCachedMessages(directConversationKey(username)); });
}

void AuthClient::blockUser(const QString &username)
{
    const qint64 id = idForUsername(username);
    if (id == 0)
        return;
    postAndSync(QStringLiteral("users_block.php"), QJsonObject{{QStringLiteral("userId"), id}},
                tr("Couldn't block that user."),
                [this, username] { clearCachedMessages(directConversationKey(username)); });
}

void AuthClient::unblockUser(qint64 userId)
{
    // Takes the id directly, so unlike blockUser it does not depend on the name being in
    // usernameToId.
    postAndSync(QStringLiteral("users_unblock.php"),
                QJsonObject{{QStringLiteral("userId"), userId}}, tr("Couldn't unblock that user."));
}

void AuthClient::reportUser(const QString &username, const QString &reason)
{
    const qint64 id = idForUsername(username);
    if (id == 0)
        return;
    // A report changes no list, so no sync follows, and a successful one is not signalled.
    apiCall("POST", QStringLiteral("users_report.php"),
            QJsonObject{{QStringLiteral("userId"), id}, {QStringLiteral("reason"), reason}}, true,
            [this](bool ok, int, const QJsonObject &body) {
                if (!replySucceeded(ok, body))
                    emit chatError(replyErrorText(body, tr("Couldn't submit that report.")));
            });
}

void AuthClient::deleteChat(const QString &withUsername)
{
    const qint64 id = idForUsername(withUsername);
    if (id == 0)
        return;
    postAndSync(QStringLiteral("messages_delete_chat.php"),
                QJsonObject{{QStringLiteral("friendUserId"), id}}, tr("Couldn't delete that chat."),
                [this, withUsername] {
                    // The clearing is asked for before the signal, so a slot that reloads the
                    // conversation comes after it.
                    clearCachedMessages(directConversationKey(withUsername));
                    emit chatCleared(withUsername);
                });
}

void AuthClient::onApplicationStateChanged(Qt::ApplicationState /*state*/) { }

void AuthClient::startBackgroundSync() { }

// logout calls this unconditionally, so it has to stay harmless when nothing was started.
void AuthClient::stopBackgroundSync() { }

// A random UUID as 36 characters of text, hyphens included. The nonce of a sealed private key is a
// different thing and comes from KavloCrypto::seal.
QString AuthClient::generateNonce() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
