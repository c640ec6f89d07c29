import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the registration page in two palettes, at
// the window's default size and 360 px wide, into the working directory.
// Run by scripts/screenshots signup in an X server.
Item {
    id: root
    width: 1180
    height: 760

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    FakeSession { id: fake }

    Component {
        id: pageComponent
        SignupPage { anchors.fill: parent; session: fake }
    }

    TestCase {
        name: "SignupShots"
        when: windowShown

        readonly property string captcha: Qt.resolvedUrl("captcha.png")
        property var shown: null

        function save(name) {
            wait(300)
            grabImage(root).save(name + "-" + Theme.currentId + "-" + root.width + ".png")
        }

        function open() {
            if (shown)
                shown.destroy()
            wait(0)
            shown = createTemporaryObject(pageComponent, root)
            return shown
        }

        function set(page, name, text) {
            findChild(page, name).text = text
        }

        function shootAll() {
            // Details with a CAPTCHA and a half-ticked checklist.
            let page = open()
            fake.captchaReady("c1", captcha)
            set(page, "usernameField", "ann_lee")
            set(page, "emailField", "ann@example.org")
            set(page, "passwordField", "kavlo2")
            set(page, "confirmPasswordField", "kavlo2")
            set(page, "captchaAnswerField", "PKS9Q")
            page.rememberChecked = true
            save("signup-details")

            // A refused sign-up: red line, the new picture on its way.
            fake.signupFailed("That username is already taken.")
            save("signup-refused")

            // The code step, then the welcome.
            page = open()
            fake.signupSucceeded("ann_lee")
            set(page, "codeField", "4821")
            save("signup-code")
            set(page, "codeField", "482193")
            fake.signupVerified("Ann Lee", "token")
            save("signup-welcome")
        }

        function test_shots() {
            for (const size of [[1180, 760], [360, 760]]) {
                root.width = size[0]
                root.height = size[1]
                for (const theme of ["kavlo", "paper"]) {
                    Theme.currentId = theme
                    shootAll()
                }
            }
            Theme.currentId = "kavlo"
        }
    }
}
