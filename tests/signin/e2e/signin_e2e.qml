import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// The real sign-in and reset pages with the real session object against the
// local chat service (see tst_signin_e2e.cpp for `liveSession` and `service`).
Item {
    id: root
    width: 420
    height: 760

    Component {
        id: loginComponent
        StackView {
            anchors.fill: parent
            initialItem: LoginPage { session: liveSession }
        }
    }

    Component {
        id: resetComponent
        ForgotPasswordPage { anchors.fill: parent; session: liveSession }
    }

    SignalSpy { id: loggedInSpy; signalName: "loggedIn" }
    SignalSpy { id: syncSpy; target: liveSession; signalName: "friendsChanged" }
    SignalSpy { id: loggedOutSpy; target: liveSession; signalName: "loggedOut" }

    ScreenTestCase {
        name: "SigninAgainstService"
        when: windowShown
        subject: page

        readonly property int answerMs: 15000
        property var page

        function openLoginPage() {
            const stack = createTemporaryObject(loginComponent, root)
            page = stack.currentItem
            findChild(page, "entrance").complete()
            loggedInSpy.clear()
            loggedInSpy.target = page
        }

        // Waits for the hand-over and the first sync, then signs out.
        function expectSignedIn(displayName) {
            loggedInSpy.wait(answerMs)
            compare(child("statusLabel").text, "Welcome, " + displayName + ".")
            compare(child("passwordField").text, "")
            syncSpy.clear()
            syncSpy.wait(answerMs)
            compare(liveSession.myUsername, "newcomer")
            loggedOutSpy.clear()
            liveSession.logout()
            compare(loggedOutSpy.count, 1)
            compare(page.setupMode || page.twoFactorMode, false)
            loggedInSpy.clear()
        }

        function signIn(password) {
            replaceText("usernameField", "newcomer")
            replaceText("passwordField", password)
            mouseClick(child("loginButton"))
            compare(page.busy, true)
        }

        function test_signInJourney() {
            verify(serviceReady, "the local chat service is not ready")

            // An account that an administrator created: the first sign-in
            // asks for its password.
            openLoginPage()
            signIn("anything")
            tryCompare(page, "setupMode", true, answerMs)
            compare(page.busy, false)
            compare(child("setupExplanation").text,
                    "@newcomer doesn't have a password yet. Create one to finish setting up the account.")
            replaceText("newPasswordField", "First-pass1")
            replaceText("confirmPasswordField", "First-pass1")
            compare(child("loginButton").text, "CREATE PASSWORD")
            mouseClick(child("loginButton"))
            compare(page.busy, true)
            expectSignedIn("newcomer")

            // A refused password shows the service's own text; the right one signs in.
            signIn("Wrong-pass1")
            tryCompare(page, "busy", false, answerMs)
            verify(child("statusLabel").text.length > 0)
            verify(Qt.colorEqual(child("statusLabel").color, "#FF6B6B"))
            compare(loggedInSpy.count, 0)
            signIn("First-pass1")
            expectSignedIn("newcomer")

            // Password reset with the e-mailed code.
            page = createTemporaryObject(resetComponent, root)
            replaceText("usernameField", "newcomer")
            keyClick(Qt.Key_Return)
            tryCompare(page, "step", 1, answerMs)
            replaceText("codeField", "000000")
            keyClick(Qt.Key_Return)
            tryCompare(page, "busy", false, answerMs)
            compare(page.step, 1)
            verify(child("statusLabel").text.length > 0, "a wrong code is refused")
            const resetCode = service.lastCode("reset", "newcomer")
            compare(resetCode.length, 6)
            replaceText("codeField", resetCode)
            mouseClick(child("actionButton"))
            tryCompare(page, "step", 2, answerMs)
            replaceText("newPasswordField", "Second-pass2")
            replaceText("confirmPasswordField", "Second-pass2")
            keyClick(Qt.Key_Return)
            tryCompare(page, "step", 3, answerMs)
            compare(child("statusLabel").text, "")
            page.destroy()

            openLoginPage()
            signIn("First-pass1")
            tryCompare(page, "busy", false, answerMs)
            compare(loggedInSpy.count, 0, "the old password no longer signs in")
            signIn("Second-pass2")
            expectSignedIn("newcomer")

            // Two-factor sign-in with the e-mailed code.
            verify(service.enableTwoFactor("newcomer", "Second-pass2"))
            signIn("Second-pass2")
            tryCompare(page, "twoFactorMode", true, answerMs)
            compare(page.pendingTwoFactorUsername, "newcomer")
            const code = service.lastCode("2fa", "newcomer")
            compare(code.length, 6)
            replaceText("twoFactorCodeField", code)
            compare(child("loginButton").text, "VERIFY")
            keyClick(Qt.Key_Return)
            compare(page.busy, true)
            expectSignedIn("newcomer")
        }
    }
}
