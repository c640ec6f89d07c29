// Sync and people scripts: friends, requests, blocks, reports, presence, typing.
#include "api.h"

#include <QDateTime>
#include <QSqlQuery>

namespace {
constexpr int kMaxSearchResults = 20;
constexpr int kMaxReportLength = 2000;

// Turns user text into a LIKE pattern that finds it anywhere in a value, with the wildcards in it
// taken literally. For example, 50%_a becomes %50\%\_a%. This works only in a query that declares
// the backslash with ESCAPE, as usersSearch does.
QString likePattern(QString text)
{
    // Backslashes must be doubled first. Done later, this step would also double the ones added
    // before % and _, and those would act as wildcards again.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('%'), QLatin1String("\\%"));
    text.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + text + QLatin1Char('%');
}
} // namespace

// Builds one snapshot of the caller's account. Each list follows the same pattern: run a query,
// copy its rows, finish it, then build the JSON entries with further lookups. exec hands back a
// reference to a query this method doesn't own, so no cursor is left open while those lookups run.
ApiReply Api::sync(ApiRequest &r)
{
    const qint64 me = r.userId;
    QJsonObject reply;
    reply.insert("me", signedInUser(me));

    // Friends with presence, last message and unread count.
    QJsonArray friends, unread;
    // A friendship is a single row, so the CASE picks whichever side isn't the caller: for user 7,
    // the row (3, 7) joins user 3. The LEFT JOINs keep friends who have no key or no conversation
    // marks yet, and COALESCE turns missing marks into 0.
    QSqlQuery &f = exec(
            QStringLiteral(
                    "SELECT u.id, u.username, u.display_name, k.public_key, u.status, u.last_seen, "
                    "u.bio,"
                    " COALESCE(m.cleared_up_to, 0), COALESCE(m.read_up_to, 0), u.avatar_version"
                    " FROM friendships fr"
                    " JOIN users u ON u.id = CASE WHEN fr.user_a = ? THEN fr.user_b ELSE fr.user_a "
                    "END"
                    " LEFT JOIN user_keys k ON k.user_id = u.id"
                    " LEFT JOIN conversation_marks m ON m.user_id = ? AND m.other_id = u.id"
                    " WHERE fr.user_a = ? OR fr.user_b = ?"
                    " ORDER BY u.username COLLATE NOCASE"),
            {me, me, me, me});
    struct Row
    {
        qint64 id;
        QString username, displayName, publicKey, status, bio;
        QVariant lastSeen;
        qint64 cleared, read, avatar;
    };
    QList<Row> rows;
    // The values follow the field order of Row, not the column order, which is why column 6 (bio)
    // comes before column 5 (last_seen). Reordering either the SELECT or the struct means changing
    // these indexes too.
    while (f.next())
        rows.append({f.value(0).toLongLong(), f.value(1).toString(), f.value(2).toString(),
                     f.value(3).toString(), f.value(4).toString(), f.value(6).toString(),
                     f.value(5), f.value(7).toLongLong(), f.value(8).toLongLong(),
                     f.value(9).toLongLong()});
    f.finish();
    for (const Row &row : rows) {
        // Looks at messages in both directions, but only those above the cleared mark, so a
        // cleared conversation doesn't bring back its old time. With no such message MAX gives
        // NULL, and that is what timestampValue receives.
        const QVariant last = scalar(QStringLiteral("SELECT MAX(created_at) FROM messages WHERE id "
                                                    "> ? AND ((sender_id = ? AND recipient_id = ?)"
                                                    " OR (sender_id = ? AND recipient_id = ?))"),
                                     {row.cleared, me, row.id, row.id, me});
        // Only messages from the friend count as unread, and only past the later of the two marks.
        // With cleared at 40 and read at 25, counting starts at id 41.
        const qint64 count = scalar(QStringLiteral("SELECT COUNT(*) FROM messages WHERE sender_id "
                                                   "= ? AND recipient_id = ? AND id > ?"),
                                    {row.id, me, qMax(row.cleared, row.read)})
                                     .toLongLong();
        QJsonObject o;
        o.insert("id", row.id);
        o.insert("username", row.username);
        o.insert("displayName", row.displayName);
        o.insert("publicKey", row.publicKey);
        // A NULL status reads as an empty string, so a user without a stored status is shown as
        // offline.
        o.insert("status", row.status.isEmpty() ? QStringLiteral("offline") : row.status);
        o.insert("lastSeenAt", timestampValue(row.lastSeen));
        o.insert("lastMessageAt", timestampValue(last));
        o.insert("groupId", QJsonValue::Null);
        o.insert("bio", row.bio);
        o.insert("avatarUrl", avatarUrl(row.id, row.avatar));
        friends.append(o);
        // Friends with nothing unread are left out, so a missing entry means zero.
        if (count > 0)
            unread.append(QJsonObject{{"otherUserId", row.id}, {"unread", count}});
    }
    reply.insert("friends", friends);
    reply.insert("unread", unread);

    // Serves both directions. Each query returns the other person's id as its second column, so
    // the loop below doesn't need to know which one ran.
    auto requests = [this, me](bool incoming) {
        QJsonArray list;
        QSqlQuery &q = exec(
                incoming ? QStringLiteral("SELECT r.id, r.from_id, r.created_at FROM "
                                          "friend_requests r WHERE r.to_id = ? ORDER BY r.id")
                         : QStringLiteral("SELECT r.id, r.to_id, r.created_at FROM friend_requests "
                                          "r WHERE r.from_id = ? ORDER BY r.id"),
                {me});
        QList<std::tuple<qint64, qint64, QVariant>> found;
        while (q.next())
            found.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2)});
        q.finish();
        for (const auto &[id, other, created] : found) {
            QJsonObject o = personEntry(other, false);
            o.insert("userId", other);
            // Inserting replaces any existing key, so "id" ends up as the request's id, the value
            // the cancel and respond calls expect as requestId. The person's id goes under
            // "userId".
            o.insert("id", id);
            o.insert("createdAt", timestampValue(created));
            list.append(o);
        }
        return list;
    };
    reply.insert("incomingRequests", requests(true));
    reply.insert("outgoingRequests", requests(false));

    QJsonArray blocked;
    {
        // Lists only the people the caller has blocked, oldest block first. Blocks made against
        // the caller aren't reported.
        QSqlQuery &q = exec(
                QStringLiteral(
                        "SELECT blocked_id FROM blocks WHERE blocker_id = ? ORDER BY created_at"),
                {me});
        QList<qint64> ids;
        while (q.next())
            ids.append(q.value(0).toLongLong());
        q.finish();
        for (qint64 id : ids)
            blocked.append(personEntry(id, false));
    }
    reply.insert("blockedUsers", blocked);

    QJsonArray groups;
    {
        // Only the ids of the caller's groups are read here. groupChatEntry builds each entry once
        // this query is finished, and it gets the caller's id as well.
        QSqlQuery &q = exec(QStringLiteral("SELECT g.id FROM group_members m JOIN groups g ON g.id "
                                           "= m.group_id WHERE m.user_id = ?"
                                           " ORDER BY g.id"),
                            {me});
        QList<qint64> ids;
        while (q.next())
            ids.append(q.value(0).toLongLong());
        q.finish();
        for (qint64 id : ids)
            groups.append(groupChatEntry(id, me));
    }
    reply.insert("groupChats", groups);
    return apiOk(reply);
}

ApiReply Api::usersSearch(ApiRequest &r)
{
    const QString text = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    QJsonArray users;
    // Empty or overlong text isn't an error: the reply is then an empty list. The length is
    // checked before any leading @ is removed.
    if (!text.isEmpty() && text.size() <= 64) {
        QString needle = text;
        while (needle.startsWith(QLatin1Char('@')))
            needle.remove(0, 1);
        // Leaves out the caller, unverified accounts and anyone who has blocked the caller, while
        // people the caller blocked can still be found. An exact username sorts first, so the
        // limit can't cut it off behind partial matches.
        QSqlQuery &q =
                exec(QStringLiteral(
                             "SELECT id FROM users WHERE id <> ? AND verified = 1"
                             " AND (username LIKE ? ESCAPE '\\' OR display_name LIKE ? ESCAPE '\\')"
                             " AND id NOT IN (SELECT blocker_id FROM blocks WHERE blocked_id = ?)"
                             " ORDER BY CASE WHEN username = ? THEN 0 ELSE 1 END, username COLLATE "
                             "NOCASE LIMIT ?"),
                     {r.userId, likePattern(needle), likePattern(needle), r.userId, needle,
                      kMaxSearchResults});
        QList<qint64> ids;
        while (q.next())
            ids.append(q.value(0).toLongLong());
        q.finish();
        for (qint64 id : ids)
            users.append(personEntry(id, false));
    }
    return apiOk({{"users", users}});
}

// Looks a user up by name and adds the bio and the caller's relation to the shared person entry.
// An id of 0 from userIdByName means there is no such user.
ApiReply Api::userProfile(ApiRequest &r)
{
    const qint64 id =
            userIdByName(r.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded));
    if (id == 0)
        throw ApiError{404, QStringLiteral("No user with that username.")};
    QJsonObject user = personEntry(id, false);
    user.insert("bio",
                scalar(QStringLiteral("SELECT bio FROM users WHERE id = ?"), {id}).toString());
    user.insert("isSelf", id == r.userId);
    // The caller's own profile gives false here without a friendship lookup.
    user.insert("isFriend", id != r.userId && areFriends(id, r.userId));
    return apiOk({{"user", user}});
}

// Sends a friend request, or completes one already waiting from the other side. The checks run
// before anything is written, so a refused request changes nothing, and the status in the reply
// tells the client which of the two happened.
ApiReply Api::friendsRequest(ApiRequest &r)
{
    const qint64 target = userIdByName(str(r.body, "username"));
    if (target == 0)
        throw ApiError{404, QStringLiteral("No user with that username.")};
    if (target == r.userId)
        throw ApiError{400, QStringLiteral("You can't send a friend request to yourself.")};
    if (areFriends(target, r.userId))
        throw ApiError{409, QStringLiteral("You're already friends.")};
    if (isBlockedEitherWay(target, r.userId))
        throw ApiError{403, QStringLiteral("You can't send a friend request to this user.")};
    QString status;
    // When no row matches, the conversion gives 0, so 0 stands for no request in the opposite
    // direction.
    const qint64 reverse =
            scalar(QStringLiteral("SELECT id FROM friend_requests WHERE from_id = ? AND to_id = ?"),
                   {target, r.userId})
                    .toLongLong();
    if (reverse != 0) {
        // They asked first: the two become friends at once.
        exec(QStringLiteral("DELETE FROM friend_requests WHERE id = ?"), {reverse});
        // The smaller id always goes into user_a, so a pair has one form whoever asked: users 9
        // and 4 are stored as (4, 9). friendsRemove and usersBlock delete by the same order and
        // would miss a row stored the other way round.
        exec(QStringLiteral("INSERT OR IGNORE INTO friendships (user_a, user_b, created_at) VALUES "
                            "(?, ?, ?)"),
             {qMin(target, r.userId), qMax(target, r.userId), now()});
        status = QStringLiteral("auto_accepted");
    } else {
        if (scalar(QStringLiteral("SELECT 1 FROM friend_requests WHERE from_id = ? AND to_id = ?"),
                   {r.userId, target})
                    .isValid())
            throw ApiError{409, QStringLiteral("You already sent this user a friend request.")};
        exec(QStringLiteral(
                     "INSERT INTO friend_requests (from_id, to_id, created_at) VALUES (?, ?, ?)"),
             {r.userId, target, now()});
        status = QStringLiteral("pending");
    }
    return apiOk({{"status", status}, {"target", personEntry(target, false)}});
}

ApiReply Api::friendsRequestCancel(ApiRequest &r)
{
    const qint64 id = integer(r.body, "requestId");
    // Matching on from_id lets only the sender withdraw a request. Someone else's request gives
    // the same 404 as one that is gone.
    if (!scalar(QStringLiteral("SELECT 1 FROM friend_requests WHERE id = ? AND from_id = ?"),
                {id, r.userId})
                 .isValid())
        throw ApiError{404, QStringLiteral("That friend request doesn't exist any more.")};
    exec(QStringLiteral("DELETE FROM friend_requests WHERE id = ?"), {id});
    return apiOk();
}

// Answers a request addressed to the caller. The to_id condition keeps senders from accepting
// their own requests.
ApiReply Api::friendsRespond(ApiRequest &r)
{
    const qint64 id = integer(r.body, "requestId");
    const bool accept = boolean(r.body, "accept");
    const qint64 from =
            scalar(QStringLiteral("SELECT from_id FROM friend_requests WHERE id = ? AND to_id = ?"),
                   {id, r.userId})
                    .toLongLong();
    if (from == 0)
        throw ApiError{404, QStringLiteral("That friend request doesn't exist any more.")};
    // The request goes away whether it is accepted or declined. A refusal leaves no record here,
    // so the same person can ask again.
    exec(QStringLiteral("DELETE FROM friend_requests WHERE id = ?"), {id});
    if (accept) {
        // Clears a request the caller may have sent the other way, so none stays pending between
        // two friends.
        exec(QStringLiteral("DELETE FROM friend_requests WHERE from_id = ? AND to_id = ?"),
             {r.userId, from});
        exec(QStringLiteral("INSERT OR IGNORE INTO friendships (user_a, user_b, created_at) VALUES "
                            "(?, ?, ?)"),
             {qMin(from, r.userId), qMax(from, r.userId), now()});
    }
    return apiOk({{"accepted", accept}});
}

ApiReply Api::friendsRemove(ApiRequest &r)
{
    const qint64 other = integer(r.body, "friendUserId");
    if (!areFriends(other, r.userId))
        throw ApiError{404, QStringLiteral("You're not friends with that user.")};
    exec(QStringLiteral("DELETE FROM friendships WHERE user_a = ? AND user_b = ?"),
         {qMin(other, r.userId), qMax(other, r.userId)});
    // Typing rows exist per direction, so both are removed along with the friendship. Messages are
    // left alone.
    exec(QStringLiteral("DELETE FROM typing WHERE (from_id = ? AND to_id = ?) OR (from_id = ? AND "
                        "to_id = ?)"),
         {other, r.userId, r.userId, other});
    return apiOk();
}

// Blocks a user, friend or not, and removes what links the two: the friendship, requests in both
// directions and typing rows. The deletes simply match nothing where there was no such link.
ApiReply Api::usersBlock(ApiRequest &r)
{
    const qint64 other = integer(r.body, "userId");
    if (other == r.userId)
        throw ApiError{400, QStringLiteral("You can't block yourself.")};
    if (!scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {other}).isValid())
        throw ApiError{404, QStringLiteral("No such user.")};
    // OR IGNORE skips a row that would break a uniqueness rule instead of failing, and the cleanup
    // below still runs.
    exec(QStringLiteral("INSERT OR IGNORE INTO blocks (blocker_id, blocked_id, created_at) VALUES "
                        "(?, ?, ?)"),
         {r.userId, other, now()});
    exec(QStringLiteral("DELETE FROM friendships WHERE user_a = ? AND user_b = ?"),
         {qMin(other, r.userId), qMax(other, r.userId)});
    exec(QStringLiteral("DELETE FROM friend_requests WHERE (from_id = ? AND to_id = ?) OR (from_id "
                        "= ? AND to_id = ?)"),
         {other, r.userId, r.userId, other});
    exec(QStringLiteral("DELETE FROM typing WHERE (from_id = ? AND to_id = ?) OR (from_id = ? AND "
                        "to_id = ?)"),
         {other, r.userId, r.userId, other});
    return apiOk();
}

// Lifts only the caller's own block; one set by the other user stays in force. The friendship that
// usersBlock deleted doesn't come back, so the two need a new request.
ApiReply Api::usersUnblock(ApiRequest &r)
{
    const qint64 other = integer(r.body, "userId");
    if (!scalar(QStringLiteral("SELECT 1 FROM blocks WHERE blocker_id = ? AND blocked_id = ?"),
                {r.userId, other})
                 .isValid())
        throw ApiError{404, QStringLiteral("That user isn't blocked.")};
    exec(QStringLiteral("DELETE FROM blocks WHERE blocker_id = ? AND blocked_id = ?"),
         {r.userId, other});
    return apiOk();
}

ApiReply Api::usersReport(ApiRequest &r)
{
    const qint64 other = integer(r.body, "userId");
    const QString reason = str(r.body, "reason", true);
    // The size counts UTF-16 units, so an emoji outside the basic plane takes two. A reason of
    // exactly 2000 passes.
    if (reason.size() > kMaxReportLength)
        throw ApiError{
                400,
                QStringLiteral("The reason can be at most %1 characters.").arg(kMaxReportLength)};
    // Reporting oneself gets the same answer as reporting an unknown id.
    if (other == r.userId
        || !scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {other}).isValid())
        throw ApiError{404, QStringLiteral("No such user.")};
    exec(QStringLiteral("INSERT INTO reports (reporter_id, reported_id, reason, created_at) VALUES "
                        "(?, ?, ?, ?)"),
         {r.userId, other, reason, now()});
    return apiOk();
}

ApiReply Api::presenceHeartbeat(ApiRequest &r)
{
    const QString status = str(r.body, "status");
    if (status != QLatin1String("online") && status != QLatin1String("away")
        && status != QLatin1String("offline"))
        throw ApiError{400,
                       QStringLiteral("The status must be \"online\", \"away\" or \"offline\".")};
    // last_seen moves forward with every accepted status, "offline" included, so that one records
    // when the user left. sync passes both values on to friends.
    exec(QStringLiteral("UPDATE users SET status = ?, last_seen = ? WHERE id = ?"),
         {status, now(), r.userId});
    return apiOk({{"status", status}});
}

ApiReply Api::typingHeartbeat(ApiRequest &r)
{
    const qint64 other = integer(r.body, "toUserId");
    // Needs a friendship and no block in either direction, so typing can't be signalled to
    // strangers.
    if (!areFriends(other, r.userId) || isBlockedEitherWay(other, r.userId))
        throw ApiError{403, QStringLiteral("You can only message your friends.")};
    // OR REPLACE drops a row that collides on a unique key, so a repeated heartbeat refreshes the
    // time instead of failing. The time is in milliseconds since the epoch.
    exec(QStringLiteral("INSERT OR REPLACE INTO typing (from_id, to_id, at_ms) VALUES (?, ?, ?)"),
         {r.userId, other, QDateTime::currentMSecsSinceEpoch()});
    return apiOk();
}
