// Direct messages: send, fetch (with delivery and read marks, typing and
// reaction snapshots), read marks, reactions and clearing a conversation.
#include "api.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>

namespace {
constexpr int kDefaultLimit = 50;
constexpr int kMaxLimit = 200;
// Cap for one fetch with sinceId, used in place of the client's limit. A client that is further
// behind gets the oldest 500 and continues from the last id it received.
constexpr int kMaxSinceBatch = 500;
// A typing row counts for five seconds after its at_ms, so the sign disappears by itself when the
// friend stops without sending.
constexpr qint64 kTypingHoldMs = 5000;
constexpr int kMaxEmojiLength = 32;

// The order is tied to the column indexes in messageJson. The group list starts with the same nine
// columns and adds key_version as the tenth.
const QString kMessageColumns = QStringLiteral(
        "id, sender_id, type, created_at, ciphertext, nonce, mime_type, duration_ms, client_nonce");
} // namespace

// Trims a page so that its payloads stay within a total size, without leaving gaps. Messages are
// taken from one end until the next would exceed the budget, and the rest are dropped. With three
// of 40 MiB each, the third would bring the sum past 96 MiB, so two are kept: the first two with
// keepEarliest, otherwise the last two.
QJsonArray withinReplyBudget(const QJsonArray &messages, bool keepEarliest, const Splices &splices)
{
    constexpr qint64 kReplyBudgetBytes = 96 * 1024 * 1024;
    qint64 total = 0;
    QJsonArray kept;
    const int n = int(messages.size());
    for (int k = 0; k < n; ++k) {
        // Walks forwards from the oldest or backwards from the newest, so that whatever is dropped
        // lies at the far end of the page.
        const QJsonObject m = messages.at(keepEarliest ? k : n - 1 - k).toObject();
        // The size comes from splices, since the value in the JSON is what add() returned for the
        // payload. The fixed 512 bytes allow for the message's other fields.
        total += splices.sizeOf(m.value("ciphertext")) + 512;
        // The first message taken is kept even if it exceeds the budget alone. Otherwise a single
        // huge message would give an empty page each time and the client could not get past it.
        // Stopping, rather than skipping to a smaller one, keeps the ids contiguous.
        if (total > kReplyBudgetBytes && !kept.isEmpty())
            break;
        // Prepending while walking backwards leaves the result in ascending order in both cases.
        if (keepEarliest)
            kept.append(m);
        else
            kept.prepend(m);
    }
    return kept;
}

// Turns the current row into the JSON shared by direct and group messages. The query must be
// positioned on a row selected with one of the two column lists, and group may be true just for
// the one that has key_version at index 9. The splices object collects the payload and must go out
// with the same reply.
QJsonObject Api::messageJson(const QSqlQuery &q, bool group, Splices *splices)
{
    QJsonObject o;
    o.insert("id", q.value(0).toLongLong());
    o.insert("senderId", q.value(1).toLongLong());
    o.insert("type", q.value(2).toString());
    o.insert("createdAt", timestampValue(q.value(3)));
    o.insert("ciphertext", splices->add(q.value(4).toByteArray()));
    o.insert("nonce", q.value(5).toString());
    o.insert("mimeType", q.value(6).isNull() ? QJsonValue(QJsonValue::Null)
                                             : QJsonValue(q.value(6).toString()));
    o.insert("durationMs", q.value(7).isNull() ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(q.value(7).toLongLong()));
    o.insert("clientNonce", q.value(8).toString());
    if (group)
        o.insert("keyVersion", q.value(9).toLongLong());
    return o;
}

// The complete reactions of every message (picked by `where`) whose reactions
// changed after `sinceVersion`.
QJsonValue Api::reactionsSnapshot(const QString &messageTable, const QString &reactionTable,
                                  const QString &where, const QVariantList &args,
                                  qint64 sinceVersion, bool group)
{
    // The placeholders in where come first in the statement, so its arguments must precede
    // sinceVersion. Table names and where become part of the SQL text and have to be fixed strings
    // from the code; values belong in args.
    QVariantList all = args;
    all.append(sinceVersion);
    QSqlQuery &q =
            exec(QStringLiteral("SELECT id FROM %1 WHERE %2 AND reactions_version > ? ORDER BY id")
                         .arg(messageTable, where),
                 all);
    QList<qint64> ids;
    while (q.next())
        ids.append(q.value(0).toLongLong());
    q.finish();
    QJsonArray snapshot;
    // A message whose last reaction was removed still has a newer stamp, so it appears with an
    // empty list. That is how the client learns to clear it.
    for (qint64 id : ids) {
        QSqlQuery &rq =
                exec(QStringLiteral("SELECT user_id, emoji, created_at FROM %1 WHERE message_id = ?"
                                    " ORDER BY created_at, user_id")
                             .arg(reactionTable),
                     {id});
        QList<std::tuple<qint64, QString, QVariant>> rows;
        while (rq.next())
            rows.append({rq.value(0).toLongLong(), rq.value(1).toString(), rq.value(2)});
        rq.finish();
        QJsonArray reactions;
        for (const auto &[userId, emoji, created] : rows) {
            QJsonObject o{{"userId", userId}, {"emoji", emoji}, {"createdAt", timestamp(created)}};
            // Group replies carry the name and picture with each reaction, so a reaction can be
            // shown even for someone outside the current member list.
            if (group) {
                const QJsonObject person = personEntry(userId, false);
                o.insert("displayName", person.value("displayName"));
                o.insert("avatarUrl", person.value("avatarUrl"));
            }
            reactions.append(o);
        }
        snapshot.append(QJsonObject{{"messageId", id}, {"reactions", reactions}});
    }
    return snapshot;
}

// Checks the optional fields of a direct message. Apart from type, which defaults to text, an
// output is left untouched when its field is missing or null, so the caller's starting values
// stand: unset variants for mime and duration, empty text for clientNonce.
static void readMessageBody(const QJsonObject &body, QString *type, QVariant *mime,
                            QVariant *duration, QString *clientNonce)
{
    const QJsonValue t = body.value("type");
    if (t.isUndefined() || t.isNull())
        *type = QStringLiteral("text");
    else if (!t.isString())
        throw ApiError{400, QStringLiteral("Invalid field \"type\".")};
    else
        *type = t.toString();
    if (*type != QLatin1String("text") && *type != QLatin1String("image")
        && *type != QLatin1String("voice") && *type != QLatin1String("video"))
        throw ApiError{400, QStringLiteral("The type must be text, image, voice or video.")};
    const QJsonValue m = body.value("mimeType");
    // A string over 100 characters fails this test and falls into the branch below, where it is
    // refused like a value of the wrong type.
    if (m.isString() && m.toString().size() <= 100)
        *mime = m.toString();
    else if (!m.isUndefined() && !m.isNull())
        throw ApiError{400, QStringLiteral("Invalid field \"mimeType\".")};
    const QJsonValue d = body.value("durationMs");
    // JSON numbers arrive as doubles, so this accepts whole numbers of magnitude below 2^31. 1500
    // passes, while 1500.5 and 2147483648 are refused.
    if (d.isDouble() && d.toDouble() == std::floor(d.toDouble())
        && std::fabs(d.toDouble()) < 2147483648.0)
        *duration = qint64(d.toDouble());
    else if (!d.isUndefined() && !d.isNull())
        throw ApiError{400, QStringLiteral("Invalid field \"durationMs\".")};
    const QJsonValue c = body.value("clientNonce");
    if (c.isString() && c.toString().size() <= 100)
        *clientNonce = c.toString();
    else if (!c.isUndefined() && !c.isNull())
        throw ApiError{400, QStringLiteral("Invalid field \"clientNonce\".")};
}

// Loads one page of a conversation in ascending id order for both direct and group chats. With
// sinceId it moves forward from that id; without it, it returns the latest messages. The table,
// column and where strings are put into the SQL text, so they must come from the code and not from
// a request.
QJsonArray Api::fetchConversation(const QString &table, const QString &columns,
                                  const QString &where, const QVariantList &whereArgs,
                                  bool hasSince, qint64 sinceId, int limit, bool group,
                                  Splices *splices)
{
    QJsonArray messages;
    // Ids first, then each row by its id: sorting whole rows would copy every
    // payload (videos are tens of megabytes) through a temporary table.
    QList<qint64> ids;
    // With ids 1 to 100 and a limit of 50, the query without sinceId runs downwards and picks 100
    // to 51, because an ascending LIMIT would keep the oldest. With sinceId 51 it picks 52 to 100,
    // already in order.
    QSqlQuery &q =
            hasSince ? exec(
                    QStringLiteral("SELECT id FROM %1 WHERE %2 AND id > ? ORDER BY id LIMIT ?")
                            .arg(table, where),
                    whereArgs + QVariantList{sinceId, kMaxSinceBatch})
                     : exec(QStringLiteral("SELECT id FROM %1 WHERE %2 ORDER BY id DESC LIMIT ?")
                                    .arg(table, where),
                            whereArgs + QVariantList{limit});
    while (q.next())
        ids.append(q.value(0).toLongLong());
    q.finish();
    if (!hasSince)
        std::reverse(ids.begin(), ids.end()); // the reply lists the newest ones ascending
    for (qint64 id : ids) {
        QSqlQuery &row =
                exec(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(columns, table), {id});
        // An id whose row can't be read any more is left out instead of producing an empty
        // message.
        if (row.next())
            messages.append(messageJson(row, group, splices));
    }
    // When catching up, the earliest messages are kept, so the client's next sinceId picks up the
    // dropped ones. For the newest page the latest are kept and the older end is cut.
    return withinReplyBudget(messages, hasSince, *splices);
}

// Stores one encrypted direct message for a friend. Friendship and blocks are tested before the
// re-send lookup, so a repeated send is refused too once the two are no longer friends.
ApiReply Api::messagesSend(ApiRequest &r)
{
    const qint64 to = integer(r.body, "toUserId");
    const QByteArray ciphertext = base64Text(r.body, "ciphertext");
    base64Field(r.body, "nonce", 12);
    QString type;
    QString clientNonce = QStringLiteral(""); // optional; stored as empty text when left out
    QVariant mime, duration;
    readMessageBody(r.body, &type, &mime, &duration, &clientNonce);
    if (to == r.userId || !areFriends(to, r.userId) || isBlockedEitherWay(to, r.userId))
        throw ApiError{403, QStringLiteral("You can only message your friends.")};
    // A send the service already holds (same sender, clientNonce and sealing
    // nonce: the client's automatic re-send after a lost answer) is answered
    // with the stored message and stores nothing new. Another message that
    // reuses a clientNonce is sealed under a fresh nonce and stored as usual.
    if (!clientNonce.isEmpty()) {
        QSqlQuery &held = exec(
                QStringLiteral("SELECT id, created_at FROM messages"
                               " WHERE sender_id = ? AND client_nonce = ? AND nonce = ? LIMIT 1"),
                {r.userId, clientNonce, r.body.value("nonce").toString()});
        if (held.next())
            return apiOk(
                    {{"id", held.value(0).toLongLong()}, {"createdAt", timestamp(held.value(1))}});
    }
    const qint64 t = now();
    QSqlQuery &q = exec(
            QStringLiteral(
                    "INSERT INTO messages (sender_id, recipient_id, type, mime_type, duration_ms,"
                    " ciphertext, nonce, client_nonce, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                    "?)"),
            {r.userId, to, type, mime, duration, ciphertext, r.body.value("nonce").toString(),
             clientNonce, t});
    const qint64 id = q.lastInsertId().toLongLong();
    // The message replaces the typing sign. Without this the recipient could see the new message
    // and still be told for up to five seconds that the sender is typing.
    exec(QStringLiteral("DELETE FROM typing WHERE from_id = ? AND to_id = ?"), {r.userId, to});
    return apiOk({{"id", id}, {"createdAt", timestamp(t)}});
}

// Returns a page of the conversation with the friend's delivery and read marks, typing state and
// reaction changes. Fetching marks messages as delivered but not as read; reading is reported
// separately through messagesRead.
ApiReply Api::messagesGet(ApiRequest &r)
{
    const qint64 me = r.userId;
    const qint64 other = queryInt(r.query, "userId", true);
    const bool hasSince = r.query.hasQueryItem(QStringLiteral("sinceId"));
    const qint64 sinceId = queryInt(r.query, "sinceId", false);
    const qint64 limit =
            qBound(qint64(1), queryInt(r.query, "limit", false, kDefaultLimit), qint64(kMaxLimit));
    const qint64 askedVersion = queryInt(r.query, "reactionsVersion", false);
    if (other == me || !areFriends(other, me) || isBlockedEitherWay(other, me))
        throw ApiError{403, QStringLiteral("You can only message your friends.")};

    // Makes sure the caller's row exists, because the UPDATE of delivered_up_to further down would
    // otherwise match nothing and the mark would be lost.
    exec(QStringLiteral(
                 "INSERT OR IGNORE INTO conversation_marks (user_id, other_id) VALUES (?, ?)"),
         {me, other});
    const qint64 cleared = scalar(QStringLiteral("SELECT cleared_up_to FROM conversation_marks "
                                                 "WHERE user_id = ? AND other_id = ?"),
                                  {me, other})
                                   .toLongLong();
    // Matches both directions of the conversation and hides what the caller has cleared. If they
    // cleared up to 40 and ask with sinceId 10, both conditions apply and the page starts after
    // 40.
    const QString pair = QStringLiteral("((sender_id = ? AND recipient_id = ?) OR (sender_id = ? "
                                        "AND recipient_id = ?)) AND id > ?");
    // Five values in the order of the five placeholders in pair. The same two are reused for the
    // reaction snapshot, so reactions on cleared messages stay hidden as well.
    const QVariantList pairArgs{me, other, other, me, cleared};

    Splices splices;
    const QJsonArray messages =
            fetchConversation(QStringLiteral("messages"), kMessageColumns, pair, pairArgs, hasSince,
                              sinceId, limit, false, &splices);

    // Fetching is receiving: everything the friend sent so far is delivered.
    const qint64 newest = scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM messages WHERE "
                                                "sender_id = ? AND recipient_id = ?"),
                                 {other, me})
                                  .toLongLong();
    exec(QStringLiteral("UPDATE conversation_marks SET delivered_up_to = ? WHERE user_id = ? AND "
                        "other_id = ? AND delivered_up_to < ?"),
         {newest, me, other, newest});

    // The friend's marks are in the row with the two ids swapped. If the friend has no such row
    // yet, both stay 0, meaning nothing delivered or read.
    qint64 otherDelivered = 0, otherRead = 0;
    {
        QSqlQuery &q = exec(QStringLiteral("SELECT delivered_up_to, read_up_to FROM "
                                           "conversation_marks WHERE user_id = ? AND other_id = ?"),
                            {other, me});
        if (q.next()) {
            otherDelivered = q.value(0).toLongLong();
            otherRead = q.value(1).toLongLong();
        }
    }
    const bool typing =
            scalar(QStringLiteral(
                           "SELECT 1 FROM typing WHERE from_id = ? AND to_id = ? AND at_ms >= ?"),
                   {other, me, QDateTime::currentMSecsSinceEpoch() - kTypingHoldMs})
                    .isValid();

    // Both users share one counter, stored with the smaller id first: users 9 and 4 look up (4, 9)
    // whichever of them asks. A pair without a row counts as version 0.
    const qint64 version =
            scalar(QStringLiteral("SELECT reactions_version FROM conversation_versions WHERE "
                                  "user_a = ? AND user_b = ?"),
                   {qMin(me, other), qMax(me, other)})
                    .toLongLong();
    QJsonValue snapshot(QJsonValue::Null);
    // Equal versions leave the snapshot null. A lower number asks for what changed since then, and
    // a higher one than the server has falls back to 0 for a full snapshot.
    if (askedVersion != version)
        snapshot = reactionsSnapshot(QStringLiteral("messages"), QStringLiteral("reactions"), pair,
                                     pairArgs, askedVersion < version ? askedVersion : 0, false);

    ApiReply reply = apiOk({{"messages", messages},
                            {"otherDeliveredUpTo", otherDelivered},
                            {"otherReadUpTo", otherRead},
                            {"otherTyping", typing},
                            {"reactionsSnapshot", snapshot},
                            {"reactionsVersion", version}});
    // Moved after fetchConversation has finished measuring with it. The ciphertext values in the
    // reply depend on this object.
    reply.splices = std::move(splices);
    return reply;
}

// Moves the caller's read mark for one friend forward. It asks just that the other user exists, so
// messages can still be marked as read after a friendship ends.
ApiReply Api::messagesRead(ApiRequest &r)
{
    const qint64 other = integer(r.body, "userId");
    const qint64 upTo = integer(r.body, "lastReadMessageId");
    if (!scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {other}).isValid())
        throw ApiError{404, QStringLiteral("No such user.")};
    // Only messages that exist can be read.
    const qint64 newest = scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM messages WHERE "
                                                "sender_id = ? AND recipient_id = ? AND id <= ?"),
                                 {other, r.userId, upTo})
                                  .toLongLong();
    exec(QStringLiteral(
                 "INSERT OR IGNORE INTO conversation_marks (user_id, other_id) VALUES (?, ?)"),
         {r.userId, other});
    // MAX lets a late or repeated request pass without pulling a mark back. A read message must
    // also have been delivered, so both marks are raised together.
    exec(QStringLiteral(
                 "UPDATE conversation_marks SET read_up_to = MAX(read_up_to, ?),"
                 " delivered_up_to = MAX(delivered_up_to, ?) WHERE user_id = ? AND other_id = ?"),
         {newest, newest, r.userId, other});
    return apiOk();
}

// Sets, changes or removes the caller's reaction on a direct message. Messages the caller
// shouldn't see get the same 404 as ones that don't exist, so the answer doesn't reveal whether an
// id is in use by others.
ApiReply Api::messagesReact(ApiRequest &r)
{
    const qint64 messageId = integer(r.body, "messageId");
    const QString emoji = str(r.body, "emoji");
    if (emoji.size() > kMaxEmojiLength)
        throw ApiError{400, QStringLiteral("That isn't an emoji.")};
    QSqlQuery &q = exec(QStringLiteral("SELECT sender_id, recipient_id FROM messages WHERE id = ?"),
                        {messageId});
    if (!q.next())
        throw ApiError{404, QStringLiteral("That message doesn't exist.")};
    const qint64 sender = q.value(0).toLongLong(), recipient = q.value(1).toLongLong();
    q.finish();
    if (sender != r.userId && recipient != r.userId)
        throw ApiError{404, QStringLiteral("That message doesn't exist.")};
    // The conversation partner is whichever end of the message isn't the caller, so one can react
    // to sent and received messages alike.
    const qint64 other = sender == r.userId ? recipient : sender;
    const qint64 cleared = scalar(QStringLiteral("SELECT cleared_up_to FROM conversation_marks "
                                                 "WHERE user_id = ? AND other_id = ?"),
                                  {r.userId, other})
                                   .toLongLong();
    // Messages up to the clearing mark are gone from this user's view and are treated as missing,
    // although the other person may still see and react to them.
    if (messageId <= cleared)
        throw ApiError{404, QStringLiteral("That message doesn't exist.")};
    if (!areFriends(other, r.userId) || isBlockedEitherWay(other, r.userId))
        throw ApiError{403, QStringLiteral("You can only message your friends.")};

    const QString existing =
            scalar(QStringLiteral(
                           "SELECT emoji FROM reactions WHERE message_id = ? AND user_id = ?"),
                   {messageId, r.userId})
                    .toString();
    QString result;
    // Sending the emoji that is already stored takes it back. Any other emoji overwrites the old
    // one, and the reply says added or changed depending on whether there was one before.
    if (existing == emoji) {
        exec(QStringLiteral("DELETE FROM reactions WHERE message_id = ? AND user_id = ?"),
             {messageId, r.userId});
        result = QStringLiteral("removed");
    } else {
        exec(QStringLiteral("INSERT OR REPLACE INTO reactions (message_id, user_id, emoji, "
                            "created_at) VALUES (?, ?, ?, ?)"),
             {messageId, r.userId, emoji, now()});
        result = existing.isEmpty() ? QStringLiteral("added") : QStringLiteral("changed");
    }
    const qint64 version = bumpDirectReactionsVersion(r.userId, other);
    // reactionsSnapshot selects messages by this stamp, so it must be set for removals too;
    // otherwise the friend would keep showing a reaction that is gone.
    exec(QStringLiteral("UPDATE messages SET reactions_version = ? WHERE id = ?"),
         {version, messageId});
    return apiOk({{"result", result}, {"reactionsVersion", version}});
}

// Clears a conversation by moving marks, without deleting message rows, so the other person's view
// is unaffected. Friendship isn't required, which lets a user clear the chat with a former friend.
// Later messages have higher ids and show up as usual.
ApiReply Api::messagesDeleteChat(ApiRequest &r)
{
    const qint64 other = integer(r.body, "friendUserId");
    if (other == r.userId
        || !scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {other}).isValid())
        throw ApiError{404, QStringLiteral("No such user.")};
    // Covers both directions, since the user's own messages must disappear as well. If the last
    // received id is 20 and the last sent is 23, the mark becomes 23. An empty conversation gives
    // 0 and leaves the marks unchanged.
    const qint64 newest = scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM messages WHERE "
                                                "(sender_id = ? AND recipient_id = ?)"
                                                " OR (sender_id = ? AND recipient_id = ?)"),
                                 {r.userId, other, other, r.userId})
                                  .toLongLong();
    exec(QStringLiteral(
                 "INSERT OR IGNORE INTO conversation_marks (user_id, other_id) VALUES (?, ?)"),
         {r.userId, other});
    // Clearing hides the conversation so far from this user only; it also
    // counts as read, so no unread count lingers.
    exec(QStringLiteral(
                 "UPDATE conversation_marks SET cleared_up_to = MAX(cleared_up_to, ?), read_up_to "
                 "= MAX(read_up_to, ?),"
                 " delivered_up_to = MAX(delivered_up_to, ?) WHERE user_id = ? AND other_id = ?"),
         {newest, newest, newest, r.userId, other});
    return apiOk();
}
