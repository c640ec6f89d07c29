/*
 * Takes a session from sign-in or resume to running, and ends it again. A sign-in registers a new
 * key pair or fetches and unwraps the existing one; both ways, including their reported failures,
 * lead through finishKeySetup to startSessionActivity. A resume takes token and keys from local
 * storage and joins at startSessionActivity. Slow key derivation runs through runInBackground,
 * which drops its result if the session generation has changed by then. This is why every start
 * and end of a session advances the generation first.
 */
#include "authclient.h"
#include "authclient_p.h"

#include "crypto.h"
#include "securestore.h"

#include <QJsonValue>
#include <QSettings>

#include <optional>

// Sign-in completion, the own key pair, the remembered session and logout.

namespace {
// Used when a new key is wrapped. The count is registered with the key and read back by
// fetchAndUnwrapKeys, so changing it here leaves keys already registered readable.
constexpr int kKdfIterations = 200000;
constexpr int kSaltBytes = 16;

// Both item names must stay as they are, or tryResumeSession no longer finds a session remembered
// earlier.
const QString kTokenItem = QStringLiteral("session-token");
const QString kPrivateKeyItem = QStringLiteral("session-private-key");
const QString kPublicKeySetting = QStringLiteral("session/publicKey");
// Must remain the prefix of kPublicKeySetting, because clearPersistedSession removes the stored
// key by removing this group. The theme lies outside it and survives a logout.
const QString kSessionGroup = QStringLiteral("session");
const QString kThemeSetting = QStringLiteral("appearance/theme");
} // namespace

// Expects pendingPassword and rememberSession to be set already: the key steps derive from the
// first, and finishKeySetup uses up the second.
void AuthClient::completeLoginFlow(const QJsonObject &user, const QString &token)
{
    // A fresh sign-in: whatever an earlier session still has in flight
    // (a slow resume, an old sync) no longer applies.
    advanceSessionGeneration();

    sessionToken = token;
    myUserId = KavloWire::readId(user.value(KavloWire::kId));
    m_myUsername = user.value(QStringLiteral("username")).toString();
    applyProfileFields(user);
    // Emitted before the key steps, so a slot may rely on name and profile but not yet on the own
    // key or the message cache.
    emit loginSucceeded(user.value(QStringLiteral("displayName")).toString(), token);

    // Without "remember me" a session remembered earlier, possibly of another
    // account, is forgotten.
    if (!rememberSession)
        clearPersistedSession();

    // A missing hasKeys reads as false and leads to a new pair.
    if (user.value(QStringLiteral("hasKeys")).toBool())
        fetchAndUnwrapKeys();
    else
        registerNewKeys();
}

void AuthClient::registerNewKeys()
{
    const QString generateFailed = tr("Couldn't generate your encryption keys. Please try again.");

    bool ok = false;
    const KavloCrypto::KeyPair pair = KavloCrypto::generateKeyPair(&ok);
    // The sizes are checked as well as the flag, because hasUsableOwnKey later judges the private
    // key by its size alone.
    if (!ok || pair.privateKey.size() != KavloCrypto::kKeySize
        || pair.publicKey.size() != KavloCrypto::kKeySize) {
        emit chatError(generateFailed);
        finishKeySetup();
        return;
    }
    // The pair is in use from here on, even if wrapping or registering it fails later.
    myPublicKey = pair.publicKey;
    myPrivateKey = pair.privateKey;

    // Made outside the background work because the same salt is needed twice: for the derivation
    // and in postWrappedKeys. Without it the wrapping key could not be derived again from the
    // password.
    const QByteArray salt = KavloCrypto::randomBytes(kSaltBytes);
    // The 200000 rounds take a good part of a second on a slow machine: they
    // run on the worker thread while the screens greet the user.
    runInBackground(
            [password = pendingPassword.toUtf8(), salt, privateKey = myPrivateKey] {
                // The work uses its own copies of password, salt and key and touches no member,
                // since the GUI thread may change those meanwhile.
                bool derived = false;
                const QByteArray wrappingKey =
                        KavloCrypto::deriveWrappingKey(password, salt, kKdfIterations, &derived);
                if (!derived || wrappingKey.isEmpty())
                    return std::optional<KavloCrypto::Sealed>();
                // Both returns name the full optional type, because the lambda's return type is
                // deduced and must be the same on each path.
                return std::optional<KavloCrypto::Sealed>(
                        KavloCrypto::seal(privateKey, wrappingKey));
            },
            [this, salt, generateFailed](std::optional<KavloCrypto::Sealed> wrapped) {
                // Back on the GUI thread. An empty optional means that the derivation failed; the
                // session still starts, with a pair the service does not know.
                if (!wrapped) {
                    emit chatError(generateFailed);
                    finishKeySetup();
                    return;
                }
                postWrappedKeys(salt, *wrapped);
            });
}

// Sends what fetchAndUnwrapKeys needs at the next sign-in, except the password. The private key
// leaves only in sealed form.
void AuthClient::postWrappedKeys(const QByteArray &salt, const KavloCrypto::Sealed &wrapped)
{
    const QJsonObject body{
            {QStringLiteral("publicKey"), QString::fromLatin1(myPublicKey.toBase64())},
            {QStringLiteral("encryptedPrivateKey"),
             QString::fromLatin1(wrapped.ciphertext.toBase64())},
            {QStringLiteral("privateKeyNonce"), QString::fromLatin1(wrapped.nonce.toBase64())},
            {QStringLiteral("keySalt"), QString::fromLatin1(salt.toBase64())},
            {QStringLiteral("keyKdfIterations"), kKdfIterations},
    };
    apiCall("POST", QStringLiteral("keys_register.php"), body, true,
            [this](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply))
                    emit chatError(tr("Couldn't set up your encryption keys."));
                // The new pair stays in use either way.
                finishKeySetup();
            });
}

void AuthClient::fetchAndUnwrapKeys()
{
    apiCall("GET", QStringLiteral("keys_get.php"), QJsonObject(), true,
            [this](bool ok, int, const QJsonObject &reply) {
                // On this path the key members are left untouched and the session starts without
                // unwrapping anything.
                if (!replySucceeded(ok, reply)
                    || !reply.value(QStringLiteral("hasKeys")).toBool()) {
                    emit chatError(tr("Couldn't fetch your encryption keys."));
                    finishKeySetup();
                    return;
                }
                // A missing field gives empty bytes. The lambda refers to the reply, so the fields
                // are read out here, before the background work starts.
                const auto bytesOf = [&reply](const char *key) {
                    return QByteArray::fromBase64(
                            reply.value(QLatin1String(key)).toString().toLatin1());
                };
                const QByteArray salt = bytesOf("keySalt");
                // The count stored with this key is what counts, not kKdfIterations: another
                // number would derive another wrapping key.
                const int iterations = reply.value(QStringLiteral("keyKdfIterations")).toInt();
                const QByteArray ciphertext = bytesOf("encryptedPrivateKey");
                const QByteArray nonce = bytesOf("privateKeyNonce");
                const QByteArray publicKey = bytesOf("publicKey");
                // Two flags keep the failures apart: derived is false when there was no wrapping
                // key to try, opened is false when the sealed key did not yield to it.
                struct Unwrapped
                {
                    bool derived = false;
                    bool opened = false;
                    QByteArray privateKey;
                };
                // The derivation runs on the worker thread (see registerNewKeys).
                runInBackground(
                        [password = pendingPassword.toUtf8(), salt, iterations, ciphertext, nonce] {
                            Unwrapped result;
                            const QByteArray wrappingKey = KavloCrypto::deriveWrappingKey(
                                    password, salt, iterations, &result.derived);
                            if (!result.derived || wrappingKey.isEmpty()) {
                                result.derived = false;
                                return result;
                            }
                            result.privateKey = KavloCrypto::open(ciphertext, nonce, wrappingKey,
                                                                  &result.opened);
                            return result;
                        },
                        [this, publicKey](Unwrapped result) {
                            const QString unlockFailed = tr(
                                    "Couldn't unlock your keys -- messages won't decrypt right.");
                            if (!result.derived) {
                                emit chatError(unlockFailed);
                                finishKeySetup();
                                return;
                            }
                            // A key that did not open is replaced by an empty one. hasUsableOwnKey
                            // is then false, so finishKeySetup opens no cache and persistSession
                            // remembers nothing.
                            myPrivateKey = result.opened ? result.privateKey : QByteArray();
                            myPublicKey = publicKey;
                            if (!result.opened)
                                emit chatError(unlockFailed);
                            finishKeySetup();
                        });
            });
}

// Common end of the key steps, successful or not. The password is dropped as soon as derivation no
// longer needs it, and rememberSession is reset so that it applies to one sign-in. The cache opens
// before the session activity, so the first sync finds it open.
void AuthClient::finishKeySetup()
{
    pendingPassword.clear();
    if (rememberSession)
        persistSession();
    rememberSession = false;
    if (hasUsableOwnKey())
        openMessageCache();
    startSessionActivity();
}

void AuthClient::startSessionActivity()
{
    setPresence(QStringLiteral("online"));
    requestNotificationPermission();
    loadSounds();
    // Polled directly, so that the first sync does not wait for the timer's first interval.
    pollSync();
    syncTimer.start();
    if (sessionReadyObserver)
        sessionReadyObserver();
}

// Without a stored token this returns with nothing changed, and the normal sign-in applies.
void AuthClient::tryResumeSession()
{
    const QByteArray token = SecureStore::retrieve(kTokenItem);
    if (token.isEmpty())
        return;

    advanceSessionGeneration();
    sessionToken = QString::fromUtf8(token);
    apiCall("GET", QStringLiteral("session_resume.php"), QJsonObject(), true,
            [this](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    // Also when the service is unreachable: the next start asks for
                    // the password instead of trying again.
                    sessionToken.clear();
                    clearPersistedSession();
                    return;
                }
                const QJsonObject user = reply.value(QStringLiteral("user")).toObject();
                myUserId = KavloWire::readId(user.value(KavloWire::kId));
                m_myUsername = user.value(QStringLiteral("username")).toString();
                applyProfileFields(user);
                // The private key was stored already unwrapped, so a resume needs neither the
                // password nor a derivation. If it cannot be retrieved, the session still starts,
                // but the cache stays closed.
                myPrivateKey = SecureStore::retrieve(kPrivateKeyItem);
                myPublicKey = QByteArray::fromBase64(
                        QSettings().value(kPublicKeySetting).toString().toLatin1());
                if (hasUsableOwnKey())
                    openMessageCache();
                emit loginSucceeded(user.value(QStringLiteral("displayName")).toString(),
                                    sessionToken);
                startSessionActivity();
            });
}

// Remembers a session completely or not at all: token and private key go to SecureStore, the
// public key to the ordinary settings.
void AuthClient::persistSession()
{
    const char *warning = "SecureStore: no OS-level secret protection available on this system; "
                          "the session will not be remembered on this system.";

    // A remembered session without a usable key would resume without ever
    // being able to open a message, so it is not remembered at all.
    if (!hasUsableOwnKey()) {
        clearPersistedSession();
        qWarning("%s", warning);
        return;
    }

    {
        QSettings settings;
        settings.setValue(kPublicKeySetting, QString::fromLatin1(myPublicKey.toBase64()));
        settings.sync();
    }
    bool tokenTaken = false;
    bool keyTaken = false;
    SecureStore::store(kTokenItem, sessionToken.toUtf8(), &tokenTaken);
    SecureStore::store(kPrivateKeyItem, myPrivateKey, &keyTaken);
    // If just one item was taken, it is removed again along with the public key; a token without
    // its key would resume into unreadable messages.
    if (!tokenTaken || !keyTaken) {
        clearPersistedSession();
        qWarning("%s", warning);
    }
}

void AuthClient::clearPersistedSession()
{
    {
        QSettings settings;
        // Removing the group takes everything under "session/" with it, including the public key.
        settings.remove(kSessionGroup);
        settings.sync();
    }
    SecureStore::remove(kTokenItem);
    SecureStore::remove(kPrivateKeyItem);
}

// The stored session goes first, then the timers and the cache, then the data in memory. The theme
// is kept, as it belongs to the device's appearance as well as to the account.
void AuthClient::logout()
{
    // Nothing of the ending session may act on what follows.
    advanceSessionGeneration();

    clearPersistedSession();
    syncTimer.stop();
    stopMessagePolling();
    stopBackgroundSync();
    initialSyncDone = false;
    closeMessageCache();

    sessionToken.clear();
    myUserId = 0;
    m_myUsername.clear();
    m_myDisplayName.clear();
    m_myBio.clear();
    m_myAvatarUrl.clear();
    myPrivateKey.clear();
    myPublicKey.clear();

    m_friends.clear();
    m_pendingRequests.clear();
    m_outgoingRequests.clear();
    m_blockedUsers.clear();
    usernameToId.clear();
    m_groupChats.clear();
    groupKeys.clear();
    clearSyncRecords();

    // Emitted after everything is cleared, so that slots reading the lists find them empty;
    // loggedOut comes last, when the screens have already been updated.
    emit friendsChanged();
    emit groupChatsChanged();
    emit profileChanged();
    emit loggedOut();
}

// Expects a complete user record: a field missing from it empties the local value. The theme is
// the exception, since an empty one is ignored, and takeTheme lets a caller keep the local choice.
void AuthClient::applyProfileFields(const QJsonObject &user, bool takeTheme)
{
    m_myDisplayName = user.value(QStringLiteral("displayName")).toString();
    m_myBio = user.value(QStringLiteral("bio")).toString();
    m_myAvatarUrl = user.value(QStringLiteral("avatarUrl")).toString();
    m_displayNameChangeAvailableAt =
            user.value(QStringLiteral("displayNameChangeAvailableAt")).toString();
    m_myTwoFactorEnabled = user.value(QStringLiteral("twoFactorEnabled")).toBool();
    const QString theme = user.value(QStringLiteral("theme")).toString();
    // Every sync passes through here: the settings file is written only when
    // the theme really changes, not every 1.5 s.
    if (takeTheme && !theme.isEmpty() && theme != m_myTheme) {
        m_myTheme = theme;
        QSettings settings;
        settings.setValue(kThemeSetting, theme);
        settings.sync();
    }
    // Emitted on every call, even when no field has changed.
    emit profileChanged();
}

// Returns an empty array when the name is not among the friends, either key has the wrong size or
// the derivation fails, so callers must check for empty before using the secret.
QByteArray AuthClient::sharedSecretWith(const QString &username) const
{
    for (const QVariant &entry : m_friends) {
        const QVariantMap friendEntry = entry.toMap();
        if (friendEntry.value(QStringLiteral("username")).toString() != username)
            continue;
        const QByteArray theirKey = QByteArray::fromBase64(
                friendEntry.value(QStringLiteral("publicKey")).toString().toLatin1());
        if (theirKey.size() != KavloCrypto::kKeySize || !hasUsableOwnKey())
            return {};
        bool ok = false;
        const QByteArray secret = KavloCrypto::deriveSharedSecret(myPrivateKey, theirKey, &ok);
        return ok ? secret : QByteArray();
    }
    return {};
}

// Looks at the length alone, so an empty key after a failed unwrapping or a logout counts as
// unusable.
bool AuthClient::hasUsableOwnKey() const { return myPrivateKey.size() == KavloCrypto::kKeySize; }

// Returns 0 for an unknown name, which callers such as removeFriend take as a reason to send
// nothing. After logout the map is empty and every name gives 0.
qint64 AuthClient::idForUsername(const QString &username) const
{
    return usernameToId.value(username, 0);
}
