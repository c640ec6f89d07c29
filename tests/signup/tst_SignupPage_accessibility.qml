import QtQuick
import QtTest
import Kavlo
import "../common"

// What a screen reader gets of the registration page: every control drawn
// from items has a role and a name, and a press through the accessibility
// interface acts as a tap does (`accessibility` is the probe of tests/common).
Item {
    id: root
    width: 420
    height: 900


    Component {
        id: pageComponent
        SignupPage { anchors.fill: parent }
    }

    ScreenTestCase {
        name: "SignupAccessibility"
        when: windowShown
        subject: page

        property var fake
        property var page

        function open(properties) {
            fake = makeSession()
            page = createTemporaryObject(pageComponent, root, Object.assign({ session: fake }, properties))
            fake.captchaReady("c1", "qrc:/qt/qml/Kavlo/assets/logo-512.png")
        }

        function test_rolesAndNames_data() {
            return [
                { tag: "back", item: "backChevron", role: Accessible.Button, name: "Back", press: true },
                { tag: "user name", item: "usernameField", role: Accessible.EditableText, name: "Username" },
                { tag: "e-mail", item: "emailField", role: Accessible.EditableText, name: "Email" },
                { tag: "password", item: "passwordField", role: Accessible.EditableText, name: "Password" },
                { tag: "confirmation", item: "confirmPasswordField", role: Accessible.EditableText,
                  name: "Confirm password" },
                { tag: "reveal", item: "revealHint", role: Accessible.Button, name: "Show password",
                  press: true },
                { tag: "picture", item: "captchaImage", role: Accessible.Graphic, name: "CAPTCHA" },
                { tag: "refresh", item: "refreshTile", role: Accessible.Button, name: "New CAPTCHA",
                  press: true },
                { tag: "answer", item: "captchaAnswerField", role: Accessible.EditableText,
                  name: "Type the letters/numbers above" },
                { tag: "remember", item: "rememberBox", role: Accessible.CheckBox, name: "Remember me",
                  press: true },
                { tag: "button", item: "actionButton", role: Accessible.Button, name: "CREATE ACCOUNT",
                  press: true },
                { tag: "code", code: true, item: "codeField", role: Accessible.EditableText, name: "Code" },
                { tag: "resend", code: true, item: "resendLink", role: Accessible.Link,
                  name: "Didn't get it? Send again", press: true },
                { tag: "verify", code: true, item: "actionButton", role: Accessible.Button,
                  name: "VERIFY CODE", press: true }
            ]
        }

        function test_rolesAndNames(data) {
            open(data.code ? { skipToVerify: true, prefillUsername: "bob" } : {})
            const seen = accessibility.describe(child(data.item))
            compare(seen.role, data.role)
            compare(seen.name, data.name)
            compare(seen.actions.indexOf("Press") >= 0, data.press === true, seen.actions.join(","))
        }

        function test_pressesActAsTaps() {
            open({})
            verify(accessibility.press(child("rememberBox")))
            compare(page.rememberChecked, true)
            compare(accessibility.describe(child("rememberBox")).checked, true)
            verify(accessibility.press(child("refreshTile")))
            compare(fake.callNames(), ["requestCaptcha", "requestCaptcha"])
            // An incomplete form: the press does what a tap does, nothing.
            verify(accessibility.press(child("actionButton")))
            compare(fake.calls.length, 2)
            child("usernameField").text = "ann"
            child("emailField").text = "ann@example.org"
            child("passwordField").text = "Abcdef1!"
            child("confirmPasswordField").text = "Abcdef1!"
            child("captchaAnswerField").text = "x"
            verify(accessibility.press(child("actionButton")))
            compare(fake.lastCall().name, "signUp")
            // While busy: no second request, no refresh, no back; the toggle still works.
            verify(accessibility.press(child("actionButton")))
            verify(accessibility.press(child("refreshTile")))
            verify(accessibility.press(child("rememberBox")))
            verify(accessibility.press(child("backChevron")))
            compare(fake.calls.length, 3)
            compare(page.rememberChecked, true)
            verify(accessibility.press(child("revealHint")))
            compare(child("revealHint").shown, true)

            fake.signupSucceeded("ann")
            verify(accessibility.press(child("resendLink")))
            compare(fake.lastCall(), { name: "resendSignupCode", args: ["ann"] })
        }
    }
}
