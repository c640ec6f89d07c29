// Group chats: membership, admin actions, key versions with wrapped copies,
// and group messages with reactions.
#include "api.h"

#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace {
// Counted in UTF-16 units, as QString::size does, after surrounding spaces are trimmed. An emoji
// outside the basic plane therefore uses two of the 64.
constexpr int kMaxGroupName = 64;
constexpr int kDefaultLimit = 50;
// Upper bound for the limit a client may ask for when it loads the newest messages. A fetch with
// sinceId ignores this limit, because fetchConversation applies its own batch cap there.
constexpr int kMaxLimit = 200;
constexpr int kMaxEmojiLength = 32;

// messageJson reads these columns by position, from 0 for id to 9 for key_version, so a change of
// order here needs the same change there. The first nine match the direct message list, which is
// why key_version has to come last.
const QString kGroupMessageColumns =
        QStringLiteral("id, sender_id, type, created_at, ciphertext, nonce, mime_type, "
                       "duration_ms, client_nonce, key_version");
} // namespace

// Shared by create and rename, so both apply the same rules. The name is trimmed before it is
// tested: a name of spaces alone is rejected as empty, and padding does not count towards the
// length. The trimmed form is what callers store and send back.
static QString groupName(const QJsonObject &body)
{
    const QJsonValue v = body.value("name");
    const QString name = v.toString().trimmed();
    if (!v.isString() || name.isEmpty())
        throw ApiError{400, QStringLiteral("The group needs a name.")};
    if (name.size() > kMaxGroupName)
        throw ApiError{
                400,
                QStringLiteral("Group names can be at most %1 characters.").arg(kMaxGroupName)};
    return name;
}

// Lists the members by joining time, with the user id as tie-break. groupsRemoveMember picks the
// next admin by the same order, so the first person here other than a leaving admin is the one who
// inherits the role.
QJsonArray Api::groupMembers(qint64 groupId)
{
    QSqlQuery &q = exec(QStringLiteral("SELECT user_id FROM group_members WHERE group_id = ? ORDER "
                                       "BY joined_at, user_id"),
                        {groupId});
    // The ids are copied out and the query is finished before personEntry is called, so no result
    // set is still being read while the entries are built.
    QList<qint64> ids;
    while (q.next())
        ids.append(q.value(0).toLongLong());
    q.finish();
    QJsonArray members;
    for (qint64 id : ids)
        members.append(personEntry(id, true));
    return members;
}

// Builds one group's entry as a given user sees it: unread count and key copies are that user's
// own. The caller gets an empty object when the group doesn't exist or the user isn't a member,
// because the join on group_members then yields no row.
QJsonObject Api::groupChatEntry(qint64 groupId, qint64 userId)
{
    QSqlQuery &q = exec(
            QStringLiteral(
                    "SELECT g.name, g.admin_id, g.current_key_version, m.last_read_id FROM groups g"
                    " JOIN group_members m ON m.group_id = g.id AND m.user_id = ? WHERE g.id = ?"),
            {userId, groupId});
    if (!q.next())
        return {};
    QJsonObject o;
    o.insert("id", groupId);
    o.insert("name", q.value(0).toString());
    // The value comes from admin_id, so despite the key's name it changes when the admin role is
    // transferred or inherited.
    o.insert("creatorId", q.value(1).toLongLong());
    o.insert("currentKeyVersion", q.value(2).toLongLong());
    // Both this value and the ones above must be read before finish(), which discards the current
    // row.
    const qint64 lastRead = q.value(3).toLongLong();
    q.finish();
    // MAX over no rows gives NULL, so a group without messages hands a null value to
    // timestampValue instead of a time.
    o.insert(
            "lastMessageAt",
            timestampValue(scalar(
                    QStringLiteral("SELECT MAX(created_at) FROM group_messages WHERE group_id = ?"),
                    {groupId})));
    // The user's own messages don't count as unread. With messages 1 to 10, last_read_id 7 and
    // message 9 sent by this user, the rows left are 8 and 10, so the count is 2.
    o.insert("unread", scalar(QStringLiteral("SELECT COUNT(*) FROM group_messages WHERE group_id = "
                                             "? AND id > ? AND sender_id <> ?"),
                              {groupId, lastRead, userId})
                               .toLongLong());
    const QJsonArray members = groupMembers(groupId);
    o.insert("members", members);

    QJsonArray myKeys;
    // Collects everyone the client may have to show by name: current members, whoever wrapped one
    // of this user's key copies, and every sender in the history. The last two sources can hold
    // people who have since left the group and are missing from members. The set removes the
    // overlaps.
    QSet<qint64> peopleIds;
    for (const QJsonValue &m : members)
        peopleIds.insert(m.toObject().value("id").toInteger());
    {
        // All versions are returned, not just the current one, because each stored message names
        // the key_version it belongs to and older messages need the older copies.
        QSqlQuery &k = exec(
                QStringLiteral(
                        "SELECT version, encrypted_group_key, group_key_nonce, wrapped_by_user_id"
                        " FROM group_keys WHERE group_id = ? AND user_id = ? ORDER BY version"),
                {groupId, userId});
        while (k.next()) {
            myKeys.append(QJsonObject{{"version", k.value(0).toLongLong()},
                                      {"encryptedGroupKey", k.value(1).toString()},
                                      {"groupKeyNonce", k.value(2).toString()},
                                      {"wrappedByUserId", k.value(3).toLongLong()}});
            peopleIds.insert(k.value(3).toLongLong());
        }
    }
    {
        QSqlQuery &s = exec(
                QStringLiteral("SELECT DISTINCT sender_id FROM group_messages WHERE group_id = ?"),
                {groupId});
        while (s.next())
            peopleIds.insert(s.value(0).toLongLong());
    }
    // QSet has no defined iteration order, so sorting by id keeps the people list the same from
    // one reply to the next.
    QList<qint64> sorted(peopleIds.begin(), peopleIds.end());
    std::sort(sorted.begin(), sorted.end());
    QJsonArray people;
    for (qint64 id : sorted)
        people.append(personEntry(id, true));
    o.insert("myKeys", myKeys);
    o.insert("people", people);
    return o;
}

// Creates a group from a list of wrapped key copies, one per member, so the key list doubles as
// the member list. Every entry is checked before the first INSERT, so a bad entry throws with
// nothing written by this method. A list holding just the creator's own copy is accepted and makes
// a group of one.
ApiReply Api::groupsCreate(ApiRequest &r)
{
    const QString name = groupName(r.body);
    const QJsonValue keysValue = r.body.value("keys");
    if (!keysValue.isArray() || keysValue.toArray().isEmpty())
        throw ApiError{400, QStringLiteral("Missing or invalid field \"keys\".")};
    struct Copy
    {
        qint64 userId;
        QString key, nonce;
    };
    QList<Copy> copies;
    // Duplicates are detected by user id rather than by the text sent, so two spellings that
    // resolve to the same account would also be caught.
    QSet<qint64> seen;
    bool hasOwn = false;
    for (const QJsonValue &v : keysValue.toArray()) {
        if (!v.isObject())
            throw ApiError{400, QStringLiteral("Invalid entry in \"keys\".")};
        const QJsonObject k = v.toObject();
        const QString username = str(k, "username");
        base64Field(k, "encryptedGroupKey", 48);
        base64Field(k, "groupKeyNonce", 12);
        const qint64 id = userIdByName(username);
        if (id == 0)
            throw ApiError{404, QStringLiteral("No user called %1.").arg(username)};
        if (seen.contains(id))
            throw ApiError{400, QStringLiteral("%1 is listed twice.").arg(username)};
        seen.insert(id);
        // The creator is exempt from the friend test, since they are adding themselves. Everyone
        // else must be a friend of the creator with no block in either direction; whether the
        // other members are friends with each other is not checked.
        if (id == r.userId)
            hasOwn = true;
        else if (!areFriends(id, r.userId) || isBlockedEitherWay(id, r.userId))
            throw ApiError{403, QStringLiteral("You can only add your friends to a group.")};
        copies.append(
                {id, k.value("encryptedGroupKey").toString(), k.value("groupKeyNonce").toString()});
    }
    // Without an own copy the creator would be admin of a group they are not a member of, because
    // the membership rows are written from this same list.
    if (!hasOwn)
        throw ApiError{400, QStringLiteral("The keys must include your own copy.")};
    const qint64 t = now();
    QSqlQuery &q = exec(QStringLiteral("INSERT INTO groups (name, admin_id, current_key_version, "
                                       "created_at) VALUES (?, ?, 1, ?)"),
                        {name, r.userId, t});
    // Read straight after the INSERT, before the member and key inserts below create further rows
    // and change what the last insert id refers to.
    const qint64 groupId = q.lastInsertId().toLongLong();
    qint64 order = 0;
    for (const Copy &c : copies) {
        // The creator joins first, then the others in the order given.
        const qint64 joined = c.userId == r.userId ? t : t;
        // joined_at is the time multiplied by 1000 plus a position, which keeps an order among
        // people who join at the same moment. With t = 500 the creator gets 500000 and the others
        // 500001, 500002 and so on, wherever the creator stood in the list.
        exec(QStringLiteral(
                     "INSERT INTO group_members (group_id, user_id, joined_at) VALUES (?, ?, ?)"),
             {groupId, c.userId, joined * 1000 + (c.userId == r.userId ? 0 : ++order)});
        // The first copies carry version 1, matching the current_key_version written with the
        // group. All of them are recorded as wrapped by the creator.
        exec(QStringLiteral("INSERT INTO group_keys (group_id, user_id, version, "
                            "encrypted_group_key, group_key_nonce,"
                            " wrapped_by_user_id) VALUES (?, ?, 1, ?, ?, ?)"),
             {groupId, c.userId, c.key, c.nonce, r.userId});
    }
    return apiOk({{"id", groupId}, {"name", name}});
}

// Returns the basic facts and members of one group, without the key copies, unread count and wider
// people list that groupChatEntry adds.
ApiReply Api::groupsGet(ApiRequest &r)
{
    const qint64 groupId = queryInt(r.query, "groupId", true);
    // This check has to come before the query: the result of next() below isn't tested, so the
    // code relies on a member's group having a row.
    requireGroupMember(groupId, r.userId);
    QSqlQuery &q = exec(
            QStringLiteral("SELECT name, admin_id, current_key_version FROM groups WHERE id = ?"),
            {groupId});
    q.next();
    QJsonObject o{{"id", groupId},
                  {"name", q.value(0).toString()},
                  {"creatorId", q.value(1).toLongLong()},
                  {"currentKeyVersion", q.value(2).toLongLong()}};
    q.finish();
    o.insert("members", groupMembers(groupId));
    return apiOk(o);
}

// Adds one friend of the admin and stores the group key wrapped for them. The key itself is not
// rotated, so the existing members' copies stay valid and the version stays as it was.
ApiReply Api::groupsAddMember(ApiRequest &r)
{
    const qint64 groupId = integer(r.body, "groupId");
    const QString username = str(r.body, "username");
    base64Field(r.body, "encryptedGroupKey", 48);
    base64Field(r.body, "groupKeyNonce", 12);
    requireGroupAdmin(groupId, r.userId);
    const qint64 id = userIdByName(username);
    if (id == 0)
        throw ApiError{404, QStringLiteral("No user called %1.").arg(username)};
    // Tested before friendship, so naming someone who is already a member gives 409 even when the
    // admin is no longer friends with them.
    if (scalar(QStringLiteral("SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ?"),
               {groupId, id})
                .isValid())
        throw ApiError{409, QStringLiteral("%1 is already in this group.").arg(username)};
    if (!areFriends(id, r.userId) || isBlockedEitherWay(id, r.userId))
        throw ApiError{403, QStringLiteral("You can only add your friends to a group.")};
    // The newcomer's copy is filed under the version in force now. No copies of earlier versions
    // are written here, so someone who was removed and is added again starts with this version
    // alone.
    const qint64 version =
            scalar(QStringLiteral("SELECT current_key_version FROM groups WHERE id = ?"), {groupId})
                    .toLongLong();
    // What was said before joining does not count as unread.
    exec(QStringLiteral("INSERT INTO group_members (group_id, user_id, joined_at, last_read_id)"
                        " VALUES (?, ?, ?, (SELECT COALESCE(MAX(id), 0) FROM group_messages WHERE "
                        "group_id = ?))"),
         {groupId, id, now() * 1000 + 999, groupId});
    // The wrapped key goes in under the same version that the reply reports, so the client can
    // tell which key its copy was stored as.
    exec(QStringLiteral("INSERT OR REPLACE INTO group_keys (group_id, user_id, version, "
                        "encrypted_group_key, group_key_nonce,"
                        " wrapped_by_user_id) VALUES (?, ?, ?, ?, ?, ?)"),
         {groupId, id, version, r.body.value("encryptedGroupKey").toString(),
          r.body.value("groupKeyNonce").toString(), r.userId});
    return apiOk({{"currentKeyVersion", version}});
}

// Serves both leaving and removal by the admin, told apart by whether the target is the caller.
// The caller supplies a new group key wrapped for each person who stays. All checks run first,
// then the target's rows go, the key version rises, the new copies are stored and, if needed, the
// admin role moves on.
ApiReply Api::groupsRemoveMember(ApiRequest &r)
{
    const qint64 groupId = integer(r.body, "groupId");
    const qint64 target = integer(r.body, "userId");
    const QJsonValue rotated = r.body.value("rotatedKeys");
    if (!rotated.isArray())
        throw ApiError{400, QStringLiteral("Missing or invalid field \"rotatedKeys\".")};
    // Any member may remove themselves, so membership is enough at this point. Admin rights are
    // demanded next if the target is someone else.
    requireGroupMember(groupId, r.userId);
    const bool leaving = target == r.userId;
    if (!leaving)
        requireGroupAdmin(groupId, r.userId);
    if (!scalar(QStringLiteral("SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ?"),
                {groupId, target})
                 .isValid())
        throw ApiError{404, QStringLiteral("That user isn't in this group.")};

    // The membership as it will be once the target is gone. The submitted copies are checked
    // against this set, so a client working from an outdated member list is refused rather than
    // leaving somebody without the new key.
    QSet<qint64> remaining;
    {
        QSqlQuery &q = exec(
                QStringLiteral(
                        "SELECT user_id FROM group_members WHERE group_id = ? AND user_id <> ?"),
                {groupId, target});
        while (q.next())
            remaining.insert(q.value(0).toLongLong());
    }
    // The new key must reach every remaining member, and nobody else.
    struct Copy
    {
        qint64 userId;
        QString key, nonce;
    };
    QList<Copy> copies;
    QSet<qint64> covered;
    for (const QJsonValue &v : rotated.toArray()) {
        if (!v.isObject())
            throw ApiError{400, QStringLiteral("Invalid entry in \"rotatedKeys\".")};
        const QJsonObject k = v.toObject();
        const qint64 holder = integer(k, "userId");
        base64Field(k, "encryptedGroupKey", 48);
        base64Field(k, "groupKeyNonce", 12);
        // Rejects a copy for the target or an outsider as well as a second copy for the same
        // person. If members 1, 2 and 3 are in the group and 3 goes, an entry for 3 or a repeated
        // entry for 1 fails here.
        if (!remaining.contains(holder) || covered.contains(holder))
            throw ApiError{
                    400,
                    QStringLiteral(
                            "The new group key must go to each remaining member exactly once.")};
        covered.insert(holder);
        copies.append({holder, k.value("encryptedGroupKey").toString(),
                       k.value("groupKeyNonce").toString()});
    }
    // The loop let in just members of remaining, each once, so a difference now means somebody was
    // left out. In the example above, sending a copy for 1 alone fails here. The last member to
    // leave must send an empty array.
    if (covered != remaining)
        throw ApiError{
                400,
                QStringLiteral("The new group key must go to each remaining member exactly once.")};

    exec(QStringLiteral("DELETE FROM group_members WHERE group_id = ? AND user_id = ?"),
         {groupId, target});
    // Drops the target's copies of every version, not just the latest, so groupChatEntry would
    // have no old keys to return if they were added again.
    exec(QStringLiteral("DELETE FROM group_keys WHERE group_id = ? AND user_id = ?"),
         {groupId, target});
    // When the last member leaves there is nobody to rotate the key for and nobody to become
    // admin, so the group row is deleted and the remaining steps are skipped.
    if (remaining.isEmpty()) {
        exec(QStringLiteral("DELETE FROM groups WHERE id = ?"), {groupId});
        return apiOk({{"groupDeleted", true}});
    }
    exec(QStringLiteral(
                 "UPDATE groups SET current_key_version = current_key_version + 1 WHERE id = ?"),
         {groupId});
    // Read back after the increment, so the copies below are stored under the new number. If the
    // group was at version 4, they and the reply carry 5.
    const qint64 version =
            scalar(QStringLiteral("SELECT current_key_version FROM groups WHERE id = ?"), {groupId})
                    .toLongLong();
    // Just the new version's rows are written. The remaining members keep their copies of earlier
    // versions, which they need for messages stored under those versions.
    for (const Copy &c : copies)
        exec(QStringLiteral("INSERT OR REPLACE INTO group_keys (group_id, user_id, version, "
                            "encrypted_group_key, group_key_nonce,"
                            " wrapped_by_user_id) VALUES (?, ?, ?, ?, ?, ?)"),
             {groupId, c.userId, version, c.key, c.nonce, r.userId});
    // An admin who leaves hands the role to the longest-standing member.
    if (scalar(QStringLiteral("SELECT admin_id FROM groups WHERE id = ?"), {groupId}).toLongLong()
        == target) {
        // The target's membership row is already deleted, so they cannot be chosen as their own
        // heir. At least one row is left to pick, because the empty group returned earlier.
        const qint64 heir =
                scalar(QStringLiteral("SELECT user_id FROM group_members WHERE group_id = ? ORDER "
                                      "BY joined_at, user_id LIMIT 1"),
                       {groupId})
                        .toLongLong();
        exec(QStringLiteral("UPDATE groups SET admin_id = ? WHERE id = ?"), {heir, groupId});
    }
    return apiOk({{"currentKeyVersion", version}});
}

// Hands the admin role to another member. The caller stays in the group and loses just the role,
// since admin_id holds a single user.
ApiReply Api::groupsTransferAdmin(ApiRequest &r)
{
    const qint64 groupId = integer(r.body, "groupId");
    const qint64 target = integer(r.body, "userId");
    requireGroupAdmin(groupId, r.userId);
    // The new admin must already be a member; otherwise the group could end up run by someone who
    // isn't in it. Naming oneself passes and changes nothing.
    if (!scalar(QStringLiteral("SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ?"),
                {groupId, target})
                 .isValid())
        throw ApiError{404, QStringLiteral("That user isn't in this group.")};
    exec(QStringLiteral("UPDATE groups SET admin_id = ? WHERE id = ?"), {target, groupId});
    return apiOk();
}

ApiReply Api::groupsRename(ApiRequest &r)
{
    const qint64 groupId = integer(r.body, "groupId");
    const QString name = groupName(r.body);
    requireGroupMember(groupId, r.userId); // every member may rename the group
    exec(QStringLiteral("UPDATE groups SET name = ? WHERE id = ?"), {name, groupId});
    return apiOk({{"name", name}});
}

// Deletes the group for everybody, whatever its size, and so needs the admin. The last member
// leaving through groupsRemoveMember is the other way a group ends.
ApiReply Api::groupsDelete(ApiRequest &r)
{
    const qint64 groupId = integer(r.body, "groupId");
    requireGroupAdmin(groupId, r.userId);
    exec(QStringLiteral("DELETE FROM groups WHERE id = ?"), {groupId});
    return apiOk();
}

// Returns a page of messages together with any reaction changes the client hasn't seen. Clients
// can poll it by sending back the last message id and the reactionsVersion they hold.
ApiReply Api::groupMessagesGet(ApiRequest &r)
{
    const qint64 groupId = queryInt(r.query, "groupId", true);
    // The presence of the parameter decides, not its value, so sinceId=0 means from the beginning
    // while leaving it out means the newest page.
    const bool hasSince = r.query.hasQueryItem(QStringLiteral("sinceId"));
    const qint64 sinceId = queryInt(r.query, "sinceId", false);
    // Out of range values are pulled in rather than refused: 0 becomes 1 and 1000 becomes 200.
    const qint64 limit =
            qBound(qint64(1), queryInt(r.query, "limit", false, kDefaultLimit), qint64(kMaxLimit));
    const qint64 askedVersion = queryInt(r.query, "reactionsVersion", false);
    requireGroupMember(groupId, r.userId);

    Splices splices;
    const QJsonArray messages = fetchConversation(
            QStringLiteral("group_messages"), kGroupMessageColumns, QStringLiteral("group_id = ?"),
            {groupId}, hasSince, sinceId, limit, true, &splices);
    // Fetching an open group conversation counts as reading it.
    const qint64 newest =
            scalar(QStringLiteral(
                           "SELECT COALESCE(MAX(id), 0) FROM group_messages WHERE group_id = ?"),
                   {groupId})
                    .toLongLong();
    // The last condition keeps the mark from moving backwards and spares a write when nothing is
    // new, as on most repeated polls of a quiet group.
    exec(QStringLiteral("UPDATE group_members SET last_read_id = ? WHERE group_id = ? AND user_id "
                        "= ? AND last_read_id < ?"),
         {newest, groupId, r.userId, newest});

    const qint64 version =
            scalar(QStringLiteral("SELECT reactions_version FROM groups WHERE id = ?"), {groupId})
                    .toLongLong();
    // Null tells the client that its reactions are up to date, which differs from an empty list of
    // changes.
    QJsonValue snapshot(QJsonValue::Null);
    // With the group at version 12, a client at 12 gets null and one at 9 gets the messages
    // stamped above 9. A client claiming 20 is ahead of the server, so its number can't be used
    // and it gets everything stamped above 0.
    if (askedVersion != version)
        snapshot =
                reactionsSnapshot(QStringLiteral("group_messages"),
                                  QStringLiteral("group_reactions"), QStringLiteral("group_id = ?"),
                                  {groupId}, askedVersion < version ? askedVersion : 0, true);
    ApiReply reply = apiOk({{"messages", messages},
                            {"reactionsSnapshot", snapshot},
                            {"reactionsVersion", version}});
    // The ciphertext values inside messages were issued by this Splices object, so it has to
    // travel with the reply that contains them.
    reply.splices = std::move(splices);
    return reply;
}

// Stores one encrypted message under the group's current key version and marks it read for its
// sender. The fields are validated before membership is tested, and a repeated send is answered
// before anything is written.
ApiReply Api::groupMessagesSend(ApiRequest &r)
{
    const qint64 groupId = integer(r.body, "groupId");
    const QByteArray ciphertext = base64Text(r.body, "ciphertext");
    base64Field(r.body, "nonce", 12);
    QString type = QStringLiteral("text"), clientNonce;
    // A QVariant left unset is bound as NULL, which messageJson later turns into a JSON null.
    QVariant mime, duration;
    {
        const QJsonValue t = r.body.value("type");
        if (t.isString())
            type = t.toString();
        else if (!t.isUndefined() && !t.isNull())
            throw ApiError{400, QStringLiteral("Invalid field \"type\".")};
        if (type != QLatin1String("text") && type != QLatin1String("image")
            && type != QLatin1String("voice") && type != QLatin1String("video"))
            throw ApiError{400, QStringLiteral("The type must be text, image, voice or video.")};
        // A long MIME type is cut to 100 characters here, whereas a direct message with one is
        // refused.
        const QString m = optStr(r.body, "mimeType");
        if (!m.isEmpty())
            mime = m.left(100);
        if (r.body.contains("durationMs") && !r.body.value("durationMs").isNull())
            duration = optInteger(r.body, "durationMs", 0);
        clientNonce = optStr(r.body, "clientNonce").left(100);
        // Qt binds a null QString as SQL NULL, so it is swapped for an empty string that isn't
        // null. The isEmpty test below treats both alike and skips the re-send lookup.
        if (clientNonce.isNull())
            clientNonce = QStringLiteral(""); // optional; stored as empty text when left out
    }
    requireGroupMember(groupId, r.userId);
    // The automatic re-send of a send whose answer was lost (same sender,
    // clientNonce and sealing nonce) gets the stored message.
    if (!clientNonce.isEmpty()) {
        QSqlQuery &held = exec(
                QStringLiteral(
                        "SELECT id, key_version, created_at FROM group_messages"
                        " WHERE group_id = ? AND sender_id = ? AND client_nonce = ? AND nonce = ?"
                        " LIMIT 1"),
                {groupId, r.userId, clientNonce, r.body.value("nonce").toString()});
        // Answered with the key version stored at the time, not today's. If the message went in
        // under version 3 and the key has since rotated to 4, the re-send still gets 3.
        if (held.next())
            return apiOk({{"id", held.value(0).toLongLong()},
                          {"keyVersion", held.value(1).toLongLong()},
                          {"createdAt", timestamp(held.value(2))}});
    }
    const qint64 version =
            scalar(QStringLiteral("SELECT current_key_version FROM groups WHERE id = ?"), {groupId})
                    .toLongLong();
    const qint64 t = now();
    QSqlQuery &q =
            exec(QStringLiteral("INSERT INTO group_messages (group_id, sender_id, "
                                "key_version, type, mime_type, duration_ms,"
                                " ciphertext, nonce, client_nonce, created_at) VALUES (?, ?, "
                                "?, ?, ?, ?, ?, ?, ?, ?)"),
                 {groupId, r.userId, version, type, mime, duration, ciphertext,
                  r.body.value("nonce").toString(), clientNonce, t});
    const qint64 id = q.lastInsertId().toLongLong();
    // Sending counts as having read up to one's own message. MAX keeps a mark that is already
    // further on.
    exec(QStringLiteral("UPDATE group_members SET last_read_id = MAX(last_read_id, ?) WHERE "
                        "group_id = ? AND user_id = ?"),
         {id, groupId, r.userId});
    return apiOk({{"id", id}, {"keyVersion", version}, {"createdAt", timestamp(t)}});
}

// Toggles the caller's reaction: the same emoji again removes it, another one replaces it. Each
// user has one reaction per message in this logic. Every call that gets through raises the group's
// reactions_version, removals included.
ApiReply Api::groupMessagesReact(ApiRequest &r)
{
    const qint64 messageId = integer(r.body, "groupMessageId");
    const QString emoji = str(r.body, "emoji");
    if (emoji.size() > kMaxEmojiLength)
        throw ApiError{400, QStringLiteral("That isn't an emoji.")};
    // A missing message gives no value, which converts to 0, and that is taken as not found. The
    // group is looked up from the message because the request names just the message.
    const qint64 groupId =
            scalar(QStringLiteral("SELECT group_id FROM group_messages WHERE id = ?"), {messageId})
                    .toLongLong();
    if (groupId == 0)
        throw ApiError{404, QStringLiteral("That message doesn't exist.")};
    requireGroupMember(groupId, r.userId);
    const QString existing = scalar(QStringLiteral("SELECT emoji FROM group_reactions WHERE "
                                                   "message_id = ? AND user_id = ?"),
                                    {messageId, r.userId})
                                     .toString();
    QString result;
    if (existing == emoji) {
        exec(QStringLiteral("DELETE FROM group_reactions WHERE message_id = ? AND user_id = ?"),
             {messageId, r.userId});
        result = QStringLiteral("removed");
    } else {
        exec(QStringLiteral("INSERT OR REPLACE INTO group_reactions (message_id, user_id, emoji, "
                            "created_at) VALUES (?, ?, ?, ?)"),
             {messageId, r.userId, emoji, now()});
        result = existing.isEmpty() ? QStringLiteral("added") : QStringLiteral("changed");
    }
    // The counter is raised first and its new value is then stamped on the message.
    // groupMessagesGet compares the counter to see whether anything changed, and reactionsSnapshot
    // uses the stamp to find which messages did; without the stamp a change would be announced but
    // not delivered.
    exec(QStringLiteral("UPDATE groups SET reactions_version = reactions_version + 1 WHERE id = ?"),
         {groupId});
    const qint64 version =
            scalar(QStringLiteral("SELECT reactions_version FROM groups WHERE id = ?"), {groupId})
                    .toLongLong();
    exec(QStringLiteral("UPDATE group_messages SET reactions_version = ? WHERE id = ?"),
         {version, messageId});
    return apiOk({{"result", result}, {"reactionsVersion", version}});
}
