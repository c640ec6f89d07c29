import QtQuick

// Stands in for the session object where the window is tested: the same
// properties, methods and signals that the window and the page stack use,
// driven by the test.
QtObject {
    property var friends: []
    property var groupChats: []
    property string myTheme: "kavlo"
    property string myUsername: ""
    property string myDisplayName: ""

    // What consumePendingNotificationChat hands out once.
    property string pendingChat: ""
    // Names of the calls the window made, in order.
    property var calls: []

    signal loggedOut()
    signal loginSucceeded(string displayName, string token)
    signal signupVerified(string displayName, string token)
    signal chatRequestedFromNotification(string username)
    signal profileChanged()

    function record(name) {
        calls = calls.concat([name])
    }

    function tryResumeSession() {
        record("tryResumeSession")
    }

    function consumePendingNotificationChat() {
        record("consumePendingNotificationChat")
        const username = pendingChat
        pendingChat = ""
        return username
    }

    function logout() {
        record("logout")
        loggedOut()
    }
}
