import QtQuick

// Stands in for the session object: records every call and lets a test emit
// the answers. Its password rules are those the real session object applies.
QtObject {
    signal loginSucceeded(string displayName, string token)
    signal loginFailed(string message)
    signal passwordSetupRequired(string username)
    signal passwordSetupFailed(string message)
    signal verificationRequired(string username)
    signal twoFactorRequired(string username)
    signal loggedOut()
    signal passwordResetRequested(bool ok, string message)
    signal passwordResetCodeVerified(bool ok, string message)
    signal passwordResetCompleted(bool ok, string message)

    // [{ name, args }] in call order
    property var calls: []

    function record(name, args) {
        calls.push({ name: name, args: Array.prototype.slice.call(args) })
    }

    function lastCall() { return calls.length ? calls[calls.length - 1] : null }

    function login(username, password, remember) { record("login", arguments) }
    function completeInitialPasswordSetup(username, newPassword) { record("completeInitialPasswordSetup", arguments) }
    function submitTwoFactorCode(username, code) { record("submitTwoFactorCode", arguments) }
    function requestPasswordReset(username) { record("requestPasswordReset", arguments) }
    function verifyPasswordResetCode(username, code) { record("verifyPasswordResetCode", arguments) }
    function completePasswordReset(newPassword) { record("completePasswordReset", arguments) }

    function checkPasswordPolicy(password) {
        var r = {
            lengthOk: password.length > 7,
            upperOk: /[A-Z]/.test(password),
            lowerOk: /[a-z]/.test(password),
            digitOk: /[0-9]/.test(password),
            specialOk: /[^A-Za-z0-9]/.test(password)
        }
        r.allOk = r.lengthOk && r.upperOk && r.lowerOk && r.digitOk && r.specialOk
        return r
    }
}
