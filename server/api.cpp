/*
 * Answers the calls of a chat server: a table maps each script name to its HTTP method, its need
 * of a session and its handler, and handle() takes a request through that table, one database
 * transaction and the handler to a JSON reply. Helpers read fields or check rules and throw
 * ApiError on bad input, which handle() turns into an error reply and a rollback. Apart from the
 * schema, SQL runs through a store of prepared statements that the requests share. open() must
 * have succeeded before the first request, and replyBody() turns a finished reply into the bytes
 * to send.
 */
#include "api.h"
#include "secrets.h"

#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QTextStream>
#include <QUuid>
#include <array>
#include <cmath>
#include <cstdio>

namespace {
// The least time between two writes of a user's last_seen; see touchUser().
constexpr qint64 kTouchIntervalSecs = 5;
constexpr qint64 kCodeLifetimeSecs = 15 * 60;
// Counts wrong tries only. Once it is reached, consumeCode() refuses even the right code until
// issueCode() writes a new row.
constexpr int kCodeMaxAttempts = 5;
} // namespace

// Takes the fields by value and sets "ok" last, so an "ok" among them is overwritten.
ApiReply apiOk(QJsonObject fields)
{
    fields.insert(QStringLiteral("ok"), true);
    ApiReply r;
    r.json = fields;
    return r;
}

// Keeps a large text out of the JSON tree: the text is stored in parts and the caller puts the
// returned placeholder, marker plus index, into the reply instead. The third text gets the index
// 2. replyBody() swaps the real text in.
QString Splices::add(const QByteArray &base64Text)
{
    // Made once per reply, on the first call. It holds only letters, digits and hyphens, which
    // JSON writes unescaped, so replyBody() can find it byte for byte.
    if (marker.isEmpty())
        marker = "kavlo-splice-" + secrets::newToken().toHex().left(24) + '-';
    parts.append(base64Text);
    return QString::fromLatin1(marker) + QString::number(parts.size() - 1);
}

// Gives the length of the text a placeholder stands for, so that a size can be reckoned without
// splicing. An ordinary string gives its own length, and an index outside parts gives 0.
qsizetype Splices::sizeOf(const QJsonValue &placeholder) const
{
    const QString text = placeholder.toString();
    // The test for an empty marker is needed because every text starts with an empty one.
    if (marker.isEmpty() || !text.startsWith(QLatin1String(marker)))
        return text.size();
    return parts.value(text.mid(marker.size()).toInt()).size();
}

// A reply with a content type is sent as its raw bytes. Otherwise the JSON is written with each
// placeholder replaced. The spliced text goes in as it is, between the quotes already there, so it
// must be text that needs no JSON escaping, such as base64.
QByteArray replyBody(const ApiReply &reply)
{
    if (!reply.contentType.isEmpty())
        return reply.raw;
    const QByteArray json = QJsonDocument(reply.json).toJson(QJsonDocument::Compact);
    const Splices &sp = reply.splices;
    // Without parts add() has not set a marker, and a search for an empty marker would match at
    // pos each time and never move on.
    if (sp.parts.isEmpty())
        return json;
    // An upper bound, since the placeholders drop out again: one allocation is enough for the
    // whole body.
    qsizetype total = json.size();
    for (const QByteArray &part : sp.parts)
        total += part.size();
    QByteArray out;
    out.reserve(total);
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = json.indexOf(sp.marker, pos);
        if (at < 0)
            break;
        // Reads all the digits after the marker, so index 12 is not taken for 1. The closing quote
        // of the JSON string ends the run.
        qsizetype end = at + sp.marker.size();
        while (end < json.size() && json.at(end) >= '0' && json.at(end) <= '9')
            ++end;
        out.append(json.constData() + pos, at - pos);
        out.append(sp.parts.value(
                json.mid(at + sp.marker.size(), end - at - sp.marker.size()).toInt()));
        // Continues behind the placeholder in the source JSON, so spliced text is not itself
        // searched for markers.
        pos = end;
    }
    out.append(json.constData() + pos, json.size() - pos);
    return out;
}

// For errors whose database changes must stay: a handler that returns this gets its transaction
// committed, while a thrown ApiError rolls it back. consumeCode() relies on the difference to keep
// its count of wrong tries.
ApiReply apiFail(int status, const QString &message)
{
    ApiReply r;
    r.status = status;
    r.json = QJsonObject{{"ok", false}, {"error", message}};
    return r;
}

Api::Api(const ServerOptions &options)
    : m_options(options)
{
    // Qt keeps connections by name for the whole process, and adding one under a name in use
    // replaces the old one. The UUID keeps several Api objects apart.
    m_connection =
            QStringLiteral("kavlo-server-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    registerScripts();
}

Api::~Api()
{
    // The order matters: removeDatabase() expects that no query or QSqlDatabase object still uses
    // the connection, so the statements go first, then the handle is replaced by an empty one.
    // Nothing is done if open() never added the connection.
    if (m_db.isValid()) {
        m_statements.clear();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Fills the table that handle() looks scripts up in. A name that is not entered here is answered
// with 404, and the third argument decides whether the handler runs with a checked user id or with
// whatever userId a new ApiRequest starts with.
void Api::registerScripts()
{
    const QByteArray G = "GET", P = "POST";
    auto add = [this](const char *name, const QByteArray &method, bool session, Handler h) {
        m_scripts.insert(QString::fromLatin1(name), Script{method, session, h});
    };
    // Sign-in and sign-up: no session.
    add("login.php", P, false, &Api::login);
    add("login_2fa_verify.php", P, false, &Api::login2faVerify);
    add("password_setup.php", P, false, &Api::passwordSetup);
    add("password_reset_request.php", P, false, &Api::passwordResetRequest);
    add("password_reset_verify.php", P, false, &Api::passwordResetVerify);
    add("password_reset_complete.php", P, false, &Api::passwordResetComplete);
    add("captcha_new.php", G, false, &Api::captchaNew);
    add("signup.php", P, false, &Api::signup);
    add("signup_verify.php", P, false, &Api::signupVerify);
    add("signup_resend.php", P, false, &Api::signupResend);
    add("admin_create_user.php", P, false, &Api::adminCreateUser);
    add("latest_version.php", G, false, &Api::latestVersion);
    // Everything else needs a session.
    add("session_resume.php", G, true, &Api::sessionResume);
    add("keys_register.php", P, true, &Api::keysRegister);
    add("keys_get.php", G, true, &Api::keysGet);
    add("profile_update.php", P, true, &Api::profileUpdate);
    add("settings_2fa_request_enable.php", P, true, &Api::twoFactorRequestEnable);
    add("settings_2fa_confirm_enable.php", P, true, &Api::twoFactorConfirmEnable);
    add("settings_2fa_disable.php", P, true, &Api::twoFactorDisable);
    add("sync.php", G, true, &Api::sync);
    add("users_search.php", G, true, &Api::usersSearch);
    add("user_profile.php", G, true, &Api::userProfile);
    add("friends_request.php", P, true, &Api::friendsRequest);
    add("friends_request_cancel.php", P, true, &Api::friendsRequestCancel);
    add("friends_respond.php", P, true, &Api::friendsRespond);
    add("friends_remove.php", P, true, &Api::friendsRemove);
    add("users_block.php", P, true, &Api::usersBlock);
    add("users_unblock.php", P, true, &Api::usersUnblock);
    add("users_report.php", P, true, &Api::usersReport);
    add("presence_heartbeat.php", P, true, &Api::presenceHeartbeat);
    add("typing_heartbeat.php", P, true, &Api::typingHeartbeat);
    add("messages_send.php", P, true, &Api::messagesSend);
    add("messages_get.php", G, true, &Api::messagesGet);
    add("messages_read.php", P, true, &Api::messagesRead);
    add("messages_react.php", P, true, &Api::messagesReact);
    add("messages_delete_chat.php", P, true, &Api::messagesDeleteChat);
    add("groups_chat_create.php", P, true, &Api::groupsCreate);
    add("groups_chat_get.php", G, true, &Api::groupsGet);
    add("groups_chat_add_member.php", P, true, &Api::groupsAddMember);
    add("groups_chat_remove_member.php", P, true, &Api::groupsRemoveMember);
    add("groups_chat_transfer_admin.php", P, true, &Api::groupsTransferAdmin);
    add("groups_chat_rename.php", P, true, &Api::groupsRename);
    add("groups_chat_delete.php", P, true, &Api::groupsDelete);
    add("group_messages_get.php", G, true, &Api::groupMessagesGet);
    add("group_messages_send.php", P, true, &Api::groupMessagesSend);
    add("group_messages_react.php", P, true, &Api::groupMessagesReact);
}

// Creates the data folder if needed, opens the database in it and brings the schema up. On false,
// *error holds the reason, so error must point to a string.
bool Api::open(QString *error)
{
    if (!QDir().mkpath(m_options.dataDir)) {
        *error = QStringLiteral("cannot create data folder %1").arg(m_options.dataDir);
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(QDir(m_options.dataDir).filePath(QStringLiteral("kavlo.sqlite")));
    if (!m_db.open()) {
        *error = m_db.lastError().text();
        return false;
    }
    // Comes after open(), which creates the file when there is none: only the owner may read or
    // write the database.
    QFile::setPermissions(m_db.databaseName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return createSchema(error);
}

// Runs on each start. IF NOT EXISTS leaves existing tables and indexes alone, so a column added to
// a CREATE TABLE below does not reach a database that already has the table.
bool Api::createSchema(QString *error)
{
    static const char *const statements[] = {
            "PRAGMA journal_mode=WAL",
            "PRAGMA synchronous=NORMAL",
            "PRAGMA journal_size_limit=16777216", // a large video must not leave a large log behind
            "PRAGMA foreign_keys=ON",
            "CREATE TABLE IF NOT EXISTS users ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
            " email TEXT NOT NULL,"
            " display_name TEXT NOT NULL,"
            " bio TEXT NOT NULL DEFAULT '',"
            " password_hash TEXT," // NULL: created by the administrator, no password yet
            " verified INTEGER NOT NULL DEFAULT 0,"
            " two_factor INTEGER NOT NULL DEFAULT 0,"
            " theme TEXT NOT NULL DEFAULT '',"
            " display_name_changed_at INTEGER,"
            " status TEXT NOT NULL DEFAULT 'offline',"
            " last_seen INTEGER,"
            " avatar_version INTEGER NOT NULL DEFAULT 0,"
            " created_at INTEGER NOT NULL)",
            "CREATE TABLE IF NOT EXISTS avatars ("
            " user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
            " mime_type TEXT NOT NULL, data BLOB NOT NULL)",
            "CREATE TABLE IF NOT EXISTS user_keys ("
            " user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
            " public_key TEXT NOT NULL, encrypted_private_key TEXT NOT NULL,"
            " private_key_nonce TEXT NOT NULL, key_salt TEXT NOT NULL,"
            " kdf_iterations INTEGER NOT NULL, created_at INTEGER NOT NULL)",
            "CREATE TABLE IF NOT EXISTS sessions ("
            " token_hash TEXT PRIMARY KEY,"
            " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " created_at INTEGER NOT NULL)",
            "CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id)",
            "CREATE TABLE IF NOT EXISTS codes ("
            " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " kind TEXT NOT NULL," // signup, 2fa, 2fa_enable, reset, reset_token
            " code_hash TEXT NOT NULL, expires_at INTEGER NOT NULL,"
            " attempts INTEGER NOT NULL DEFAULT 0,"
            " PRIMARY KEY (user_id, kind))",
            "CREATE TABLE IF NOT EXISTS captchas ("
            " id TEXT PRIMARY KEY, answer TEXT NOT NULL, expires_at INTEGER NOT NULL)",
            "CREATE TABLE IF NOT EXISTS friend_requests ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " from_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " to_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " created_at INTEGER NOT NULL, UNIQUE (from_id, to_id))",
            "CREATE TABLE IF NOT EXISTS friendships ("
            " user_a INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " user_b INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " created_at INTEGER NOT NULL, PRIMARY KEY (user_a, user_b))", // user_a < user_b
            "CREATE INDEX IF NOT EXISTS friendships_b ON friendships(user_b)",
            "CREATE TABLE IF NOT EXISTS blocks ("
            " blocker_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " blocked_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " created_at INTEGER NOT NULL, PRIMARY KEY (blocker_id, blocked_id))",
            "CREATE TABLE IF NOT EXISTS reports ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT, reporter_id INTEGER NOT NULL,"
            " reported_id INTEGER NOT NULL, reason TEXT NOT NULL, created_at INTEGER NOT NULL)",
            "CREATE TABLE IF NOT EXISTS typing ("
            " from_id INTEGER NOT NULL, to_id INTEGER NOT NULL, at_ms INTEGER NOT NULL,"
            " PRIMARY KEY (from_id, to_id))",
            "CREATE TABLE IF NOT EXISTS messages ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " sender_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " recipient_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " type TEXT NOT NULL, mime_type TEXT, duration_ms INTEGER,"
            " ciphertext TEXT NOT NULL, nonce TEXT NOT NULL, client_nonce TEXT NOT NULL,"
            " created_at INTEGER NOT NULL,"
            " reactions_version INTEGER NOT NULL DEFAULT 0)",
            "CREATE INDEX IF NOT EXISTS messages_pair ON messages(sender_id, recipient_id, id)",
            "CREATE INDEX IF NOT EXISTS messages_pair_rev ON messages(recipient_id, sender_id, id)",
            "CREATE INDEX IF NOT EXISTS messages_sender_nonce ON messages(sender_id, client_nonce)",
            // What one user has received, read and cleared of the conversation with another.
            "CREATE TABLE IF NOT EXISTS conversation_marks ("
            " user_id INTEGER NOT NULL, other_id INTEGER NOT NULL,"
            " delivered_up_to INTEGER NOT NULL DEFAULT 0,"
            " read_up_to INTEGER NOT NULL DEFAULT 0,"
            " cleared_up_to INTEGER NOT NULL DEFAULT 0,"
            " PRIMARY KEY (user_id, other_id))",
            "CREATE TABLE IF NOT EXISTS conversation_versions ("
            " user_a INTEGER NOT NULL, user_b INTEGER NOT NULL,"
            " reactions_version INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (user_a, user_b))",
            "CREATE TABLE IF NOT EXISTS reactions ("
            " message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,"
            " user_id INTEGER NOT NULL, emoji TEXT NOT NULL, created_at INTEGER NOT NULL,"
            " PRIMARY KEY (message_id, user_id))",
            "CREATE TABLE IF NOT EXISTS groups ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
            " admin_id INTEGER NOT NULL, current_key_version INTEGER NOT NULL DEFAULT 1,"
            " reactions_version INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)",
            "CREATE TABLE IF NOT EXISTS group_members ("
            " group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,"
            " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " joined_at INTEGER NOT NULL, last_read_id INTEGER NOT NULL DEFAULT 0,"
            " PRIMARY KEY (group_id, user_id))",
            "CREATE INDEX IF NOT EXISTS group_members_user ON group_members(user_id)",
            "CREATE TABLE IF NOT EXISTS group_keys ("
            " group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,"
            " user_id INTEGER NOT NULL, version INTEGER NOT NULL,"
            " encrypted_group_key TEXT NOT NULL, group_key_nonce TEXT NOT NULL,"
            " wrapped_by_user_id INTEGER NOT NULL,"
            " PRIMARY KEY (group_id, user_id, version))",
            "CREATE TABLE IF NOT EXISTS group_messages ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,"
            " sender_id INTEGER NOT NULL, key_version INTEGER NOT NULL,"
            " type TEXT NOT NULL, mime_type TEXT, duration_ms INTEGER,"
            " ciphertext TEXT NOT NULL, nonce TEXT NOT NULL, client_nonce TEXT NOT NULL,"
            " created_at INTEGER NOT NULL, reactions_version INTEGER NOT NULL DEFAULT 0)",
            "CREATE INDEX IF NOT EXISTS group_messages_group ON group_messages(group_id, id)",
            "CREATE INDEX IF NOT EXISTS group_messages_sender_nonce ON group_messages(group_id, "
            "sender_id, client_nonce)",
            "CREATE TABLE IF NOT EXISTS group_reactions ("
            " message_id INTEGER NOT NULL REFERENCES group_messages(id) ON DELETE CASCADE,"
            " user_id INTEGER NOT NULL, emoji TEXT NOT NULL, created_at INTEGER NOT NULL,"
            " PRIMARY KEY (message_id, user_id))",
    };
    // Each statement runs on its own, outside a transaction, so after a failure those before it
    // stay in effect. The next start passes over them again.
    for (const char *sql : statements) {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(sql))) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// Statements are prepared once and kept. A statement's rows must be read
// (or copied out) before the same statement runs again: the scripts collect
// rows first and only then run further queries.
QSqlQuery &Api::exec(const QString &sql, const QVariantList &args)
{
    // The SQL text itself is the key, so values belong in args: text with values written into it
    // would add a new statement for each value.
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery fresh(m_db);
        // Rows can only be read once, from first to last, which spares Qt from keeping those
        // already passed.
        fresh.setForwardOnly(true);
        if (!fresh.prepare(sql)) {
            qWarning("kavlo-server: prepare failed: %s", qPrintable(fresh.lastError().text()));
            throw ApiError{500, QStringLiteral("Internal error.")};
        }
        it = m_statements.emplace(sql, std::move(fresh)).first;
    }
    QSqlQuery &q = it->second;
    // Ends the previous run before new values are bound. A reference obtained earlier for the same
    // SQL now shows the new result.
    q.finish();
    // Binds by position: args must have one value for each "?", in the order of the text.
    for (int i = 0; i < args.size(); ++i)
        q.bindValue(i, args.at(i));
    if (!q.exec()) {
        const QString text = q.lastError().text();
        // SQLite reports a clash with a UNIQUE column or a primary key in these words, so a
        // duplicate becomes a 409 the client can show. Other failures are logged and answered with
        // a general message that gives away no SQL.
        if (text.contains(QLatin1String("UNIQUE constraint")))
            throw ApiError{409, QStringLiteral("That already exists.")};
        qWarning("kavlo-server: statement failed: %s", qPrintable(text));
        throw ApiError{500, QStringLiteral("Internal error.")};
    }
    return q;
}

// A statement left part-read keeps its read snapshot open, which would keep
// SQLite from ever checkpointing the write-ahead log: reset them all once the
// reply is built.
void Api::releaseStatements()
{
    // Only the results are dropped; the statements stay prepared for the next request.
    for (auto &statement : m_statements)
        statement.second.finish();
}

// Returns the first column of the first row, or an invalid QVariant when there is no row. Callers
// use isValid() to ask whether a row exists, or toLongLong(), which turns "no row" into 0. The
// value is copied and the statement reset, so the same SQL may run again at once.
QVariant Api::scalar(const QString &sql, const QVariantList &args)
{
    QSqlQuery &q = exec(sql, args);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}

// The path of each request: look up the script, check the method, parse the body, begin the
// transaction, check the session, run the handler, commit. An ApiError thrown anywhere after the
// lookup ends up as a JSON error reply.
ApiReply Api::handle(const QString &script, const QByteArray &method, const QUrlQuery &query,
                     const QByteArray &body, const QByteArray &authorization)
{
    const auto it = m_scripts.constFind(script);
    if (it == m_scripts.constEnd()) {
        ApiReply r;
        r.status = 404;
        r.json = QJsonObject{{"ok", false}, {"error", QStringLiteral("No such script.")}};
        return r;
    }
    ApiRequest req;
    req.script = script;
    req.method = method;
    req.query = query;
    req.authorization = authorization;
    // Tells the catch block whether there is a transaction to undo: a wrong method or a malformed
    // body throws before it begins.
    bool inTransaction = false;
    try {
        if (method != it->method)
            throw ApiError{
                    405,
                    QStringLiteral("Use %1 for this script.").arg(QString::fromLatin1(it->method))};
        // The body counts for POST only. An empty one does not parse, so a POST script without
        // fields still has to be sent "{}".
        if (method == "POST") {
            QJsonParseError perr;
            const QJsonDocument doc = QJsonDocument::fromJson(body, &perr);
            if (perr.error != QJsonParseError::NoError || !doc.isObject())
                throw ApiError{400, QStringLiteral("The request body must be a JSON object.")};
            req.body = doc.object();
        }
        // One transaction per request, also for GET scripts, which write
        // delivery and read marks and the last-seen time: one commit each.
        m_db.transaction();
        inTransaction = true;
        // Inside the transaction, so the session lookup, the last-seen time and the handler's work
        // are committed or undone together.
        if (it->needsSession) {
            req.userId = authenticate(authorization);
            if (req.userId == 0)
                throw ApiError{401, QStringLiteral("Please sign in again.")};
            touchUser(req.userId);
        }
        // Returning means commit, even when the reply is an error made by apiFail(). Only a throw
        // undoes what the handler wrote.
        ApiReply reply = (this->*(it->handler))(req);
        // Before the commit, so that no part-read statement holds on to its snapshot after it. The
        // reply keeps its own copies of the values.
        releaseStatements();
        if (inTransaction && !m_db.commit()) {
            m_db.rollback();
            throw ApiError{500, QStringLiteral("Internal error.")};
        }
        return reply;
    } catch (const ApiError &e) {
        // The throw may have come from the middle of reading a result, so the statements are reset
        // here too before the rollback.
        releaseStatements();
        if (inTransaction)
            m_db.rollback();
        ApiReply r;
        r.status = e.status;
        r.json = QJsonObject{{"ok", false}, {"error", e.message}};
        return r;
    }
}

// Returns the user id of the session, or 0 for a missing, malformed or unknown token; 0 is free
// for this because AUTOINCREMENT ids start at 1. The prefix is matched with its exact case. The
// table holds hashes, so the token is hashed before the lookup.
qint64 Api::authenticate(const QByteArray &authorization)
{
    if (!authorization.startsWith("Bearer "))
        return 0;
    const QByteArray token = authorization.mid(7).trimmed();
    // Refuses overlong tokens before any hashing or query.
    if (token.isEmpty() || token.size() > 200)
        return 0;
    return scalar(QStringLiteral("SELECT user_id FROM sessions WHERE token_hash = ?"),
                  {secrets::tokenHash(token)})
            .toLongLong();
}

// Limits the writes to one per user in five seconds, with the last write's time kept in memory.
// Requests at seconds 100, 103 and 105 write at 100 and 105, and the one at 103 is skipped.
void Api::touchUser(qint64 userId)
{
    const qint64 t = now();
    auto it = m_lastTouch.find(userId);
    if (it != m_lastTouch.end() && t - it.value() < kTouchIntervalSecs)
        return;
    m_lastTouch.insert(userId, t);
    exec(QStringLiteral("UPDATE users SET last_seen = ? WHERE id = ?"), {t, userId});
}

qint64 Api::now() { return QDateTime::currentSecsSinceEpoch(); }

// Writes epoch seconds as the server's local time, without a zone. A null value, such as last_seen
// of a user never seen, gives an empty string; timestampValue() gives JSON null instead.
QString Api::timestamp(const QVariant &secs)
{
    if (secs.isNull() || !secs.isValid())
        return QString();
    return QDateTime::fromSecsSinceEpoch(secs.toLongLong())
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonValue Api::timestampValue(const QVariant &secs)
{
    if (secs.isNull() || !secs.isValid())
        return QJsonValue(QJsonValue::Null);
    return timestamp(secs);
}

// Version 0, the column's default, means no picture and gives an empty string. User 7 with version
// 3 gets the origin followed by "/avatars/7-3", the name that avatar() takes apart again.
QJsonValue Api::avatarUrl(qint64 userId, qint64 version)
{
    if (version <= 0)
        return QString();
    return QStringLiteral("%1/avatars/%2-%3").arg(m_origin).arg(userId).arg(version);
}

// Collects what users see about their own account, private fields such as the email included;
// personEntry() is the version for others. An unknown id gives an empty object.
QJsonObject Api::signedInUser(qint64 userId)
{
    // The numbers given to q.value() follow the order of this list, so a new column belongs at the
    // end. The helpers called while q is read run no SQL, which keeps its row valid.
    QSqlQuery &q =
            exec(QStringLiteral("SELECT u.username, u.display_name, u.bio, u.two_factor, "
                                "u.theme, u.display_name_changed_at,"
                                " u.email, (SELECT COUNT(*) FROM user_keys k WHERE k.user_id "
                                "= u.id), u.status, u.last_seen, u.avatar_version"
                                " FROM users u WHERE u.id = ?"),
                 {userId});
    if (!q.next())
        return {};
    QJsonObject o;
    o.insert("id", userId);
    o.insert("username", q.value(0).toString());
    o.insert("displayName", q.value(1).toString());
    o.insert("bio", q.value(2).toString());
    o.insert("avatarUrl", avatarUrl(userId, q.value(10).toLongLong()));
    o.insert("twoFactorEnabled", q.value(3).toInt() != 0);
    o.insert("theme", q.value(4).toString());
    const QVariant changed = q.value(5);
    QString availableAt;
    if (!changed.isNull()) {
        // The text stays empty when the name was never changed or the waiting time is over. A
        // client can therefore take an empty value as "may change now".
        const qint64 at = changed.toLongLong() + kDisplayNameCooldownSecs;
        // ISO 8601 local time: the profile screen reads it with the ECMAScript Date parser.
        if (at > now())
            availableAt = QDateTime::fromSecsSinceEpoch(at).toString(
                    QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    o.insert("displayNameChangeAvailableAt", availableAt);
    o.insert("email", q.value(6).toString());
    // user_id is the primary key of user_keys, so the count is 0 or 1.
    o.insert("hasKeys", q.value(7).toInt() > 0);
    o.insert("status", q.value(8).toString());
    o.insert("lastSeenAt", timestampValue(q.value(9)));
    return o;
}

// The LEFT JOIN keeps users who have no keys yet: their publicKey is an empty string. For an
// unknown id the object still has "id" and an empty "avatarUrl", but no names.
QJsonObject Api::personEntry(qint64 userId, bool withPublicKey)
{
    QSqlQuery &q = exec(
            QStringLiteral(
                    "SELECT u.username, u.display_name, k.public_key, u.avatar_version FROM users u"
                    " LEFT JOIN user_keys k ON k.user_id = u.id WHERE u.id = ?"),
            {userId});
    QJsonObject o;
    o.insert("id", userId);
    if (q.next()) {
        o.insert("username", q.value(0).toString());
        o.insert("displayName", q.value(1).toString());
        if (withPublicKey)
            o.insert("publicKey", q.value(2).toString());
        o.insert("avatarUrl", avatarUrl(userId, q.value(3).toLongLong()));
    } else {
        o.insert("avatarUrl", QString());
    }
    return o;
}

// The plain token exists only in the returned value; the table gets its hash, the same one
// authenticate() computes. Each call adds a row, so a user can have several sessions side by side.
QString Api::issueSession(qint64 userId)
{
    const QByteArray token = secrets::newToken();
    exec(QStringLiteral("INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)"),
         {secrets::tokenHash(token), userId, now()});
    return QString::fromLatin1(token);
}

// Makes a six-digit code, stores its hash and hands the plain code to mailLog(). It is also
// returned to the caller.
QString Api::issueCode(qint64 userId, const QString &kind)
{
    const QString code = secrets::newNumericCode(6);
    // The primary key is (user_id, kind), so a new code replaces the earlier one of its kind and
    // sets attempts back to 0. Codes of other kinds stay valid.
    exec(QStringLiteral(
                 "INSERT OR REPLACE INTO codes (user_id, kind, code_hash, expires_at, attempts)"
                 " VALUES (?, ?, ?, ?, 0)"),
         {userId, kind, secrets::tokenHash(code.toLatin1()), now() + kCodeLifetimeSecs});
    QSqlQuery &q = exec(QStringLiteral("SELECT username, email FROM users WHERE id = ?"), {userId});
    if (q.next()) {
        // Both two-factor codes appear as "2fa" in the log, while the table keeps the kinds apart.
        const QString logKind = kind == QLatin1String("2fa_enable") ? QStringLiteral("2fa") : kind;
        mailLog(QStringLiteral("CODE kind=%1 user=%2 email=%3 code=%4")
                        .arg(logKind, q.value(0).toString(), q.value(1).toString(), code));
    }
    return code;
}

// True only for the right code, in time and below the limit of wrong tries. The row is deleted on
// success, so a code works once.
bool Api::consumeCode(qint64 userId, const QString &kind, const QString &code)
{
    QSqlQuery &q = exec(QStringLiteral("SELECT code_hash, expires_at, attempts FROM codes WHERE "
                                       "user_id = ? AND kind = ?"),
                        {userId, kind});
    if (!q.next())
        return false;
    // The values are copied out and the statement reset before the UPDATE or DELETE below touches
    // the same row.
    const QByteArray stored = q.value(0).toByteArray();
    const qint64 expires = q.value(1).toLongLong();
    const int attempts = q.value(2).toInt();
    q.finish();
    // A code issued at second 1000 expires at 1900: it still works at 1900 and is refused from
    // 1901. After five wrong tries attempts is 5, and the sixth call stops here without comparing.
    if (expires < now() || attempts >= kCodeMaxAttempts)
        return false;
    // Hashes the input as issueCode() hashed the code, with surrounding blanks removed. The
    // comparison takes the same time wherever the hashes differ.
    if (!secrets::equalConstantTime(stored, secrets::tokenHash(code.trimmed().toLatin1()))) {
        // Callers answer a wrong code with apiFail (not a throw), so this
        // count is committed and guessing stops after a few attempts.
        exec(QStringLiteral(
                     "UPDATE codes SET attempts = attempts + 1 WHERE user_id = ? AND kind = ?"),
             {userId, kind});
        return false;
    }
    // Part of the request's transaction: if the handler throws later, the code is restored and can
    // be used again.
    exec(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND kind = ?"), {userId, kind});
    return true;
}

// Returns 0 for an unknown name. Blanks and leading "@" signs are dropped, so " @@Anna " looks up
// "Anna". The column is NOCASE, so this also finds "anna".
qint64 Api::userIdByName(const QString &username)
{
    QString name = username.trimmed();
    while (name.startsWith(QLatin1Char('@')))
        name.remove(0, 1);
    return scalar(QStringLiteral("SELECT id FROM users WHERE username = ?"), {name}).toLongLong();
}

// ---------------------------------------------------------------------------
// Field readers

QString Api::str(const QJsonObject &o, const char *key, bool allowEmpty)
{
    // The field must be present and be a JSON string; a number or null is refused.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw ApiError{400,
                       QStringLiteral("Missing or invalid field \"%1\".").arg(QLatin1String(key))};
    const QString s = v.toString();
    // Blanks alone count as empty, but the text is returned untrimmed, so a caller that needs it
    // trimmed has to do that.
    if (!allowEmpty && s.trimmed().isEmpty())
        throw ApiError{
                400, QStringLiteral("The field \"%1\" must not be empty.").arg(QLatin1String(key))};
    return s;
}

QString Api::optStr(const QJsonObject &o, const char *key)
{
    // A missing field and an explicit null both give a null string. A value of another type is
    // still an error.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return QString();
    if (!v.isString())
        throw ApiError{400, QStringLiteral("Invalid field \"%1\".").arg(QLatin1String(key))};
    return v.toString();
}

// Accepts a JSON number or a string of digits and reports failure by false, leaving the message to
// the callers. *out is meaningful only on true.
static bool readInteger(const QJsonValue &v, qint64 *out)
{
    if (v.isDouble()) {
        // The JSON parser keeps every whole number that fits 64 bits as an
        // exact integer; anything else (a fraction, or beyond 2^63 - 1) is
        // a double and no id.
        const QVariant exact = v.toVariant();
        if (exact.typeId() != QMetaType::LongLong)
            return false;
        *out = exact.toLongLong();
        return true;
    }
    // Ids sent as text are taken too: " 42 " gives 42, while "" and "4x" fail.
    if (v.isString()) {
        bool ok = false;
        *out = v.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    return false;
}

qint64 Api::integer(const QJsonObject &o, const char *key)
{
    qint64 n = 0;
    if (!readInteger(o.value(QLatin1String(key)), &n))
        throw ApiError{400,
                       QStringLiteral("Missing or invalid number \"%1\".").arg(QLatin1String(key))};
    return n;
}

// The fallback stands in only for a missing or null field. A malformed value is refused rather
// than replaced.
qint64 Api::optInteger(const QJsonObject &o, const char *key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    qint64 n = 0;
    if (!readInteger(v, &n))
        throw ApiError{400, QStringLiteral("Invalid number \"%1\".").arg(QLatin1String(key))};
    return n;
}

// Takes only JSON true or false; 1 and "true" are refused.
bool Api::boolean(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool())
        throw ApiError{400,
                       QStringLiteral("Missing or invalid field \"%1\".").arg(QLatin1String(key))};
    return v.toBool();
}

// The counterpart for GET scripts. A parameter that is present but empty, as in "after=", is an
// error even when it is optional; the fallback is for one that is absent.
qint64 Api::queryInt(const QUrlQuery &q, const char *key, bool required, qint64 fallback)
{
    const QString k = QLatin1String(key);
    if (!q.hasQueryItem(k)) {
        if (required)
            throw ApiError{400, QStringLiteral("Missing parameter \"%1\".").arg(k)};
        return fallback;
    }
    bool ok = false;
    const qint64 n = q.queryItemValue(k).trimmed().toLongLong(&ok);
    if (!ok)
        throw ApiError{400, QStringLiteral("Invalid parameter \"%1\".").arg(k)};
    return n;
}

// Standard base64 with optional "=" padding. Checked by hand: Qt's checking
// decoder takes about half a second for a 40 MiB video.
static bool isBase64(const QByteArray &text)
{
    // One entry per byte value, built on the first call, so the check costs one lookup per
    // character. The cast to quint8 keeps bytes above 127 from becoming negative indexes.
    static const auto alphabet = [] {
        std::array<bool, 256> table{};
        for (const char c :
             QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
            table[quint8(c)] = true;
        return table;
    }();
    // Takes off at most two "=" signs. A third one stays and fails the alphabet test below.
    qsizetype end = text.size();
    if (end > 0 && text.at(end - 1) == '=')
        --end;
    if (end > 0 && text.at(end - 1) == '=')
        --end;
    // Padded text must fill whole groups of four, and a single left-over character holds only six
    // bits, too few for a byte. So "QUI=" and "QUI" pass, while "QUI==" and "QUJDR" fail. An empty
    // text passes.
    const bool padded = end != text.size();
    if ((padded && text.size() % 4 != 0) || end % 4 == 1)
        return false;
    const char *data = text.constData();
    for (qsizetype i = 0; i < end; ++i)
        if (!alphabet[quint8(data[i])])
            return false;
    return true;
}

// Checks a field and returns its base64 text still encoded, ready to store. exactBytes is the size
// it must have once decoded; a negative value accepts any size, and only 0 lets the field be
// empty.
QByteArray Api::base64Text(const QJsonObject &o, const char *key, int exactBytes)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const QString invalid =
            QStringLiteral("The field \"%1\" is not valid base64 data of the right size.")
                    .arg(QLatin1String(key));
    if (!v.isString())
        throw ApiError{400,
                       QStringLiteral("Missing or invalid field \"%1\".").arg(QLatin1String(key))};
    // A JSON object shares its storage with the CBOR map made from it, and the
    // CBOR form of a text is a short header and its UTF-8 bytes: taking those
    // spares a media payload of tens of megabytes the trip through UTF-16.
    QByteArray text = QCborMap::fromJsonObject(o).value(QLatin1String(key)).toCbor();
    // The top three bits of the first byte give the CBOR type, and 3 is a text string.
    if (text.isEmpty() || (quint8(text.at(0)) >> 5) != 3)
        throw ApiError{400, invalid};
    // The low five bits hold the length itself below 24, or say that 1, 2, 4 or 8 length bytes
    // follow. A 44-character key has 24 here and its length in one more byte, so the header to cut
    // off is 2 bytes.
    const quint8 info = quint8(text.at(0)) & 0x1f;
    const int header = info < 24    ? 1
                       : info == 24 ? 2
                       : info == 25 ? 3
                       : info == 26 ? 5
                       : info == 27 ? 9
                                    : 0;
    // The remaining values, 28 to 31, announce no plain length, so there is no fixed header to
    // remove.
    if (header == 0)
        throw ApiError{400, invalid};
    text.remove(0, header);
    if (text.trimmed().isEmpty() && exactBytes != 0)
        throw ApiError{
                400, QStringLiteral("The field \"%1\" must not be empty.").arg(QLatin1String(key))};
    // Has to come before the decoding, because fromBase64() by default skips characters that are
    // not base64 and would accept damaged text.
    if (!isBase64(text))
        throw ApiError{400, invalid};
    // Decodes only when a size is asked for, so large media texts are spared it. With exactBytes
    // 32, 44 padded characters pass.
    if (exactBytes >= 0 && QByteArray::fromBase64(text).size() != exactBytes)
        throw ApiError{400, invalid};
    return text;
}

// For callers that need the bytes: the same checks as base64Text(), then the decoded data.
QByteArray Api::base64Field(const QJsonObject &o, const char *key, int exactBytes)
{
    return QByteArray::fromBase64(base64Text(o, key, exactBytes));
}

// Letters and digits mean the ASCII ones; any other character, a space or an accented letter
// included, counts as special. "Passw0rd" fails for want of one and "Passw0rd!" passes. Lengths
// are in UTF-16 units, with 1024 as the upper limit.
void Api::checkPasswordPolicy(const QString &password)
{
    static const QRegularExpression upper(QStringLiteral("[A-Z]"));
    static const QRegularExpression lower(QStringLiteral("[a-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    static const QRegularExpression special(QStringLiteral("[^A-Za-z0-9]"));
    if (password.size() < 8 || password.size() > 1024 || !password.contains(upper)
        || !password.contains(lower) || !password.contains(digit) || !password.contains(special))
        throw ApiError{
                400, QStringLiteral(
                             "The password needs at least 8 characters with an upper-case letter, "
                             "a lower-case letter, a digit and a special character.")};
}

// Checks the form only; that a name is free is left to the UNIQUE column. "@" is not allowed in a
// name, which is why userIdByName() can strip it.
void Api::checkUsername(const QString &username)
{
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9_]{3,32}$"));
    if (!re.match(username).hasMatch())
        throw ApiError{400,
                       QStringLiteral("Usernames need 3-32 letters, numbers, or underscores.")};
}

void Api::checkEmail(const QString &email)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (email.size() > 254 || !re.match(email).hasMatch())
        throw ApiError{400, QStringLiteral("That doesn't look like a valid email address.")};
}

// ---------------------------------------------------------------------------
// Relations

bool Api::areFriends(qint64 a, qint64 b)
{
    // A friendship is one row with the smaller id first, so 9 and 4 are looked up as (4, 9).
    // Whoever inserts rows must keep that order, or they are not found here.
    return scalar(QStringLiteral("SELECT 1 FROM friendships WHERE user_a = ? AND user_b = ?"),
                  {qMin(a, b), qMax(a, b)})
            .isValid();
}

// A block is a row with a direction, so both directions are asked for; the ids are bound as a, b,
// b, a.
bool Api::isBlockedEitherWay(qint64 a, qint64 b)
{
    return scalar(QStringLiteral("SELECT 1 FROM blocks WHERE (blocker_id = ? AND blocked_id = ?)"
                                 " OR (blocker_id = ? AND blocked_id = ?)"),
                  {a, b, b, a})
            .isValid();
}

// Two queries so that an unknown group gives 404 and a group the user is not in gives 403.
// Returning at all means the user is a member.
void Api::requireGroupMember(qint64 groupId, qint64 userId)
{
    if (!scalar(QStringLiteral("SELECT 1 FROM groups WHERE id = ?"), {groupId}).isValid())
        throw ApiError{404, QStringLiteral("That group doesn't exist.")};
    if (!scalar(QStringLiteral("SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ?"),
                {groupId, userId})
                 .isValid())
        throw ApiError{403, QStringLiteral("You're not a member of that group.")};
}

void Api::requireGroupAdmin(qint64 groupId, qint64 userId)
{
    // Comes first, so an unknown group or an outsider gets that error rather than the one about
    // the admin.
    requireGroupMember(groupId, userId);
    if (scalar(QStringLiteral("SELECT admin_id FROM groups WHERE id = ?"), {groupId}).toLongLong()
        != userId)
        throw ApiError{403, QStringLiteral("Only the group's admin can do that.")};
}

// Counts up the reactions version of a conversation and returns the new value: 1 the first time,
// then 2. The ids are ordered, so both sides share one counter whichever of them is a.
qint64 Api::bumpDirectReactionsVersion(qint64 a, qint64 b)
{
    const qint64 lo = qMin(a, b), hi = qMax(a, b);
    exec(QStringLiteral("INSERT INTO conversation_versions (user_a, user_b, reactions_version) "
                        "VALUES (?, ?, 1)"
                        " ON CONFLICT (user_a, user_b) DO UPDATE SET reactions_version = "
                        "reactions_version + 1"),
         {lo, hi});
    return scalar(QStringLiteral("SELECT reactions_version FROM conversation_versions WHERE user_a "
                                 "= ? AND user_b = ?"),
                  {lo, hi})
            .toLongLong();
}

// ---------------------------------------------------------------------------

void Api::mailLog(const QString &line)
{
    // Writes each line to mail.log in the data folder and to standard output. If the file cannot
    // be opened, the line still appears on standard output and the caller is not told.
    QFile f(QDir(m_options.dataDir).filePath(QStringLiteral("mail.log")));
    if (f.open(QIODevice::Append | QIODevice::Text)) {
        // Set before the line is written, since the line may hold a code and a new file starts
        // with the default permissions.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(line.toUtf8() + '\n');
    }
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe or file is buffered; without the flush a program reading it would get the
    // line late.
    std::fflush(stdout);
}

ApiReply Api::avatar(const QString &fileName)
{
    // "<userId>-<version>"; the version only makes the URL change with the picture.
    ApiReply r;
    // "7-3" gives 7. A name that does not start with a number gives 0, which no user has, and so
    // ends in the 404 below.
    const qint64 userId = fileName.section(QLatin1Char('-'), 0, 0).toLongLong();
    try {
        QSqlQuery &q = exec(QStringLiteral("SELECT mime_type, data FROM avatars WHERE user_id = ?"),
                            {userId});
        if (q.next()) {
            // Setting the content type is what makes replyBody() send raw instead of the JSON.
            r.contentType = q.value(0).toByteArray();
            r.raw = q.value(1).toByteArray();
            return r;
        }
    } catch (const ApiError &) { }
    // Reached when there is no picture and also when the query failed: exec() has then logged the
    // reason, and the client sees the same 404.
    r.status = 404;
    r.json = QJsonObject{{"ok", false}, {"error", QStringLiteral("No such picture.")}};
    return r;
}
