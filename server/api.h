// The JSON scripts of the local chat service and the state behind them.
//
// One Api object owns the SQLite database. Every script is a member function
// that reads an ApiRequest and returns an ApiReply; a refusal is thrown as an
// ApiError and turned into {"ok":false,"error":...} with its HTTP status. POST
// scripts run inside one transaction, so a refused request changes nothing.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUrlQuery>
#include <QVariantList>
#include <functional>
#include <unordered_map>

// How long after a change the display name stays fixed.
constexpr qint64 kDisplayNameCooldownSecs = 24 * 3600;

struct ServerOptions
{
    QString dataDir;
    quint16 port = 8080;
    QString tlsCert;
    QString tlsKey;
    QString latestVersion;
    QString downloadUrl;
    bool testControl = false;
    QByteArray adminKey; // from the environment only
};

struct ApiError
{
    int status;
    QString message;
};

struct ApiRequest
{
    QString script;
    QByteArray method; // "GET" or "POST"
    QUrlQuery query;
    QJsonObject body;
    QByteArray authorization;
    qint64 userId = 0; // set for scripts that need a session
};

// Large base64 texts (message payloads) kept out of the JSON object: the object
// holds "<marker><index>" in their place and the reply body gets the bytes
// spliced in, which spares converting tens of megabytes to and from UTF-16.
struct Splices
{
    QByteArray marker; // random per reply; never matches anything a user sent
    QList<QByteArray> parts;
    QString add(const QByteArray &base64Text);
    qsizetype sizeOf(const QJsonValue &placeholder) const;
};

struct ApiReply
{
    int status = 200;
    QJsonObject json;
    Splices splices;
    // For non-JSON replies (avatars): raw bytes with their content type.
    QByteArray raw;
    QByteArray contentType;
};

class Api
{
public:
    explicit Api(const ServerOptions &options);
    ~Api();

    bool open(QString *error);
    void setPublicBase(const QString &origin) { m_origin = origin; } // "http://127.0.0.1:PORT"

    bool knowsScript(const QString &script) const { return m_scripts.contains(script); }
    ApiReply handle(const QString &script, const QByteArray &method, const QUrlQuery &query,
                    const QByteArray &body, const QByteArray &authorization);
    ApiReply avatar(const QString &fileName);

    // Appends one line to mail.log and standard output.
    void mailLog(const QString &line);

private:
    using Handler = ApiReply (Api::*)(ApiRequest &);
    struct Script
    {
        QByteArray method;
        bool needsSession;
        Handler handler;
    };

    // --- plumbing (api.cpp)
    void registerScripts();
    bool createSchema(QString *error);
    QSqlQuery &exec(const QString &sql, const QVariantList &args = {});
    QVariant scalar(const QString &sql, const QVariantList &args = {});
    void releaseStatements();
    qint64 authenticate(const QByteArray &authorization);
    void touchUser(qint64 userId);
    static qint64 now();
    static QString timestamp(const QVariant &secs); // ServerTimestamp or empty
    static QJsonValue timestampValue(const QVariant &secs); // ServerTimestamp or null
    QJsonValue avatarUrl(qint64 userId, qint64 version);
    QJsonObject signedInUser(qint64 userId);
    QJsonObject personEntry(qint64 userId, bool withPublicKey);
    QString issueSession(qint64 userId);
    QString issueCode(qint64 userId, const QString &kind);
    bool consumeCode(qint64 userId, const QString &kind, const QString &code);
    qint64 userIdByName(const QString &username);

    // Body and query readers: throw ApiError(400) on a missing or mistyped field.
    static QString str(const QJsonObject &o, const char *key, bool allowEmpty = false);
    static QString optStr(const QJsonObject &o, const char *key);
    static qint64 integer(const QJsonObject &o, const char *key);
    static qint64 optInteger(const QJsonObject &o, const char *key, qint64 fallback);
    static bool boolean(const QJsonObject &o, const char *key);
    static qint64 queryInt(const QUrlQuery &q, const char *key, bool required, qint64 fallback = 0);
    // The decoded bytes of a base64 text field, and the checked text itself
    // (as stored: message payloads are kept as their base64 text).
    static QByteArray base64Field(const QJsonObject &o, const char *key, int exactBytes = -1);
    static QByteArray base64Text(const QJsonObject &o, const char *key, int exactBytes = -1);
    static void checkPasswordPolicy(const QString &password);
    static void checkUsername(const QString &username);
    static void checkEmail(const QString &email);

    // --- relations
    bool areFriends(qint64 a, qint64 b);
    bool isBlockedEitherWay(qint64 a, qint64 b);
    void requireGroupMember(qint64 groupId, qint64 userId);
    void requireGroupAdmin(qint64 groupId, qint64 userId);
    qint64 bumpDirectReactionsVersion(qint64 a, qint64 b);

    // --- account (api_account.cpp)
    ApiReply captchaNew(ApiRequest &r);
    ApiReply signup(ApiRequest &r);
    ApiReply signupVerify(ApiRequest &r);
    ApiReply signupResend(ApiRequest &r);
    ApiReply login(ApiRequest &r);
    ApiReply login2faVerify(ApiRequest &r);
    ApiReply passwordSetup(ApiRequest &r);
    ApiReply passwordResetRequest(ApiRequest &r);
    ApiReply passwordResetVerify(ApiRequest &r);
    ApiReply passwordResetComplete(ApiRequest &r);
    ApiReply sessionResume(ApiRequest &r);
    ApiReply keysRegister(ApiRequest &r);
    ApiReply keysGet(ApiRequest &r);
    ApiReply adminCreateUser(ApiRequest &r);
    ApiReply latestVersion(ApiRequest &r);
    ApiReply profileUpdate(ApiRequest &r);
    ApiReply twoFactorRequestEnable(ApiRequest &r);
    ApiReply twoFactorConfirmEnable(ApiRequest &r);
    ApiReply twoFactorDisable(ApiRequest &r);

    // --- people (api_people.cpp)
    ApiReply sync(ApiRequest &r);
    ApiReply usersSearch(ApiRequest &r);
    ApiReply userProfile(ApiRequest &r);
    ApiReply friendsRequest(ApiRequest &r);
    ApiReply friendsRequestCancel(ApiRequest &r);
    ApiReply friendsRespond(ApiRequest &r);
    ApiReply friendsRemove(ApiRequest &r);
    ApiReply usersBlock(ApiRequest &r);
    ApiReply usersUnblock(ApiRequest &r);
    ApiReply usersReport(ApiRequest &r);
    ApiReply presenceHeartbeat(ApiRequest &r);
    ApiReply typingHeartbeat(ApiRequest &r);

    // --- direct messages (api_messages.cpp)
    ApiReply messagesSend(ApiRequest &r);
    ApiReply messagesGet(ApiRequest &r);
    ApiReply messagesRead(ApiRequest &r);
    ApiReply messagesReact(ApiRequest &r);
    ApiReply messagesDeleteChat(ApiRequest &r);
    QJsonObject messageJson(const QSqlQuery &q, bool group, Splices *splices);
    // One conversation's messages for a fetch: those after sinceId (ascending,
    // a bounded batch) or the newest `limit` ones ascending, within the reply budget.
    QJsonArray fetchConversation(const QString &table, const QString &columns, const QString &where,
                                 const QVariantList &whereArgs, bool hasSince, qint64 sinceId,
                                 int limit, bool group, Splices *splices);
    QJsonValue reactionsSnapshot(const QString &messageTable, const QString &reactionTable,
                                 const QString &where, const QVariantList &args,
                                 qint64 sinceVersion, bool group);

    // --- groups (api_groups.cpp)
    ApiReply groupsCreate(ApiRequest &r);
    ApiReply groupsGet(ApiRequest &r);
    ApiReply groupsAddMember(ApiRequest &r);
    ApiReply groupsRemoveMember(ApiRequest &r);
    ApiReply groupsTransferAdmin(ApiRequest &r);
    ApiReply groupsRename(ApiRequest &r);
    ApiReply groupsDelete(ApiRequest &r);
    ApiReply groupMessagesGet(ApiRequest &r);
    ApiReply groupMessagesSend(ApiRequest &r);
    ApiReply groupMessagesReact(ApiRequest &r);
    QJsonObject groupChatEntry(qint64 groupId, qint64 userId);
    QJsonArray groupMembers(qint64 groupId);

    ServerOptions m_options;
    QString m_connection;
    QSqlDatabase m_db;
    QString m_origin;
    QHash<QString, Script> m_scripts;
    QHash<qint64, qint64> m_lastTouch; // user id -> last time last_seen was written
    // Prepared statements by their SQL text; a node map, so that a statement
    // handed out by exec() stays where it is while others are added.
    std::unordered_map<QString, QSqlQuery> m_statements;
};

ApiReply apiOk(QJsonObject fields = {});

// Keeps a message list within the reply size budget (media messages are large):
// with sinceId the earliest messages are kept (the next poll asks for the rest),
// otherwise the newest. At least one message always stays.
QJsonArray withinReplyBudget(const QJsonArray &messages, bool keepEarliest, const Splices &splices);

// The body of a reply as sent: the raw bytes, or the compact JSON with its splices.
QByteArray replyBody(const ApiReply &reply);
// A refusal that still commits what the script wrote (a counted wrong code).
ApiReply apiFail(int status, const QString &message);
