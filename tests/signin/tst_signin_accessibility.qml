import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// What a screen reader gets of the sign-in and reset pages: every control
// drawn from items has a role and a name, and pressing through the
// accessibility interface acts like a click (`accessibility` is the
// AccessibilityProbe of tst_signin.cpp).
Item {
    id: root
    width: 420
    height: 760


    Component {
        id: loginComponent
        StackView {
            id: stack
            property var session: null
            anchors.fill: parent
            initialItem: LoginPage { session: stack.session }
        }
    }

    Component {
        id: resetComponent
        ForgotPasswordPage { anchors.fill: parent }
    }

    ScreenTestCase {
        name: "SigninAccessibility"
        when: windowShown
        subject: page

        property var fake
        property var page

        function init() {
            fake = makeSession()
        }

        function openLogin() {
            const stack = createTemporaryObject(loginComponent, root, { session: fake })
            page = stack.currentItem
            tryCompare(page.StackView, "status", StackView.Active)
        }

        function openReset() {
            page = createTemporaryObject(resetComponent, root, { session: fake })
        }

        function test_rolesAndNames_data() {
            return [
                { tag: "login: user name", reset: false, item: "usernameField",
                  role: Accessible.EditableText, name: "Username or email" },
                { tag: "login: password", reset: false, item: "passwordField",
                  role: Accessible.EditableText, name: "Password" },
                { tag: "login: reveal", reset: false, item: "revealHint", role: Accessible.Button,
                  name: "Show password", press: true },
                { tag: "login: remember", reset: false, item: "rememberBox", role: Accessible.CheckBox,
                  name: "Remember me", press: true },
                { tag: "login: button", reset: false, item: "loginButton", role: Accessible.Button,
                  name: "LOG IN", press: true },
                { tag: "login: forgot", reset: false, item: "forgotLink", role: Accessible.Link,
                  name: "Forgot password?", press: true },
                { tag: "login: create account", reset: false, item: "createAccountLink",
                  role: Accessible.Link, name: "New here? Create an account", press: true },
                { tag: "reset: back", reset: true, item: "backArrow", role: Accessible.Button,
                  name: "Back", press: true },
                { tag: "reset: user name", reset: true, item: "usernameField",
                  role: Accessible.EditableText, name: "Username" },
                { tag: "reset: button", reset: true, item: "actionButton", role: Accessible.Button,
                  name: "SEND CODE", press: true },
                { tag: "reset: resend", reset: true, item: "resendLink", role: Accessible.Link,
                  name: "Didn't get it? Send again", press: true },
                { tag: "reset: reveal", reset: true, item: "revealHint", role: Accessible.Button,
                  name: "Show password", press: true }
            ]
        }

        function test_rolesAndNames(data) {
            if (data.reset)
                openReset()
            else
                openLogin()
            const seen = accessibility.describe(child(data.item))
            compare(seen.role, data.role)
            compare(seen.name, data.name)
            compare(seen.actions.indexOf("Press") >= 0, data.press === true, seen.actions.join(","))
        }

        function test_pressingSignsIn() {
            openLogin()
            const button = child("loginButton")
            // Nothing typed yet: the press does what a click does, which is nothing.
            verify(accessibility.press(button))
            compare(fake.calls.length, 0)

            child("usernameField").text = "ann"
            child("passwordField").text = "pw"
            verify(accessibility.press(child("rememberBox")))
            compare(child("rememberBox").checked, true)
            compare(accessibility.describe(child("rememberBox")).checked, true)
            verify(accessibility.press(button))
            compare(fake.callNames(), ["login"])
            compare(fake.lastCall().args, ["ann", "pw", true])
            compare(page.busy, true)

            // While the request is out the button and the toggle refuse, as they do clicks.
            verify(accessibility.press(button))
            verify(accessibility.press(child("revealHint")))
            compare(fake.calls.length, 1)
            compare(child("revealHint").shown, false)
        }

        function test_pressingLinksAndToggle() {
            openLogin()
            const forgot = []
            page.forgotPassword.connect(() => forgot.push(1))
            verify(accessibility.press(child("forgotLink")))
            compare(forgot.length, 1)
            verify(accessibility.press(child("revealHint")))
            compare(child("revealHint").shown, true)
            compare(accessibility.describe(child("revealHint")).name, "Hide password")

            openReset()
            const back = []
            page.back.connect(() => back.push(1))
            child("usernameField").text = "ann"
            verify(accessibility.press(child("actionButton")))
            compare(fake.lastCall(), { name: "requestPasswordReset", args: ["ann"] })
            verify(accessibility.press(child("backArrow")))
            compare(back.length, 1)
        }
    }
}
