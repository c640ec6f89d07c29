// The session object's face towards QML: every signal, invokable method and
// property, in declaration order, with names and argument types.
#include "authclient.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QtTest>

namespace {

// Turns a meta-object entry into the text form used in the lists below, such as "void
// passwordResetRequested(bool ok, QString message)". Parameter names are part of it, so renaming
// one in the header fails the test even when the types stay the same.
QString describe(const QMetaMethod &m)
{
    QStringList params;
    const QList<QByteArray> types = m.parameterTypes();
    const QList<QByteArray> names = m.parameterNames();
    // value(i) gives an empty name instead of going out of range if there are fewer names than
    // types.
    for (int i = 0; i < types.size(); ++i)
        params << QString::fromLatin1(types.at(i) + ' ' + names.value(i));
    return QStringLiteral("%1 %2(%3)")
            .arg(QString::fromLatin1(m.typeName()), QString::fromLatin1(m.name()),
                 params.join(QStringLiteral(", ")));
}

// Position matters: entry i is compared with the i-th method AuthClient itself declares. Long
// signatures are split into adjacent literals that the compiler joins, so a forgotten comma would
// merge two entries; the size check in methodsInOrder() catches that.
const QStringList kSignals = {
        "void loginSucceeded(QString displayName, QString token)",
        "void loginFailed(QString message)",
        "void passwordSetupRequired(QString username)",
        "void passwordSetupFailed(QString message)",
        "void verificationRequired(QString username)",
        "void twoFactorRequired(QString username)",
        "void passwordResetRequested(bool ok, QString message)",
        "void passwordResetCodeVerified(bool ok, QString message)",
        "void passwordResetCompleted(bool ok, QString message)",
        "void twoFactorEnableRequested(bool ok, QString message)",
        "void twoFactorEnableConfirmed(bool ok, QString message)",
        "void twoFactorDisabled(bool ok, QString message)",
        "void captchaReady(QString captchaId, QString image)",
        "void captchaFailed(QString message)",
        "void signupSucceeded(QString username)",
        "void signupFailed(QString message)",
        "void signupVerified(QString displayName, QString token)",
        "void signupVerifyFailed(QString message)",
        "void signupCodeResent(bool ok, QString message)",
        "void friendsChanged()",
        "void friendRequestIncoming(QString username, QString displayName)",
        "void friendRequestSent(QString username, QString displayName, bool autoAccepted)",
        "void friendAdded(QString username)",
        "void presenceChanged(QString username, QString status)",
        "void myPresenceStatusChanged()",
        "void messageReceived(QString withUsername, QString id, QString type, QString content, "
        "QString createdAt, int durationMs, bool mine)",
        "void messagesLoaded(QString withUsername, QVariantList messages)",
        "void messageStatusesUpdated(QString withUsername, qlonglong deliveredUpTo, qlonglong "
        "readUpTo)",
        "void ownMessageIdAssigned(QString withUsername, QString id, QString clientNonce)",
        "void messageSendFailed(QString withUsername, QString clientNonce)",
        "void friendTypingChanged(QString withUsername, bool typing)",
        "void reactionsUpdated(QString withUsername, QVariantList reactions)",
        "void userSearchResults(QVariantList results)",
        "void userProfileLoaded(QVariantMap profile)",
        "void userProfileFailed(QString message)",
        "void chatError(QString message)",
        "void chatCleared(QString withUsername)",
        "void profileChanged()",
        "void profileFieldSaved(QString field)",
        "void loggedOut()",
        "void groupChatsChanged()",
        "void groupChatCreated(int groupId, QString name)",
        "void groupChatCreateFailed(QString message)",
        "void groupMemberAdded(int groupId)",
        "void groupMemberRemoved(int groupId, qlonglong userId)",
        "void groupChatRenamed(int groupId, QString name)",
        "void groupChatDeleted(int groupId)",
        "void groupMessageReceived(int groupId, QString id, qlonglong senderId, QString "
        "senderDisplayName, "
        "QString senderAvatarUrl, QString type, QString content, QString createdAt, int "
        "durationMs, bool mine)",
        "void groupMessagesLoaded(int groupId, QVariantList messages)",
        "void ownGroupMessageIdAssigned(int groupId, QString id, QString clientNonce)",
        "void groupMessageSendFailed(int groupId, QString clientNonce)",
        "void groupChatError(QString message)",
        "void groupAccessLost(int groupId)",
        "void groupReactionsUpdated(int groupId, QVariantList reactions)",
        "void mediaPermissionResult(bool granted)",
        "void chatRequestedFromNotification(QString username)",
};

// These follow the signals in the meta-object, because moc numbers signals before other methods. A
// default argument on one of them would make moc add an extra entry for the shorter call, which
// would upset the total and the positions.
const QStringList kInvokables = {
        "void login(QString username, QString password, bool remember)",
        "void submitTwoFactorCode(QString username, QString code)",
        "void refreshFriends()",
        "void sendFriendRequest(QString username)",
        "void respondToFriendRequest(QString requestId, bool accept)",
        "void setPresence(QString status)",
        "QString sendChatMessage(QString toUsername, QString plaintext)",
        "QString sendImageMessage(QString toUsername, QUrl fileUrl)",
        "QString sendVoiceMessage(QString toUsername, QUrl fileUrl, int durationMs)",
        "QString sendVideoMessage(QString toUsername, QUrl fileUrl, int durationMs)",
        "bool saveImageToFile(QImage image, QString path)",
        "void loadMessages(QString withUsername)",
        "void markRead(QString withUsername, QString lastMessageId)",
        "void stopMessagePolling()",
        "void sendTypingHeartbeat(QString toUsername)",
        "void requestMediaPermissions()",
        "void requestNotificationPermission()",
        "QString consumePendingNotificationChat()",
        "void searchUsers(QString query)",
        "void fetchUserProfile(QString username)",
        "void createGroupChat(QString name, QStringList memberUsernames)",
        "void addGroupChatMember(int groupId, QString username)",
        "void removeGroupChatMember(int groupId, qlonglong userId)",
        "void transferGroupAdmin(int groupId, qlonglong userId)",
        "void leaveGroupChat(int groupId)",
        "void renameGroupChat(int groupId, QString name)",
        "void deleteGroupChat(int groupId)",
        "void loadGroupMessages(int groupId)",
        "QString sendGroupTextMessage(int groupId, QString plaintext)",
        "QString sendGroupImageMessage(int groupId, QUrl fileUrl)",
        "QString sendGroupVoiceMessage(int groupId, QUrl fileUrl, int durationMs)",
        "QString sendGroupVideoMessage(int groupId, QUrl fileUrl, int durationMs)",
        "void stopGroupMessagePolling()",
        "void reactToMessage(QString messageId, QString emoji)",
        "void reactToGroupMessage(int groupId, QString messageId, QString emoji)",
        "void removeFriend(QString username)",
        "void blockUser(QString username)",
        "void unblockUser(qlonglong userId)",
        "void reportUser(QString username, QString reason)",
        "void deleteChat(QString withUsername)",
        "void tryResumeSession()",
        "void updateBio(QString bio)",
        "void updateDisplayName(QString displayName)",
        "void updateAvatar(QUrl fileUrl)",
        "void setTheme(QString themeId)",
        "void requestEnableTwoFactor()",
        "void confirmEnableTwoFactor(QString code)",
        "void disableTwoFactor(QString password)",
        "void cancelFriendRequest(QString requestId)",
        "void logout()",
        "void completeInitialPasswordSetup(QString username, QString newPassword)",
        "void requestPasswordReset(QString username)",
        "void verifyPasswordResetCode(QString username, QString code)",
        "void completePasswordReset(QString newPassword)",
        "void requestCaptcha()",
        "void signUp(QString username, QString email, QString password, QString captchaId, "
        "QString captchaAnswer, bool remember)",
        "void verifySignupCode(QString username, QString code)",
        "void resendSignupCode(QString username)",
        "QVariantMap checkPasswordPolicy(QString password)",
        // The home page's reads of single changes and single records.
        "QVariantMap conversationChanges(int sinceRevision)",
        "QVariant friendByUsername(QString username)",
        "QVariant groupChatById(int groupId)",
};

// One expected property, compared field by field with the meta-object.
struct PropertyRow
{
    const char *name;
    // The type name as the meta-object spells it, compared as text.
    const char *type;
    // The bare signal name without its arguments. Several properties may share one signal, so a
    // single friendsChanged makes QML read the friend lists, the request count and the revision
    // again.
    const char *notify;
};
// In declaration order, like the method lists. The array's length is also the expected number of
// properties, so adding one to AuthClient requires a row here at the same position.
const PropertyRow kProperties[] = {
        {"friends", "QVariantList", "friendsChanged"},
        {"pendingRequests", "QVariantList", "friendsChanged"},
        {"outgoingRequests", "QVariantList", "friendsChanged"},
        {"blockedUsers", "QVariantList", "friendsChanged"},
        {"groupChats", "QVariantList", "groupChatsChanged"},
        {"myUsername", "QString", "profileChanged"},
        {"myDisplayName", "QString", "profileChanged"},
        {"myBio", "QString", "profileChanged"},
        {"myAvatarUrl", "QString", "profileChanged"},
        {"displayNameChangeAvailableAt", "QString", "profileChanged"},
        {"myTwoFactorEnabled", "bool", "profileChanged"},
        {"myTheme", "QString", "profileChanged"},
        {"myPresenceStatus", "QString", "myPresenceStatusChanged"},
        {"syncRevision", "int", "friendsChanged"},
        {"pendingRequestCount", "int", "friendsChanged"},
};

} // namespace

// Pins down what QML can see of AuthClient by comparing its static meta-object with the tables
// above. Three of the tests need no client object at all, and the last one creates a client
// without contacting a server. Any added, removed, renamed or reordered member fails here, so such
// a change has to be made in the tables as well.
class InterfaceTest : public QObject
{
    Q_OBJECT

private slots:
    // Checks the total first and then each entry by position. The order of the checks helps: a
    // member missing from a table is reported as a wrong count before the comparisons start to
    // shift.
    void methodsInOrder()
    {
        const QMetaObject &mo = AuthClient::staticMetaObject;
        // methodCount() includes what is inherited from QObject, and methodOffset() is where
        // AuthClient's own methods begin. The difference must be 56 + 62 = 118.
        QCOMPARE(mo.methodCount() - mo.methodOffset(), int(kSignals.size() + kInvokables.size()));
        // 53, profileFieldSaved and the two refused-send signals
        QCOMPARE(kSignals.size(), 56);
        // The fixed sizes guard the tables themselves: dropping a member from both the class and
        // its list would otherwise go unnoticed.
        QCOMPARE(kInvokables.size(), 62); // 59 plus the home page's three
        // Signals fill the first 56 places, so entry 0 sits at methodOffset() itself.
        for (int i = 0; i < kSignals.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            QCOMPARE(m.methodType(), QMetaMethod::Signal);
            QCOMPARE(describe(m), kSignals.at(i));
        }
        // Invokables start right after the signals: entry 0 is at methodOffset() + 56 and entry 61
        // at methodOffset() + 117.
        for (int i = 0; i < kInvokables.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + kSignals.size() + i);
            // A member declared as a slot would report Slot here and fail, even though QML could
            // call it just the same.
            QCOMPARE(m.methodType(), QMetaMethod::Method);
            QCOMPARE(m.access(), QMetaMethod::Public);
            QCOMPARE(describe(m), kInvokables.at(i));
        }
        // Neither invokable constructors nor enumerations of its own are part of the interface, so
        // adding either needs a deliberate change here.
        QCOMPARE(mo.constructorCount(), 0);
        QCOMPARE(mo.enumeratorCount() - mo.enumeratorOffset(), 0);
    }

    // Each property must be readable from QML, announce its changes and refuse assignment. Changes
    // go through invokables instead, for example updateBio() for myBio.
    void propertiesReadOnlyWithNotify()
    {
        const QMetaObject &mo = AuthClient::staticMetaObject;
        // propertyOffset() skips the inherited properties, such as QObject's objectName.
        QCOMPARE(mo.propertyCount() - mo.propertyOffset(), int(std::size(kProperties)));
        for (int i = 0; i < int(std::size(kProperties)); ++i) {
            const QMetaProperty p = mo.property(mo.propertyOffset() + i);
            // QCOMPARE compares C strings by content, not by address, so literals from two
            // different places can match.
            QCOMPARE(p.name(), kProperties[i].name);
            QCOMPARE(p.typeName(), kProperties[i].type);
            // Checked before the signal's name is read, since a property without a notify signal
            // would give an invalid method.
            QVERIFY(p.hasNotifySignal());
            QCOMPARE(p.notifySignal().name(), QByteArray(kProperties[i].notify));
            QVERIFY(p.isReadable());
            QVERIFY(!p.isWritable());
            // A constant property tells QML that it needn't watch for changes, which would
            // contradict the notify signal.
            QVERIFY(!p.isConstant());
            QVERIFY(!p.isFinal());
        }
    }

    // The QML_ELEMENT macro leaves this class info behind. The value "auto" means that the type is
    // registered under its C++ class name, so renaming the class would rename it in QML too.
    void qmlElement()
    {
        const QMetaObject &mo = AuthClient::staticMetaObject;
        const int index = mo.indexOfClassInfo("QML.Element");
        // indexOfClassInfo() returns -1 when the entry is absent, and that must not reach
        // classInfo() below.
        QVERIFY(index >= 0);
        QCOMPARE(mo.classInfo(index).value(), "auto");
    }

    // A caller that changes a list it has read must not change the client's own list.
    void listPropertiesAreCopies()
    {
        AuthClient client;
        // Read by name through the property system, the way QML does it, and not through the
        // getter.
        QVariantList friends = client.property("friends").toList();
        // QVariantList shares its data until someone writes to it. The append detaches this copy,
        // so it ends with one entry while the client's list stays empty.
        friends.append(QVariantMap{{"username", "x"}});
        QVERIFY(client.friends().isEmpty());
    }
};

QTEST_MAIN(InterfaceTest)
#include "tst_interface.moc"
