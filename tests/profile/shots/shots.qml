import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the profile, settings and other user's
// profile pages in two palettes and two widths into the working directory.
// Run by scripts/screenshots profile in an X server.
Item {
    id: root
    width: 1180
    height: 760
    // As the main window sets them for every control.
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.background: Theme.bg
    Material.foreground: Theme.textPrimary
    Material.accent: Theme.accent

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    FakeSession { id: fake }

    Component { id: profileComponent; ProfilePage { session: fake; width: root.width; height: root.height } }
    Component { id: settingsComponent; SettingsPage { session: fake; width: root.width; height: root.height } }
    Component { id: viewComponent; ViewProfilePage { session: fake; username: "bob"; width: root.width; height: root.height } }

    TestCase {
        name: "ProfileShots"
        when: windowShown

        readonly property string picture: "qrc:/qt/qml/Kavlo/assets/logo-512.png"
        property var shown: null

        function initTestCase() {
            Qt.application.organization = "KavloShots"
            Qt.application.name = "shots"
            Qt.application.version = "2.1.3"
        }

        function show(component, properties) {
            if (shown)
                shown.destroy()
            shown = createTemporaryObject(component, root, properties || {})
            wait(300)
            return shown
        }

        function save(name) {
            wait(300)
            grabImage(root).save(name + "-" + Theme.currentId + (root.width < 400 ? "-360" : "") + ".png")
        }

        function localIso(ms) {
            const d = new Date(Date.now() + ms)
            const two = n => (n < 10 ? "0" : "") + n
            return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + "T"
                    + two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds())
        }

        function shootAll() {
            fake.myUsername = "alice"
            fake.myDisplayName = "Alice Liddell"
            fake.myBio = "Tea, hills and\nlong walks."
            fake.myAvatarUrl = ""
            fake.displayNameChangeAvailableAt = ""
            fake.profileChanged()
            show(profileComponent)
            save("profile")

            fake.myAvatarUrl = picture
            fake.profileChanged()
            let page = show(profileComponent)
            tryVerify(() => findChild(page, "avatarImage").status === Image.Ready, 10000)
            save("profile-picture")

            fake.displayNameChangeAvailableAt = localIso(5 * 3600000 + 60000)
            fake.profileChanged()
            page = show(profileComponent)
            fake.chatError("Couldn't update your photo.")
            page.showToast("Bio updated.")
            save("profile-cooldown")

            mouseClick(findChild(page, "signOutTile"))
            tryCompare(findChild(page, "logoutConfirm"), "opened", true, 10000)
            save("profile-signout")
            findChild(page, "logoutConfirm").close()

            const blocked = []
            const names = [["Eve Moneypenny", "eve"], ["Mallory", "mallory"], ["", "trudy"],
                           ["Oscar Grouch", "oscar"], ["Peggy", "peggy"], ["Victor V.", "victor"]]
            for (let i = 0; i < names.length; ++i)
                blocked.push({ id: 100 + i, displayName: names[i][0], username: names[i][1],
                               avatarUrl: i === 1 ? picture : "" })
            fake.applySync({ blockedUsers: blocked })
            page = show(settingsComponent)
            page.twoFactorEnableFlow = true
            findChild(page, "twoFactorCodeField").text = "4821"
            save("settings")

            // Two-factor on, the password row open with a refusal, nobody blocked.
            fake.myTwoFactorEnabled = true
            fake.applySync({ blockedUsers: [] })
            page = show(settingsComponent)
            page.twoFactorDisableFlow = true
            findChild(page, "twoFactorPasswordField").text = "secret"
            page.twoFactorStatusText = "Wrong password."
            save("settings-disable")
            fake.myTwoFactorEnabled = false

            page = show(viewComponent)
            fake.userProfileLoaded({ id: 8, username: "bob", displayName: "Bob Builder",
                                     bio: "Can we fix it? Yes we can.", avatarUrl: "",
                                     isSelf: false, isFriend: true })
            save("viewprofile")
        }

        function test_shots() {
            for (const width of [1180, 360]) {
                root.width = width
                for (const id of ["kavlo", "paper"]) {
                    Theme.currentId = id
                    shootAll()
                }
            }
        }
    }
}
