import QtQuick

// Stands in for the session object (AuthClient) in the screen tests: the same
// properties, signals and methods, with no service behind them.
//
// - Every method call is recorded in `calls` as { name, args }, in call order
//   (checkPasswordPolicy, a local computation that bindings call on every
//   keystroke, is not recorded; it applies the real rules).
// - `respond` maps a method name to a function that runs inside the call
//   with the call's arguments, so a test can answer synchronously:
//       fake.respond.login = (user, password, remember) => fake.loginFailed("Wrong password.")
//   Its return value is the call's result (the send methods return a nonce
//   otherwise). logout() and consumePendingNotificationChat() answer as the
//   real object does unless a test replaces them.
// - applySync(fixture) stands in for a successful sync: `fixture` is an
//   object or the name of a JSON file in tests/common/fixtures/ (without
//   ".json"), holding any of the keys friends, pendingRequests,
//   outgoingRequests, blockedUsers, groupChats (lists of entries as the real
//   properties hold them) and profile (an object of the my* properties,
//   e.g. { "myUsername": "ann", "myTheme": "paper" }). Keys it names replace
//   the current values; then friendsChanged and groupChatsChanged fire, in
//   that order, and profileChanged when it named a profile.
QtObject {
    id: fake

    // ---- Properties (as AuthClient's; the fixtures fill them) -------------
    property var friends: []
    property var pendingRequests: []
    property var outgoingRequests: []
    property var blockedUsers: []
    property var groupChats: []
    property string myUsername: ""
    property string myDisplayName: ""
    property string myBio: ""
    property string myAvatarUrl: ""
    property string displayNameChangeAvailableAt: ""
    property bool myTwoFactorEnabled: false
    property string myTheme: "kavlo"
    property string myPresenceStatus: "online"
    // Advances whenever friends or groupChats change (AuthClient's advances
    // with every applied sync); see conversationChanges.
    property int syncRevision: 0
    readonly property int pendingRequestCount: pendingRequests ? pendingRequests.length : 0

    // ---- Test controls ----------------------------------------------------
    // [{ name, args }] in call order
    property var calls: []
    // method name -> function(...args) run inside the call
    property var respond: ({})
    // What consumePendingNotificationChat hands out once.
    property string pendingChat: ""
    // Counts the nonces the send methods hand out.
    property int nonceCounter: 0

    // ---- Signals (AuthClient's; friendsChanged, groupChatsChanged and
    // myPresenceStatusChanged are the change signals of the properties) ----
    signal loginSucceeded(string displayName, string token)
    signal loginFailed(string message)
    signal passwordSetupRequired(string username)
    signal passwordSetupFailed(string message)
    signal verificationRequired(string username)
    signal twoFactorRequired(string username)
    signal passwordResetRequested(bool ok, string message)
    signal passwordResetCodeVerified(bool ok, string message)
    signal passwordResetCompleted(bool ok, string message)
    signal twoFactorEnableRequested(bool ok, string message)
    signal twoFactorEnableConfirmed(bool ok, string message)
    signal twoFactorDisabled(bool ok, string message)
    signal captchaReady(string captchaId, string image)
    signal captchaFailed(string message)
    signal signupSucceeded(string username)
    signal signupFailed(string message)
    signal signupVerified(string displayName, string token)
    signal signupVerifyFailed(string message)
    signal signupCodeResent(bool ok, string message)
    signal friendRequestIncoming(string username, string displayName)
    signal friendRequestSent(string username, string displayName, bool autoAccepted)
    signal friendAdded(string username)
    signal presenceChanged(string username, string status)
    signal messageReceived(string withUsername, string id, string type, string content,
                           string createdAt, int durationMs, bool mine)
    signal messagesLoaded(string withUsername, var messages)
    signal messageStatusesUpdated(string withUsername, real deliveredUpTo, real readUpTo)
    signal ownMessageIdAssigned(string withUsername, string id, string clientNonce)
    signal messageSendFailed(string withUsername, string clientNonce)
    signal friendTypingChanged(string withUsername, bool typing)
    signal reactionsUpdated(string withUsername, var reactions)
    signal userSearchResults(var results)
    signal userProfileLoaded(var profile)
    signal userProfileFailed(string message)
    signal chatError(string message)
    signal chatCleared(string withUsername)
    signal profileChanged()
    signal profileFieldSaved(string field)
    signal loggedOut()
    signal groupChatCreated(int groupId, string name)
    signal groupChatCreateFailed(string message)
    signal groupMemberAdded(int groupId)
    signal groupMemberRemoved(int groupId, real userId)
    signal groupChatRenamed(int groupId, string name)
    signal groupChatDeleted(int groupId)
    signal groupMessageReceived(int groupId, string id, real senderId, string senderDisplayName,
                                string senderAvatarUrl, string type, string content,
                                string createdAt, int durationMs, bool mine)
    signal groupMessagesLoaded(int groupId, var messages)
    signal ownGroupMessageIdAssigned(int groupId, string id, string clientNonce)
    signal groupMessageSendFailed(int groupId, string clientNonce)
    signal groupChatError(string message)
    signal groupAccessLost(int groupId)
    signal groupReactionsUpdated(int groupId, var reactions)
    signal mediaPermissionResult(bool granted)
    signal chatRequestedFromNotification(string username)

    // ---- Recording --------------------------------------------------------

    // Records the call and runs its responder, whose result it returns.
    function record(name, args) {
        const list = Array.prototype.slice.call(args)
        calls = calls.concat([{ name: name, args: list }])
        const responder = respond[name]
        return responder ? responder.apply(fake, list) : undefined
    }

    function lastCall() { return calls.length ? calls[calls.length - 1] : null }
    function callNames() { return calls.map(c => c.name) }
    function callsNamed(name) { return calls.filter(c => c.name === name) }
    function clearCalls() { calls = [] }

    function nextNonce() {
        nonceCounter += 1
        return "nonce-" + nonceCounter
    }

    // The nonce of a send: the responder's result, or a fresh one.
    function sendResult(name, args) {
        const result = record(name, args)
        return result !== undefined ? result : nextNonce()
    }

    // ---- Fixtures ---------------------------------------------------------

    // The parsed JSON file tests/common/fixtures/<name>.json.
    function loadFixture(name) {
        const request = new XMLHttpRequest()
        request.open("GET", Qt.resolvedUrl("fixtures/" + name + ".json"), false)
        request.send()
        if (request.responseText.length === 0)
            throw new Error("no fixture " + name)
        return JSON.parse(request.responseText)
    }

    function applySync(fixture) {
        const data = typeof fixture === "string" ? loadFixture(fixture) : fixture
        if (data.pendingRequests !== undefined)
            pendingRequests = data.pendingRequests
        if (data.outgoingRequests !== undefined)
            outgoingRequests = data.outgoingRequests
        if (data.blockedUsers !== undefined)
            blockedUsers = data.blockedUsers
        if (data.profile !== undefined) {
            for (const key in data.profile)
                fake[key] = data.profile[key]
        }
        // The friends list's change signal stands for the real friendsChanged:
        // it fires once the four lists hold their new values.
        if (data.friends !== undefined)
            friends = data.friends
        else
            friendsChanged()
        if (data.groupChats !== undefined)
            groupChats = data.groupChats
        else
            groupChatsChanged()
        if (data.profile !== undefined)
            profileChanged()
    }

    // ---- What conversationChanges answers from -----------------------------
    // Per id the revision that last changed a record (by its JSON text), and
    // the revisions that last changed the order of each list.
    property var _seen: ({ friends: new Map(), friendOrder: "", friendOrderAt: 0,
                           groups: new Map(), groupOrder: "", groupOrderAt: 0 })
    onFriendsChanged: _noteLists()
    onGroupChatsChanged: _noteLists()

    function _groupListEntry(g) {
        return { id: g.id, name: g.name, lastMessageAt: g.lastMessageAt, unread: g.unread,
                 memberCount: g.members ? g.members.length : 0 }
    }
    function _noteList(list, seen, rev, shape) {
        const next = new Map()
        const order = []
        for (let i = 0; i < list.length; ++i) {
            const id = String(list[i].id)
            const text = JSON.stringify(shape(list[i]))
            const before = seen.get(id)
            next.set(id, before && before.text === text ? before : { text: text, at: rev })
            order.push(id)
        }
        return { records: next, order: order.join(",") }
    }
    function _noteLists() {
        const rev = syncRevision + 1
        const f = _noteList(friends || [], _seen.friends, rev, x => x)
        _seen.friends = f.records
        if (f.order !== _seen.friendOrder) {
            _seen.friendOrder = f.order
            _seen.friendOrderAt = rev
        }
        const g = _noteList(groupChats || [], _seen.groups, rev, _groupListEntry)
        _seen.groups = g.records
        if (g.order !== _seen.groupOrder) {
            _seen.groupOrder = g.order
            _seen.groupOrderAt = rev
        }
        syncRevision = rev
    }

    // ---- Methods (AuthClient's invokables, in its order) ------------------
    function login(username, password, remember) { record("login", arguments) }
    function submitTwoFactorCode(username, code) { record("submitTwoFactorCode", arguments) }
    function refreshFriends() { record("refreshFriends", arguments) }
    function sendFriendRequest(username) { record("sendFriendRequest", arguments) }
    function respondToFriendRequest(requestId, accept) { record("respondToFriendRequest", arguments) }
    function setPresence(status) { record("setPresence", arguments) }
    function sendChatMessage(toUsername, plaintext) { return sendResult("sendChatMessage", arguments) }
    function sendImageMessage(toUsername, fileUrl) { return sendResult("sendImageMessage", arguments) }
    function sendVoiceMessage(toUsername, fileUrl, durationMs) { return sendResult("sendVoiceMessage", arguments) }
    function sendVideoMessage(toUsername, fileUrl, durationMs) { return sendResult("sendVideoMessage", arguments) }
    function saveImageToFile(image, path) { return record("saveImageToFile", arguments) === true }
    function loadMessages(withUsername) { record("loadMessages", arguments) }
    function markRead(withUsername, lastMessageId) { record("markRead", arguments) }
    function stopMessagePolling() { record("stopMessagePolling", arguments) }
    function sendTypingHeartbeat(toUsername) { record("sendTypingHeartbeat", arguments) }
    function requestMediaPermissions() { record("requestMediaPermissions", arguments) }
    function requestNotificationPermission() { record("requestNotificationPermission", arguments) }
    function consumePendingNotificationChat() {
        const result = record("consumePendingNotificationChat", arguments)
        if (result !== undefined)
            return result
        const username = pendingChat
        pendingChat = ""
        return username
    }
    function searchUsers(query) { record("searchUsers", arguments) }
    function fetchUserProfile(username) { record("fetchUserProfile", arguments) }
    function createGroupChat(name, memberUsernames) { record("createGroupChat", arguments) }
    function addGroupChatMember(groupId, username) { record("addGroupChatMember", arguments) }
    function removeGroupChatMember(groupId, userId) { record("removeGroupChatMember", arguments) }
    function transferGroupAdmin(groupId, userId) { record("transferGroupAdmin", arguments) }
    function leaveGroupChat(groupId) { record("leaveGroupChat", arguments) }
    function renameGroupChat(groupId, name) { record("renameGroupChat", arguments) }
    function deleteGroupChat(groupId) { record("deleteGroupChat", arguments) }
    function loadGroupMessages(groupId) { record("loadGroupMessages", arguments) }
    function sendGroupTextMessage(groupId, plaintext) { return sendResult("sendGroupTextMessage", arguments) }
    function sendGroupImageMessage(groupId, fileUrl) { return sendResult("sendGroupImageMessage", arguments) }
    function sendGroupVoiceMessage(groupId, fileUrl, durationMs) { return sendResult("sendGroupVoiceMessage", arguments) }
    function sendGroupVideoMessage(groupId, fileUrl, durationMs) { return sendResult("sendGroupVideoMessage", arguments) }
    function stopGroupMessagePolling() { record("stopGroupMessagePolling", arguments) }
    function reactToMessage(messageId, emoji) { record("reactToMessage", arguments) }
    function reactToGroupMessage(groupId, messageId, emoji) { record("reactToGroupMessage", arguments) }
    function removeFriend(username) { record("removeFriend", arguments) }
    function blockUser(username) { record("blockUser", arguments) }
    function unblockUser(userId) { record("unblockUser", arguments) }
    function reportUser(username, reason) { record("reportUser", arguments) }
    function deleteChat(withUsername) { record("deleteChat", arguments) }
    function tryResumeSession() { record("tryResumeSession", arguments) }
    function updateBio(bio) { record("updateBio", arguments) }
    function updateDisplayName(displayName) { record("updateDisplayName", arguments) }
    function updateAvatar(fileUrl) { record("updateAvatar", arguments) }
    function setTheme(themeId) { record("setTheme", arguments) }
    function requestEnableTwoFactor() { record("requestEnableTwoFactor", arguments) }
    function confirmEnableTwoFactor(code) { record("confirmEnableTwoFactor", arguments) }
    function disableTwoFactor(password) { record("disableTwoFactor", arguments) }
    function cancelFriendRequest(requestId) { record("cancelFriendRequest", arguments) }
    function logout() {
        record("logout", arguments)
        if (!respond.logout)
            loggedOut()
    }
    function completeInitialPasswordSetup(username, newPassword) { record("completeInitialPasswordSetup", arguments) }
    function requestPasswordReset(username) { record("requestPasswordReset", arguments) }
    function verifyPasswordResetCode(username, code) { record("verifyPasswordResetCode", arguments) }
    function completePasswordReset(newPassword) { record("completePasswordReset", arguments) }
    function requestCaptcha() { record("requestCaptcha", arguments) }
    function signUp(username, email, password, captchaId, captchaAnswer, remember) { record("signUp", arguments) }
    function verifySignupCode(username, code) { record("verifySignupCode", arguments) }
    function resendSignupCode(username) { record("resendSignupCode", arguments) }

    // The rules the real session object applies (UTF-16 length, ASCII classes).
    function checkPasswordPolicy(password) {
        const r = {
            lengthOk: password.length > 7,
            upperOk: /[A-Z]/.test(password),
            lowerOk: /[a-z]/.test(password),
            digitOk: /[0-9]/.test(password),
            specialOk: /[^A-Za-z0-9]/.test(password)
        }
        r.allOk = r.lengthOk && r.upperOk && r.lowerOk && r.digitOk && r.specialOk
        return r
    }
    function conversationChanges(sinceRevision) {
        const full = sinceRevision <= 0 || sinceRevision > syncRevision
        const out = { revision: syncRevision, full: full, friends: [], groups: [] }
        const fl = friends || []
        const gl = groupChats || []
        for (let i = 0; i < fl.length; ++i) {
            const seen = _seen.friends.get(String(fl[i].id))
            if (full || !seen || seen.at > sinceRevision)
                out.friends.push(fl[i])
        }
        for (let j = 0; j < gl.length; ++j) {
            const seen = _seen.groups.get(String(gl[j].id))
            if (full || !seen || seen.at > sinceRevision)
                out.groups.push(_groupListEntry(gl[j]))
        }
        if (full || _seen.friendOrderAt > sinceRevision)
            out.friendIds = fl.map(f => f.id)
        if (full || _seen.groupOrderAt > sinceRevision)
            out.groupIds = gl.map(g => g.id)
        return out
    }
    function friendByUsername(username) {
        const fl = friends || []
        for (let i = 0; i < fl.length; ++i) {
            if (fl[i].username === username)
                return fl[i]
        }
        return null
    }
    function groupChatById(groupId) {
        const gl = groupChats || []
        for (let i = 0; i < gl.length; ++i) {
            if (Number(gl[i].id) === groupId)
                return gl[i]
        }
        return null
    }
}
