import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the sign-in and reset steps in two palettes
// into the working directory. Run by scripts/screenshots signin in an X server.
Item {
    id: root
    width: 480
    height: 720

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    FakeSession { id: fake }

    Component {
        id: loginComponent
        StackView {
            anchors.fill: parent
            initialItem: LoginPage { session: fake }
        }
    }

    Component {
        id: resetComponent
        ForgotPasswordPage { anchors.fill: parent; session: fake }
    }

    TestCase {
        name: "SigninShots"
        when: windowShown

        function save(name) {
            wait(250)
            const image = grabImage(root)
            image.save(name + "-" + Theme.currentId + ".png")
        }

        property var shown: null

        function loginPage() {
            if (shown)
                shown.destroy()
            wait(0)
            const stack = createTemporaryObject(loginComponent, root)
            const page = stack.currentItem
            findChild(page, "entrance").complete()
            shown = stack
            return page
        }

        function shootLogin() {
            let page = loginPage()
            findChild(page, "usernameField").text = "ann"
            findChild(page, "passwordField").text = "correct horse"
            findChild(page, "rememberBox").checked = true
            save("signin-form")

            page = loginPage()
            findChild(page, "usernameField").text = "ann"
            findChild(page, "passwordField").text = "wrong"
            fake.loginFailed("Invalid username or password.")
            save("signin-error")

            page = loginPage()
            fake.passwordSetupRequired("newcomer")
            findChild(page, "newPasswordField").text = "Kavlo2"
            findChild(page, "confirmPasswordField").text = ""
            save("signin-create-password")

            page = loginPage()
            fake.twoFactorRequired("ann")
            findChild(page, "twoFactorCodeField").text = "4821"
            save("signin-two-factor")
        }

        function shootReset() {
            shown.destroy()
            wait(0)
            let page = createTemporaryObject(resetComponent, root)
            shown = page
            findChild(page, "usernameField").text = "ann"
            save("reset-step0")

            page.username = "ann"
            page.step = 1
            findChild(page, "codeField").text = "123456"
            findChild(page, "statusLabel").color = "#FF6B6B"
            findChild(page, "statusLabel").text = "Invalid or expired code."
            save("reset-step1")

            findChild(page, "statusLabel").text = ""
            page.step = 2
            findChild(page, "newPasswordField").text = "Abcdef1!"
            findChild(page, "confirmPasswordField").text = "Abcdef1!"
            save("reset-step2")

            page.step = 3
            save("reset-step3")
        }

        function test_shots() {
            for (const id of ["kavlo", "paper"]) {
                Theme.currentId = id
                shootLogin()
                shootReset()
            }
            Theme.currentId = "kavlo"
        }
    }
}
