import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the update dialog in the main window (the
// offer, and a download under way with and without a known progress) in two
// palettes into the working directory. Run in an X server.
Item {
    id: root

    Component {
        id: checkerComponent
        QtObject {
            signal updateAvailable(string version, string downloadUrl)
        }
    }

    Component {
        id: updaterComponent
        QtObject {
            property bool canSelfUpdate: true
            property bool isUpdating: false
            property real progress: -1
            signal updateFailed(string message)
            function installUpdate(url) {
                isUpdating = true
            }
        }
    }

    Component {
        id: sessionComponent
        FakeSession {
            function checkPasswordPolicy(password) {
                return ({})
            }
        }
    }

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        name: "UpdateShots"
        when: windowShown

        function save(win, name) {
            wait(350)
            grabImage(win.contentItem).save(name + "-" + Theme.currentId + ".png")
        }

        function test_shots() {
            for (const theme of ["kavlo", "paper"]) {
                const session = createTemporaryObject(sessionComponent, root)
                const checker = createTemporaryObject(checkerComponent, root)
                const updater = createTemporaryObject(updaterComponent, root)
                const win = createTemporaryObject(mainComponent, null,
                                                  { sessionClient: session, width: 500, height: 700 })
                Theme.currentId = theme
                const dialog = findChild(win, "updateDialog")
                dialog.checker = checker
                dialog.updater = updater
                checker.updateAvailable("2.2.0", "https://downloads.example.org/Kavlo-2.2.0-x86_64.AppImage")
                tryCompare(dialog, "opened", true, 10000)
                save(win, "update-offer")
                dialog.install()
                tryCompare(dialog, "updating", true)
                save(win, "update-waiting")
                updater.progress = 0.4
                save(win, "update-progress")
                updater.isUpdating = false
                updater.updateFailed("The download was interrupted.")
                dialog.open()
                save(win, "update-error")
                win.destroy()
            }
            Theme.currentId = "kavlo"
        }
    }
}
