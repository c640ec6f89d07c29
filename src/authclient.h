#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSoundEffect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <memory>

#include "crypto.h"

// The session object: holds the signed-in session, the user's identity and
// keys, the client's copy of friends, requests and group chats, the poll
// state and the sealed message cache, and does every exchange with the chat
// service. One instance lives as long as the main window.
//
// The implementation is split by concern:
//   authclient.cpp           construction, accessors, transport (apiCall)
//   authclient_account.cpp   sign-in, sign-up, password set-up and reset
//   authclient_session.cpp   sign-in completion, own keys, resume, logout
//   authclient_sync.cpp      periodic sync, sounds, new-message preview
//   authclient_profile.cpp   profile and two-factor settings
//   authclient_people.cpp    people, presence, typing, platform hooks
//   authclient_messages.cpp  direct messages: sending, loading, polling
//   authclient_cache.cpp     sealed message cache and media files
//   authclient_groups.cpp    group keys, management and group messages
class QSqlQuery;

class AuthClient : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QVariantList friends READ friends NOTIFY friendsChanged)
    Q_PROPERTY(QVariantList pendingRequests READ pendingRequests NOTIFY friendsChanged)
    Q_PROPERTY(QVariantList outgoingRequests READ outgoingRequests NOTIFY friendsChanged)
    Q_PROPERTY(QVariantList blockedUsers READ blockedUsers NOTIFY friendsChanged)
    Q_PROPERTY(QVariantList groupChats READ groupChats NOTIFY groupChatsChanged)
    Q_PROPERTY(QString myUsername READ myUsername NOTIFY profileChanged)
    Q_PROPERTY(QString myDisplayName READ myDisplayName NOTIFY profileChanged)
    Q_PROPERTY(QString myBio READ myBio NOTIFY profileChanged)
    Q_PROPERTY(QString myAvatarUrl READ myAvatarUrl NOTIFY profileChanged)
    Q_PROPERTY(QString displayNameChangeAvailableAt READ displayNameChangeAvailableAt NOTIFY
                       profileChanged)
    Q_PROPERTY(bool myTwoFactorEnabled READ myTwoFactorEnabled NOTIFY profileChanged)
    Q_PROPERTY(QString myTheme READ myTheme NOTIFY profileChanged)
    Q_PROPERTY(QString myPresenceStatus READ myPresenceStatus NOTIFY myPresenceStatusChanged)
    // Advances with every applied sync reply and at logout; the home page
    // asks conversationChanges what changed since the revision it last saw.
    Q_PROPERTY(int syncRevision READ syncRevision NOTIFY friendsChanged)
    Q_PROPERTY(int pendingRequestCount READ pendingRequestCount NOTIFY friendsChanged)

public:
    using ApiCallback = std::function<void(bool ok, int httpStatus, const QJsonObject &body)>;

    explicit AuthClient(QObject *parent = nullptr);
    ~AuthClient() override;

    // Property accessors (copies of the members).
    QVariantList friends() const;
    QVariantList pendingRequests() const;
    QVariantList outgoingRequests() const;
    QVariantList blockedUsers() const;
    QVariantList groupChats() const;
    QString myUsername() const;
    QString myDisplayName() const;
    QString myBio() const;
    QString myAvatarUrl() const;
    QString displayNameChangeAvailableAt() const;
    bool myTwoFactorEnabled() const;
    QString myTheme() const;
    QString myPresenceStatus() const;
    int syncRevision() const { return m_syncRevision; }
    int pendingRequestCount() const { return int(m_pendingRequests.size()); }

    // --- invokables, in interface order -------------------------------------
    Q_INVOKABLE void login(const QString &username, const QString &password, bool remember);
    Q_INVOKABLE void submitTwoFactorCode(const QString &username, const QString &code);
    Q_INVOKABLE void refreshFriends();
    Q_INVOKABLE void sendFriendRequest(const QString &username);
    Q_INVOKABLE void respondToFriendRequest(const QString &requestId, bool accept);
    Q_INVOKABLE void setPresence(const QString &status);
    // The send operations return the clientNonce they posted (empty when they
    // sent nothing); ownMessageIdAssigned carries it back with the id.
    Q_INVOKABLE QString sendChatMessage(const QString &toUsername, const QString &plaintext);
    Q_INVOKABLE QString sendImageMessage(const QString &toUsername, const QUrl &fileUrl);
    Q_INVOKABLE QString sendVoiceMessage(const QString &toUsername, const QUrl &fileUrl,
                                         int durationMs);
    Q_INVOKABLE QString sendVideoMessage(const QString &toUsername, const QUrl &fileUrl,
                                         int durationMs);
    Q_INVOKABLE bool saveImageToFile(const QImage &image, const QString &path) const;
    Q_INVOKABLE void loadMessages(const QString &withUsername);
    Q_INVOKABLE void markRead(const QString &withUsername, const QString &lastMessageId);
    Q_INVOKABLE void stopMessagePolling();
    Q_INVOKABLE void sendTypingHeartbeat(const QString &toUsername);
    Q_INVOKABLE void requestMediaPermissions();
    Q_INVOKABLE void requestNotificationPermission();
    Q_INVOKABLE QString consumePendingNotificationChat();
    Q_INVOKABLE void searchUsers(const QString &query);
    Q_INVOKABLE void fetchUserProfile(const QString &username);
    Q_INVOKABLE void createGroupChat(const QString &name, const QStringList &memberUsernames);
    Q_INVOKABLE void addGroupChatMember(int groupId, const QString &username);
    Q_INVOKABLE void removeGroupChatMember(int groupId, qint64 userId);
    Q_INVOKABLE void transferGroupAdmin(int groupId, qint64 userId);
    Q_INVOKABLE void leaveGroupChat(int groupId);
    Q_INVOKABLE void renameGroupChat(int groupId, const QString &name);
    Q_INVOKABLE void deleteGroupChat(int groupId);
    Q_INVOKABLE void loadGroupMessages(int groupId);
    Q_INVOKABLE QString sendGroupTextMessage(int groupId, const QString &plaintext);
    Q_INVOKABLE QString sendGroupImageMessage(int groupId, const QUrl &fileUrl);
    Q_INVOKABLE QString sendGroupVoiceMessage(int groupId, const QUrl &fileUrl, int durationMs);
    Q_INVOKABLE QString sendGroupVideoMessage(int groupId, const QUrl &fileUrl, int durationMs);
    Q_INVOKABLE void stopGroupMessagePolling();
    Q_INVOKABLE void reactToMessage(const QString &messageId, const QString &emoji);
    Q_INVOKABLE void reactToGroupMessage(int groupId, const QString &messageId,
                                         const QString &emoji);
    Q_INVOKABLE void removeFriend(const QString &username);
    Q_INVOKABLE void blockUser(const QString &username);
    Q_INVOKABLE void unblockUser(qint64 userId);
    Q_INVOKABLE void reportUser(const QString &username, const QString &reason);
    Q_INVOKABLE void deleteChat(const QString &withUsername);
    Q_INVOKABLE void tryResumeSession();
    Q_INVOKABLE void updateBio(const QString &bio);
    Q_INVOKABLE void updateDisplayName(const QString &displayName);
    Q_INVOKABLE void updateAvatar(const QUrl &fileUrl);
    Q_INVOKABLE void setTheme(const QString &themeId);
    Q_INVOKABLE void requestEnableTwoFactor();
    Q_INVOKABLE void confirmEnableTwoFactor(const QString &code);
    Q_INVOKABLE void disableTwoFactor(const QString &password);
    Q_INVOKABLE void cancelFriendRequest(const QString &requestId);
    Q_INVOKABLE void logout();
    Q_INVOKABLE void completeInitialPasswordSetup(const QString &username,
                                                  const QString &newPassword);
    Q_INVOKABLE void requestPasswordReset(const QString &username);
    Q_INVOKABLE void verifyPasswordResetCode(const QString &username, const QString &code);
    Q_INVOKABLE void completePasswordReset(const QString &newPassword);
    Q_INVOKABLE void requestCaptcha();
    Q_INVOKABLE void signUp(const QString &username, const QString &email, const QString &password,
                            const QString &captchaId, const QString &captchaAnswer, bool remember);
    Q_INVOKABLE void verifySignupCode(const QString &username, const QString &code);
    Q_INVOKABLE void resendSignupCode(const QString &username);
    Q_INVOKABLE QVariantMap checkPasswordPolicy(const QString &password) const;
    // What the conversation list needs of the friends and group chats that
    // changed since `sinceRevision` (a syncRevision seen before; 0 or one of
    // an earlier session asks for everything):
    //   { revision, full, friends: [FriendEntry], groups: [{ id, name,
    //     lastMessageAt, unread, memberCount }], friendIds, groupIds }
    // friendIds and groupIds (the ids in list order) are there only when the
    // order or the set of entries changed (always when full).
    Q_INVOKABLE QVariantMap conversationChanges(int sinceRevision) const;
    // The FriendEntry of a friend by user name, or null.
    Q_INVOKABLE QVariant friendByUsername(const QString &username) const;
    // The GroupChatEntry of a group by id, or null.
    Q_INVOKABLE QVariant groupChatById(int groupId) const;

    // --- native-only hooks (not part of the QML interface) -------------------
    // Points the object at another service base URL (tests).
    void setBaseUrl(const QString &url);
    QString baseUrlForTesting() const { return baseUrl; }
    // Observes every sound the object plays (tests; nothing needs a sound card).
    std::function<void(const QUrl &source)> soundObserver;
    // Observes every new-message preview handed to the notification hook.
    std::function<void(const QString &title, const QString &body, const QString &username,
                       qint64 userId)>
            notificationObserver;
    // Forces the application's active state as the sync sees it (tests);
    // -1 follows the real application state.
    void setApplicationActiveForTesting(int active) { applicationActiveOverride = active; }
    // Applies a sync reply as if it had come from the service (benchmarks, tests).
    void applySyncReplyForTesting(const QJsonObject &body) { applySyncReply(body); }
    // Hands reply text to the sync's own reply handling, as a finished
    // sync.php request of the current session would (tests).
    void deliverSyncReplyForTesting(const QByteArray &text);

    // A new random (version 4) UUID as text without braces; the client nonce
    // of every message send.
    static QString generateNonce();
    // Called when a sign-in or a resume has taken its last step (keys set up,
    // first sync sent, sync timer running); sessionReady() stays true until
    // logout.
    std::function<void()> sessionReadyObserver;
    bool sessionReady() const { return syncTimer.isActive(); }
    // Transfer time-out of every request, 15000 ms; tests lower it.
    void setTransferTimeoutForTesting(int ms);
    int transferTimeoutForTesting() const { return transferTimeoutMs; }
    // How long a conversation poll waits at a message it cannot open for a
    // sync to succeed, 10000 ms; tests lower it.
    void setHeldMessageLimitForTesting(int ms) { heldMessageLimitMs = ms; }
    // Runs `job` on the worker thread in turn with the session's background
    // work (tests hold the worker with it); waitForWorkerForTesting waits
    // until the worker has nothing left to do.
    void runOnWorkerForTesting(std::function<void()> job) { workerPool.start(std::move(job)); }
    void waitForWorkerForTesting() { workerPool.waitForDone(); }
    // Conversation replies received so far (on the worker or not).
    int conversationRepliesPreparedForTesting() const { return conversationRepliesPrepared; }
    // Read marks posted so far (benchmarks: one per reply, not per message).
    int readMarksPostedForTesting() const { return readMarksPosted; }
    // Sends one request through the transport (tests of the transport itself).
    void apiCallForTesting(const QByteArray &method, const QString &path, const QJsonObject &body,
                           bool auth, ApiCallback callback);

signals:
    void loginSucceeded(const QString &displayName, const QString &token);
    void loginFailed(const QString &message);
    void passwordSetupRequired(const QString &username);
    void passwordSetupFailed(const QString &message);
    void verificationRequired(const QString &username);
    void twoFactorRequired(const QString &username);
    void passwordResetRequested(bool ok, const QString &message);
    void passwordResetCodeVerified(bool ok, const QString &message);
    void passwordResetCompleted(bool ok, const QString &message);
    void twoFactorEnableRequested(bool ok, const QString &message);
    void twoFactorEnableConfirmed(bool ok, const QString &message);
    void twoFactorDisabled(bool ok, const QString &message);
    void captchaReady(const QString &captchaId, const QString &image);
    void captchaFailed(const QString &message);
    void signupSucceeded(const QString &username);
    void signupFailed(const QString &message);
    void signupVerified(const QString &displayName, const QString &token);
    void signupVerifyFailed(const QString &message);
    void signupCodeResent(bool ok, const QString &message);
    void friendsChanged();
    void friendRequestIncoming(const QString &username, const QString &displayName);
    void friendRequestSent(const QString &username, const QString &displayName, bool autoAccepted);
    void friendAdded(const QString &username);
    void presenceChanged(const QString &username, const QString &status);
    void myPresenceStatusChanged();
    void messageReceived(const QString &withUsername, const QString &id, const QString &type,
                         const QString &content, const QString &createdAt, int durationMs,
                         bool mine);
    void messagesLoaded(const QString &withUsername, const QVariantList &messages);
    void messageStatusesUpdated(const QString &withUsername, qint64 deliveredUpTo, qint64 readUpTo);
    void ownMessageIdAssigned(const QString &withUsername, const QString &id,
                              const QString &clientNonce);
    // The service refused or never answered the direct send made with clientNonce.
    void messageSendFailed(const QString &withUsername, const QString &clientNonce);
    void friendTypingChanged(const QString &withUsername, bool typing);
    void reactionsUpdated(const QString &withUsername, const QVariantList &reactions);
    void userSearchResults(const QVariantList &results);
    void userProfileLoaded(const QVariantMap &profile);
    void userProfileFailed(const QString &message);
    void chatError(const QString &message);
    void chatCleared(const QString &withUsername);
    void profileChanged();
    // A display-name or bio save that the service accepted ("displayName" or
    // "bio"); emitted before the sync that brings the new value.
    void profileFieldSaved(const QString &field);
    void loggedOut();
    void groupChatsChanged();
    void groupChatCreated(int groupId, const QString &name);
    void groupChatCreateFailed(const QString &message);
    void groupMemberAdded(int groupId);
    void groupMemberRemoved(int groupId, qint64 userId);
    void groupChatRenamed(int groupId, const QString &name);
    void groupChatDeleted(int groupId);
    void groupMessageReceived(int groupId, const QString &id, qint64 senderId,
                              const QString &senderDisplayName, const QString &senderAvatarUrl,
                              const QString &type, const QString &content, const QString &createdAt,
                              int durationMs, bool mine);
    void groupMessagesLoaded(int groupId, const QVariantList &messages);
    void ownGroupMessageIdAssigned(int groupId, const QString &id, const QString &clientNonce);
    // The service refused or never answered the group send made with clientNonce.
    void groupMessageSendFailed(int groupId, const QString &clientNonce);
    void groupChatError(const QString &message);
    void groupAccessLost(int groupId);
    void groupReactionsUpdated(int groupId, const QVariantList &reactions);
    void mediaPermissionResult(bool granted);
    void chatRequestedFromNotification(const QString &username);

private:
    // --- transport (authclient.cpp) ------------------------------------------
    // Sends one request; `callback` runs once when the reply has finished,
    // never before apiCall returns. The callback runs only while the session
    // that sent the request is still current: a reply that arrives after a
    // logout, a resume or another sign-in is dropped without calling it, so
    // reply handlers never need to check for a stale session themselves.
    // Work deferred by other means (timers, queued calls) captures
    // sessionGeneration and checks it with isCurrentSession:
    //   QTimer::singleShot(ms, this, [this, gen = sessionGeneration] {
    //       if (!isCurrentSession(gen)) return; ... });
    void apiCall(const QByteArray &method, const QString &path, const QJsonObject &body, bool auth,
                 ApiCallback callback);
    // apiCall with a body already serialised as compact JSON text (message
    // sends build theirs as text: no copies of a large payload in between).
    void apiCallWithJsonText(const QByteArray &method, const QString &path,
                             const QByteArray &jsonBody, bool auth, ApiCallback callback);
    // apiCallWithJsonText that hands over the reply's text unparsed (for
    // replies parsed away from the GUI thread); the same session rule holds.
    using ApiTextCallback = std::function<void(bool ok, int httpStatus, QByteArray text)>;
    void apiCallForText(const QByteArray &method, const QString &path, const QByteArray &jsonBody,
                        bool auth, ApiTextCallback callback);
    bool isCurrentSession(quint64 generation) const { return generation == sessionGeneration; }
    // Runs `work()` on the session's worker thread, then `then(result)` on
    // the GUI thread; results come back in the order the work was started.
    // A result that comes back after a logout, a resume or another sign-in
    // is dropped (destroyed without `then`), as a stale reply is. `work` gets
    // copies of what it needs and never touches the members; `then` must be
    // copyable. Defined in authclient_p.h.
    template<typename Work, typename Then>
    void runInBackground(Work work, Then then);
    // Starts a new session generation (sign-in, resume, logout): drops the
    // replies of every earlier request and clears the three in-flight flags
    // that those replies would have cleared.
    void advanceSessionGeneration();
    // As replyErrorText, but "Can't reach the Kavlo server." when no HTTP
    // reply arrived (account flows, two-factor settings, profile loading).
    static QString replyErrorOrUnreachable(bool ok, const QJsonObject &body,
                                           const QString &fixedText);
    // Posts one change of the user's own records: a failure shows the
    // service's error (or `failureText`) with chatError; a success runs
    // `onSuccess`, then a sync while the session is still current.
    void postAndSync(const QString &script, const QJsonObject &body, const QString &failureText,
                     std::function<void()> onSuccess = {});

    // --- account flows (authclient_account.cpp) ------------------------------
    void handleLoginResponse(bool ok, const QJsonObject &body);

    // --- session lifecycle and keys (authclient_session.cpp) -----------------
    // Adopts an accepted sign-in, emits loginSucceeded and sets up the keys;
    // every path ends in finishKeySetup.
    void completeLoginFlow(const QJsonObject &user, const QString &token);
    void registerNewKeys();
    // The last step of registerNewKeys: posts the wrapped private key.
    void postWrappedKeys(const QByteArray &salt, const KavloCrypto::Sealed &wrapped);
    void fetchAndUnwrapKeys();
    void finishKeySetup();
    // The last steps of a sign-in and of a resume: presence online, the
    // notification permission, the first sync and the sync timer.
    void startSessionActivity();
    void persistSession();
    void clearPersistedSession();
    // Tests of the session lifecycle reach the private state through this class.
    friend class SessionProbe;
    // Copies the own profile from a user record. `takeTheme` false leaves
    // myTheme and the stored theme alone (a sync that may predate a theme save).
    void applyProfileFields(const QJsonObject &user, bool takeTheme = true);
    // Pair secret with a friend: SHA-256 of the X25519 agreement of the own
    // private key and the friend's public key; empty when either is unusable.
    QByteArray sharedSecretWith(const QString &username) const;
    bool hasUsableOwnKey() const;
    qint64 idForUsername(const QString &username) const;

    // --- sync, sounds, preview (authclient_sync.cpp) -------------------------
    void pollSync();
    // Asks for a sync that is sent from now on (at once, or right after the
    // one in flight) and returns its serial; syncSerialApplied reaches it
    // once that sync's reply has been applied.
    quint64 requestFreshSync();
    // Applies one successful sync reply (the body whose "ok" is true).
    void applySyncReply(const QJsonObject &body, bool takeTheme = true);
    // A sync reply worked out away from the GUI thread: its records, built
    // or reused, and its comparisons with the lists it was compared with.
    struct SyncPlan;
    struct SyncBasis;
    SyncBasis currentSyncBasis();
    static std::shared_ptr<SyncPlan> planSyncReply(const QJsonObject &body, const SyncBasis &basis);
    void applySyncPlan(const SyncPlan &plan, bool takeTheme);
    // The reply of sync request `serial`: parsed and planned on the sync
    // worker, applied back on the GUI thread if its session is still current.
    void handleSyncReplyText(bool ok, QByteArray text, bool themeSettled, quint64 themeSavesAtSend,
                             quint64 serial, quint64 generation);
    void finishSyncReply(const std::shared_ptr<SyncPlan> &plan, bool themeSettled,
                         quint64 themeSavesAtSend, quint64 serial);
    bool applicationIsActive() const;
    // Forgets the records kept from the last sync reply (logout).
    void clearSyncRecords();
    // A UserEntry map (blocked users, search results) from the service's object.
    static QVariantMap userEntryFromJson(const QJsonObject &user);
    // The four sound effects, made and loaded when a session starts (or at
    // their first play): a sound effect opens the audio devices, which the
    // sign-in page has no use for.
    enum class Sound { Message, Sent, FriendRequest, FriendAdded };
    void loadSounds();
    // Plays one of the four sound effects unless the own presence is "away".
    void playSound(Sound sound);
    // Fetches the newest message with a friend and hands a one-line preview
    // to notifyNewMessage (used while the window is not the active one).
    void fetchLatestMessagePreviewAndNotify(const QString &username, const QString &displayName);
    // The preview text of that reply's newest message (any thread).
    static QString latestMessagePreview(bool ok, const QByteArray &text, const QByteArray &secret);
    // Notification hook; shows nothing on desktop systems.
    void notifyNewMessage(const QString &title, const QString &body, const QString &username,
                          qint64 userId);

    // --- profile and two-factor (authclient_profile.cpp) ---------------------

    // --- people, presence, typing, hooks (authclient_people.cpp) -------------
    void onApplicationStateChanged(Qt::ApplicationState state);
    // Platform hooks; nothing to do on desktop systems.
    void startBackgroundSync();
    void stopBackgroundSync();

    // --- direct messages (authclient_messages.cpp) ---------------------------
    // Shared with the group conversation: the helpers below take the key and
    // the pending-nonce set as arguments, so direct and group code paths use
    // the same sealing, entry building and echo rules.
    enum class MediaKind { Image, Voice, Video };
    // Reads a file to send (local path of a file URL, else the URL's text);
    // a video is checked against the 40 MiB limit before it is read. On
    // failure returns false with the user-facing text in *error.
    static bool readOutgoingMedia(const QUrl &fileUrl, MediaKind kind, QByteArray *bytes,
                                  QString *mimeType, QString *error);
    // The checks of readOutgoingMedia that need no reading: the file opens
    // and a video is within the limit. The reading is left to the worker.
    static bool checkOutgoingMedia(const QUrl &fileUrl, MediaKind kind, QString *error);
    static QString readFailureText(MediaKind kind);
    // A message send waiting its turn: requests go out in the order of the
    // sends, each once its body is ready (media bodies are sealed on the
    // worker). A body that could not be made reports through onFailure.
    struct OutgoingSend
    {
        QString script;
        QByteArray body;
        bool ready = false;
        bool failed = false;
        QString error;
        ApiCallback onReply;
        std::function<void(const QString &error)> onFailure;
    };
    QList<std::shared_ptr<OutgoingSend>> outgoingSends;
    void queueSend(const std::shared_ptr<OutgoingSend> &send);
    void flushSends();
    // Reads, seals and encodes a media file on the worker into the send body
    // (clientNonce, type, mimeType, duration, `addressee`, payload); the send
    // is ready, or failed, when that is done.
    std::shared_ptr<OutgoingSend> sealMediaInBackground(const QUrl &fileUrl, MediaKind kind,
                                                        const QByteArray &key,
                                                        const QString &clientNonce, int durationMs,
                                                        const QJsonObject &addressee);
    ApiCallback directSendReply(const QString &toUsername, const QString &clientNonce,
                                const QString &failureText);
    ApiCallback groupSendReply(int groupId, const QString &clientNonce, const QString &failureText);
    // The members of a send body besides the sealed payload: clientNonce and,
    // for media, type, mimeType and (voice, video) durationMs. The caller
    // adds its addressee (toUserId or groupId).
    static QJsonObject sendMembers(const QString &clientNonce, const QString &type = {},
                                   const QString &mimeType = {}, bool withDuration = false,
                                   int durationMs = 0);
    // Seals `plaintext` (emptied on return) under `key` and returns the send
    // body as JSON text: `members` plus ciphertext and nonce in base64. Built
    // as text, so a 40 MiB video costs no UTF-16 copies; post it with
    // apiCallWithJsonText.
    static QByteArray sealedSendBody(QByteArray &plaintext, const QByteArray &key,
                                     const QJsonObject &members);
    // Type name, MIME type and default failure text of a media kind.
    static QString mediaTypeName(MediaKind kind);
    static QString sendFailureText(MediaKind kind);
    static QString sendFailureText(); // text messages
    // The reply rule of a send or reaction: a reply arrived and its ok is JSON true.
    static bool replySucceeded(bool ok, const QJsonObject &body);
    // The body's error when it is a JSON string, otherwise `fallback`.
    static QString replyErrorText(const QJsonObject &body, const QString &fallback);
    // Opens a ServerMessage under the first of `keys` that opens it (empty
    // keys never do) and builds the nine keys of a message entry; opened
    // voice and video payloads are written as media files named `mediaBaseName`.
    QVariantMap buildEntryUnderKey(const QJsonObject &message, const QList<QByteArray> &keys,
                                   const QString &mediaBaseName, bool *opened) const;
    // Writes an opened voice or video payload and returns its file URL text.
    using MediaWriter = std::function<QString(const QByteArray &bytes, const QString &mimeType,
                                              const QString &baseName)>;
    // buildEntryUnderKey without the object: `mine` is read against
    // `myUserId` and media go through `writeMedia`. Safe on any thread.
    static QVariantMap buildEntry(const QJsonObject &message, const QList<QByteArray> &keys,
                                  const QString &mediaBaseName, qint64 myUserId,
                                  const MediaWriter &writeMedia, bool *opened);

    // --- conversation replies off the GUI thread -----------------------------
    // A media file written by the worker under a temporary name in the media
    // folder. commit() (GUI thread, when its message is taken) moves it to
    // its place; a file never committed is removed when its last holder goes,
    // so a reply that is dropped (an ended session, a closed or switched
    // conversation, the rest of a held reply) leaves no file behind.
    class StagedMediaFile
    {
    public:
        StagedMediaFile(QString stagedPath, QString finalPath);
        ~StagedMediaFile();
        StagedMediaFile(const StagedMediaFile &) = delete;
        StagedMediaFile &operator=(const StagedMediaFile &) = delete;
        void commit();

    private:
        QString staged;
        QString target;
    };
    // One message of a reply, opened on the worker.
    struct PreparedMessage
    {
        QJsonObject message; // the ServerMessage without its payload
        QVariantMap entry;
        bool opened = false;
        KavloCrypto::Sealed cacheRecord; // the entry sealed under the cache key
        std::shared_ptr<StagedMediaFile> media;
    };
    // A conversation reply as the handlers take it: the body without its
    // messages, and the messages opened.
    struct PreparedReply
    {
        bool ok = false;
        int httpStatus = 0;
        QJsonObject body;
        QList<PreparedMessage> messages;
    };
    // What opening a reply needs, copied on the GUI thread when it arrives.
    struct OpeningContext
    {
        qint64 myUserId = 0;
        QByteArray cacheKey;
        bool group = false;
        QByteArray secret; // direct: the pair secret
        QMap<int, QByteArray> groupKeys; // group: the held keys by version
        QVariantMap groupRecord; // group: its members and people, for names
    };
    OpeningContext directOpeningContext(const QString &username) const;
    OpeningContext groupOpeningContext(int groupId);
    // Parses and opens a reply (worker thread, or inline for the handlers
    // that tests feed directly).
    static PreparedReply prepareReply(bool ok, int httpStatus, QJsonObject body,
                                      const OpeningContext &context, bool ownBody);
    // Sends a conversation fetch; its reply is parsed and opened on the
    // worker (a small one without messages on this thread) with the context
    // `makeContext` gives when the reply arrives, and `apply` gets it on a
    // later turn of the GUI thread (while the session is current).
    void fetchConversation(const QString &path, std::function<OpeningContext()> makeContext,
                           std::function<void(PreparedReply &)> apply);
    // The cache write of a prepared message (its record is sealed already).
    void writePreparedToCache(const QString &conversation, qint64 msgId,
                              const PreparedMessage &prepared);
    // Counts the conversation replies received (tests).
    int conversationRepliesPrepared = 0;
    // Conversation replies of session `workerRepliesGeneration` handed to the
    // worker and not applied yet; a small reply without messages skips the
    // worker only while this is 0.
    int conversationRepliesOnWorker = 0;
    quint64 workerRepliesGeneration = 0;
    static constexpr qsizetype kSmallReplyBytes = 4096;
    int readMarksPosted = 0;
    // The direct-message entry: buildEntryUnderKey with the bare id as media name.
    QVariantMap buildMessageEntry(const QJsonObject &message, const QByteArray &secret,
                                  bool *opened = nullptr) const;
    // Content of an entry as messageReceived carries it (data or file URL, or text).
    static QString entryContent(const QVariantMap &entry);
    // Own-echo rule: an own message whose clientNonce is pending is consumed
    // (removed from `pending`) and must not be reported; returns true then.
    static bool consumeOwnEcho(const QJsonObject &message, bool mine, QSet<QString> &pending);
    static bool isOwnEcho(const QJsonObject &message, bool mine, const QSet<QString> &pending);
    // A conversation poll that meets a message it cannot open stops its reply
    // there and holds its position before that message until one sync, asked
    // for at once, has been applied: the sender's new key or the group's new
    // key copy may only be on its way. The next poll fetches the message
    // again; only a second failure (or a hold that outlasted
    // heldMessageLimitMs with every sync failing) reports it and moves on.
    struct HeldMessage
    {
        qint64 messageId = 0; // 0: nothing held
        quint64 awaitedSync = 0; // the sync serial that must have been applied
        QElapsedTimer since;
    };
    // The open conversation's polling, direct and group alike. Replies of an
    // earlier opening (another serial) are dropped; while the first fetch is
    // outstanding the timer does not poll. The opening's first fetch: the
    // cached entries shown at once and the fetched entries taken so far. A
    // fetch that meets a message no key opens waits (held) for a sync and
    // asks again from that message; after one such wait an opening holds no
    // more (the sync brought what there is).
    struct PolledConversation
    {
        quint64 serial = 0;
        bool firstFetchPending = false;
        HeldMessage hold;
        QVariantList shown;
        QVariantList fetched;
        bool firstFetchHeld = false;
        bool firstFetchWaited = false;
        qint64 lastMessageId = 0;
        qint64 reactionsVersion = 0;
    };
    // Takes a first fetch's prepared messages in order into the cache (in
    // one batch) and `fetched`, each media file committed; false when it
    // stopped at a message held for a sync (the hold begun, the conversation
    // marked held and waited).
    bool takeFirstFetch(PolledConversation &polled, const QString &conversation,
                        QList<PreparedMessage> &messages);
    // True while the poll must not ask again: a message is held and its sync
    // has neither been applied nor run out of time.
    bool holdIsWaiting(const HeldMessage &hold) const;
    // For a polled message that did not open: true when the reply stops here
    // (a hold begins, and a sync is asked for); false when the message is to
    // be reported and passed over (its hold has had its sync), which ends the hold.
    bool holdAtUnopened(HeldMessage &hold, qint64 messageId);
    // One reaction {userId, emoji, createdAt, mine} read from the wire form.
    QVariantMap buildReactionEntry(const QJsonObject &reaction) const;
    // A reply's reactionsSnapshot as a list of {messageId, reactions} maps.
    QVariantList parseReactionsSnapshot(const QJsonValue &value) const;
    // Decodes a base64 text member (missing: empty) without a UTF-16 copy of
    // the text, which matters for media payloads of tens of megabytes.
    static QByteArray base64Member(const QJsonObject &object, QLatin1String key);
    // The checks before every direct send: a usable own key and the friend's
    // key. Returns the pair secret and sets *toUserId, or reports why not
    // with chatError and returns an empty secret.
    QByteArray directSendSecret(const QString &toUsername, qint64 *toUserId);
    // The four direct senders share this after their own checks.
    QString postDirectMessage(const QString &toUsername, qint64 toUserId, QByteArray &plaintext,
                              const QByteArray &secret, const QString &type,
                              const QString &mimeType, bool withDuration, int durationMs,
                              const QString &failureText);
    QString sendDirectMedia(const QString &toUsername, const QUrl &fileUrl, MediaKind kind,
                            int durationMs);
    // Opening of polledChatUsername: cached entries, then the first fetch.
    void openPolledConversation();
    // Reply handlers of the first fetch and of a poll; `serial` is the
    // opening they belong to (a reply of an earlier opening changes nothing).
    void applyFirstFetchReply(const QString &name, quint64 serial, bool ok,
                              const QJsonObject &body);
    void applyFirstFetchReply(const QString &name, quint64 serial, PreparedReply &reply);
    // Sends the open conversation's first fetch: from the start of the
    // conversation, or after what the opening holds so far.
    void sendFirstFetch();
    void applyPollReply(const QString &name, quint64 serial, bool ok, const QJsonObject &body);
    // `inSlices`: a long reply is taken a few milliseconds at a time with
    // the event loop running between (the poll stays in flight meanwhile).
    void applyPollReply(const QString &name, quint64 serial, PreparedReply &reply, bool inSlices);
    struct PollReplyWalk;
    void walkPollReply(const std::shared_ptr<PollReplyWalk> &walk);
    void pollMessages();
    // While one lives, markRead only notes the highest id per friend; the
    // last one to go posts one read mark per friend (a reply of 10,000
    // messages makes one request, not 10,000). Set around the emissions of
    // every direct conversation reply.
    class ReadMarkBatch
    {
    public:
        explicit ReadMarkBatch(AuthClient *client);
        ~ReadMarkBatch();
        ReadMarkBatch(const ReadMarkBatch &) = delete;
        ReadMarkBatch &operator=(const ReadMarkBatch &) = delete;

    private:
        AuthClient *c;
        quint64 generation;
    };
    void postReadMark(qint64 userId, qint64 lastMessageId);
    class CacheBatch;
    // A poll reply being taken: where it is, and its read-mark batch, which
    // posts when the walk ends. A group's walk names its group, a direct
    // one its friend.
    struct PollReplyWalk
    {
        QString name;
        int groupId = 0;
        quint64 serial = 0;
        bool inSlices = false;
        PreparedReply reply;
        qsizetype next = 0;
        bool soundPlayed = false;
        std::shared_ptr<ReadMarkBatch> readMarks;
        std::shared_ptr<CacheBatch> cacheWrites;
    };

    // --- message cache and media (authclient_cache.cpp) ----------------------
    // One sealed SQLite database per user; every operation is a no-op while
    // the cache is closed (before sign-in, after logout, without a usable key).
    void openMessageCache(); // called at the end of sign-in or resume
    void closeMessageCache(); // called by logout
    // Conversation keys: a direct conversation is keyed by the friend's name,
    // except a name that looks like a group key ("g" and digits), which gets a
    // distinct key; a group is "g" and its id. Always go through these two.
    static QString directConversationKey(const QString &username);
    static QString groupConversationKey(int groupId);
    // Newest `limit` entries of a conversation, oldest first; rows that do not
    // open under the cache key are skipped.
    QVariantList readCachedMessages(const QString &conversation, int limit) const;
    // The bytes of sealed records readCachedMessages would open (the blobs
    // themselves are not read).
    qint64 cachedPageBytes(const QString &conversation, int limit) const;
    // A page of that size or more is opened on the worker: a page of texts
    // opens in well under a millisecond, a page of photos takes tens.
    static constexpr qint64 kCachedPageOffThreadBytes = 256 * 1024;
    // readCachedMessages on a connection of its own to the cache file, for
    // the worker; the connection goes when it returns.
    static QVariantList readCacheFile(const QString &fileName, const QByteArray &key,
                                      const QString &conversation, int limit);
    // Opens the rows (msg_id, nonce, ciphertext) of a page query, newest
    // first, and returns the entries oldest first.
    static QVariantList openCachedRows(QSqlQuery &query, const QByteArray &key);
    // The cached page of a conversation opening: read at once when small,
    // else on the worker; `show` gets it on the GUI thread (while the
    // session is current; it checks its own opening).
    void readCachedPage(const QString &conversation, std::function<void(QVariantList)> show);
    // Stores or replaces one entry (ids below 1 are ignored).
    void writeCachedMessage(const QString &conversation, qint64 msgId, const QVariantMap &entry);
    // One transaction for the writes of one reply. Batches nest (a direct
    // and a group reply taken in slices at the same time): the outermost
    // begins and commits.
    void beginCacheBatch();
    void commitCacheBatch();
    // A batch that ends when its holder lets go of it: a reply taken in
    // slices and dropped between two still commits what it wrote, unless
    // the cache was closed or opened again meanwhile.
    class CacheBatch
    {
    public:
        explicit CacheBatch(AuthClient *client);
        ~CacheBatch();
        CacheBatch(const CacheBatch &) = delete;
        CacheBatch &operator=(const CacheBatch &) = delete;

    private:
        AuthClient *c;
        quint64 epoch;
    };
    void clearCachedMessages(const QString &conversation); // deletes one conversation's records
    // Writes opened media bytes once (atomically, owner-only) under the cache
    // location's media folder as "<baseName>.<suffix of mimeType or bin>" and
    // returns its file URL text.
    QString writeTempMediaFile(const QByteArray &bytes, const QString &mimeType,
                               const QString &baseName) const;
    // The path writeTempMediaFile uses (its folder made); safe on any thread.
    static QString mediaFilePath(const QString &mimeType, const QString &baseName);
    // Writes the bytes to a new private file beside `finalPath` and returns
    // it staged (null when `finalPath` exists already, or on a failed write).
    static std::shared_ptr<StagedMediaFile> stageMediaFile(const QByteArray &bytes,
                                                           const QString &finalPath);
    // Stores a record sealed under the cache key (ids below 1 are ignored).
    // A record this large (a photo's data URL) is written by the worker, on
    // a connection of its own, in turn: inside a batch once the batch has
    // committed; a batch that goes with its connection takes it along.
    void writeCachedRecord(const QString &conversation, qint64 msgId,
                           const KavloCrypto::Sealed &record);
    static constexpr qint64 kCachedRecordOffThreadBytes = 256 * 1024;
    // The worker's side of such a write: skipped when the conversation was
    // cleared after it was asked for, or when the file is gone.
    struct CacheWrites;
    static void writeRecordToFile(const std::shared_ptr<CacheWrites> &writes,
                                  const QString &fileName, const QString &conversation,
                                  qint64 msgId, const KavloCrypto::Sealed &record,
                                  quint64 clearsSeen);
    // Waits (a bounded while) until the worker has written what it was
    // given; at once inside a batch, whose writes wait for its commit.
    void waitForCacheWrites() const;
    // Large records of a batch that goes with its connection go with it.
    void dropHeldCacheWrites();
    // Tests reach the cache operations through this class.
    friend class MessageCacheProbe;
    friend class ReplyProbe;

    // --- groups (authclient_groups.cpp) --------------------------------------
    // Key lookup: the opened 32-byte group key of (group, version), from
    // groupKeys or by opening the user's copy in the group's myKeys through
    // its wrapper in the group's people (and then kept in groupKeys). Empty
    // when there is no openable copy; a failure stores nothing.
    QByteArray groupKeyFor(int groupId, int version);
    // The group's currentKeyVersion, 0 when groupChats does not list it.
    int currentGroupKeyVersion(int groupId) const;
    // Name and picture of a group's member or known person: "Unknown" and
    // empty when the user or the group is not found. Either pointer may be null.
    void resolveGroupPerson(int groupId, qint64 userId, QString *displayName,
                            QString *avatarUrl = nullptr) const;
    // The same lookup in a group record (empty: not found).
    static void resolvePersonInGroup(const QVariantMap &group, qint64 userId, QString *displayName,
                                     QString *avatarUrl);
    // The first entry of groupChats with that id; false when there is none.
    bool findGroupChat(int groupId, QVariantMap *entry) const;
    // A friend's raw public key from `friends` (empty when not a friend).
    QByteArray friendPublicKey(const QString &username) const;
    // Stage two of a removal or leave: re-issues the key for every member of
    // the service's member list except `userId` and posts the removal.
    void rotateGroupKeyAndRemove(int groupId, qint64 userId, const QJsonObject &memberList);
    // A group message entry: the message entry under `key` plus the sender's
    // id, name and picture; media files are named "g" and the message id.
    QVariantMap buildGroupMessageEntry(int groupId, const QJsonObject &message,
                                       const QByteArray &key, bool *opened = nullptr) const;
    // The same, trying `keys` in turn.
    QVariantMap buildGroupMessageEntry(int groupId, const QJsonObject &message,
                                       const QList<QByteArray> &keys, bool *opened) const;
    // The opened keys of every version of a group this client holds a copy
    // of, by version.
    QMap<int, QByteArray> heldGroupKeys(int groupId);
    // The keys to try on a message stamped `version`: that version's key
    // first, then the other held versions, newest first. A member who sends
    // just after a re-issue, before his own sync, seals under the old key
    // while the service stamps the new version.
    static QList<QByteArray> groupKeysToTry(const QMap<int, QByteArray> &held, int version);
    // A reply's reactionsSnapshot with each reaction's name and picture.
    QVariantList buildGroupReactionsSnapshot(int groupId, const QJsonValue &value) const;
    // The group key version a ServerMessage names (1 when absent).
    static int messageKeyVersion(const QJsonObject &message);
    // True only when the service itself refused the group: an HTTP 401, 403
    // or 404 whose body is a JSON object without ok true. Error pages,
    // server errors, rate limits and missing replies are passing failures.
    static bool isGroupAccessRefusal(bool ok, int httpStatus, const QJsonObject &body);
    // The four group senders share this after their key check.
    QString postGroupMessage(int groupId, QByteArray &plaintext, const QByteArray &key,
                             const QString &type, const QString &mimeType, bool withDuration,
                             int durationMs, const QString &failureText);
    QString sendGroupMedia(int groupId, const QUrl &fileUrl, MediaKind kind, int durationMs);
    // Replies of the open group's first fetch and polls; `serial` names the
    // opening they belong to (replies of an earlier opening change nothing).
    void applyGroupFirstFetch(quint64 serial, int groupId, bool ok, const QJsonObject &body);
    void applyGroupFirstFetch(quint64 serial, int groupId, PreparedReply &reply);
    void sendGroupFirstFetch();
    void applyGroupPoll(quint64 serial, int groupId, bool ok, int httpStatus,
                        const QJsonObject &body);
    // `inSlices` as for a direct poll reply.
    void applyGroupPoll(quint64 serial, int groupId, PreparedReply &reply, bool inSlices);
    void walkGroupPoll(const std::shared_ptr<PollReplyWalk> &walk);
    void pollGroupMessages();
    // Tests and benchmarks of the group code reach its internals through this class.
    friend class GroupProbe;

    // --- members, in declaration order ---------------------------------------
    QNetworkAccessManager networkManager;
    QString baseUrl;
    QString sessionToken;
    QByteArray myPrivateKey;
    QByteArray myPublicKey;
    qint64 myUserId = 0;
    QString m_myUsername;
    QString m_myDisplayName;
    QString m_myBio;
    QString m_myAvatarUrl;
    QString m_myTheme;
    QString m_displayNameChangeAvailableAt;
    bool m_myTwoFactorEnabled = false;
    QString m_myPresenceStatus;
    QString pendingPassword;
    bool rememberSession = false;
    QString resetToken;
    bool initialSyncDone = false;
    QVariantList m_friends;
    QVariantList m_pendingRequests;
    QVariantList m_outgoingRequests;
    QVariantList m_blockedUsers;
    QHash<QString, qint64> usernameToId;
    QHash<qint64, int> previousUnreadCounts;
    QTimer syncTimer;
    QTimer messagePollTimer;
    bool syncInFlight = false;
    // Theme saves posted and answered in this session. A sync reply may set
    // the theme only when no save was outstanding when the sync was sent and
    // none was posted since: otherwise the service may have produced it
    // before the save and would flip the user's pick back.
    quint64 themeSavesPosted = 0;
    quint64 themeSavesAnswered = 0;
    bool messagePollInFlight = false;
    QString polledChatUsername;
    QSet<QString> pendingClientNonces;
    QByteArray cacheKey;
    QString cacheConnectionName;
    QString cacheFileName;
    int cacheBatchDepth = 0;
    // Large records for the worker: counted until written, and those of an
    // open batch held until it commits.
    std::shared_ptr<CacheWrites> cacheWrites;
    QList<std::function<void()>> cacheWritesAtCommit;
    quint64 cacheEpoch = 0; // counts openings and closings of the cache
    std::array<std::unique_ptr<QSoundEffect>, 4> sounds;
    QVariantList m_groupChats;
    QHash<int, QHash<int, QByteArray>> groupKeys;
    QTimer groupPollTimer;
    bool groupPollInFlight = false;
    int polledGroupId = 0;
    QSet<QString> pendingGroupClientNonces;

    // Direct conversation (polledChat): its serial is advanced by every
    // loadMessages and stopMessagePolling. A conversation opened before the
    // name became a friend is opened in full at the first tick that finds
    // the friend.
    PolledConversation polledChat;
    bool polledChatNeedsOpening = false;
    int readMarkBatchDepth = 0;
    bool tearingDown = false; // set by the destructor
    QHash<qint64, qint64> batchedReadMarks; // friend's user id -> highest id

    // Group conversation (polledGroup): its serial is advanced by every
    // loadGroupMessages and stopGroupMessagePolling.
    PolledConversation polledGroup;

    // Sync requests by serial: the latest sent and the latest whose reply
    // was applied; a fresh sync asked for while one is in flight follows it.
    quint64 syncSerialSent = 0;
    quint64 syncSerialApplied = 0;
    bool syncAgainAfterReply = false;
    int heldMessageLimitMs = 10000;

    // Advanced by a fresh sign-in, a resume and logout; every reply handler
    // captures it and drops a reply that belongs to an earlier generation.
    quint64 sessionGeneration = 0;

    // Sync: -1 follows the application state; 0 or 1 force it (tests).
    int applicationActiveOverride = -1;
    // Records built from the previous sync reply, by id, with the JSON they
    // came from: an element that comes back unchanged reuses its record
    // instead of being converted again (most replies change little or nothing).
    struct SyncRecord
    {
        QJsonObject source;
        QVariant entry;
        int unread = 0;
    };
    using SyncRecordCache = QHash<qint64, SyncRecord>;
    SyncRecordCache friendRecords;
    SyncRecordCache requestRecords;
    SyncRecordCache personRecords;
    SyncRecordCache groupRecords;
    quint64 syncRecordsGeneration = 0;
    // Revisions of the lists for conversationChanges: the latest, the one
    // that emptied them (logout), and per id the one that last changed a
    // record or the order.
    int m_syncRevision = 0;
    int syncListsResetAt = 0;
    int friendOrderAt = 0;
    int groupOrderAt = 0;
    QHash<qint64, int> friendChangedAt;
    QHash<qint64, int> groupChangedAt;
    QHash<qint64, QVariantMap> groupListEntries;
    QList<qint64> groupOrder;
    QHash<QString, qsizetype> friendIndexByUsername;
    // Parses and plans sync replies, one at a time.
    QThreadPool syncWorker;
    int transferTimeoutMs;
    // One thread, so background results keep the order of their requests.
    // Waited for by the destructor before anything else is torn down.
    QThreadPool workerPool;
};
