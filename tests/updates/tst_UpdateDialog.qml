import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The update dialog of the main window: its states and keys, driven by a
// stand-in checker and self-updater; then its wiring to the window's own.
Item {
    id: root

    readonly property string link: "https://downloads.example.org/Kavlo-2.2.0-x86_64.AppImage"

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
            property var installs: []
            signal updateFailed(string message)
            function installUpdate(url) {
                installs = installs.concat([url])
                progress = -1
                isUpdating = true
            }
        }
    }

    // The window gets a stand-in session: a real one would share the test
    // run's keyring and settings with the session tests.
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

    function openWindow(testCase, properties) {
        const session = testCase.createTemporaryObject(sessionComponent, testCase)
        const props = properties || {}
        props.sessionClient = session
        return testCase.createTemporaryObject(mainComponent, null, props)
    }

    TestCase {
        id: testCase
        name: "UpdateDialog"
        when: windowShown

        property var checker: null
        property var updater: null
        property var win: null
        property var dialog: null

        function init() {
            linkRecorder.clear()
            checker = createTemporaryObject(checkerComponent, testCase)
            updater = createTemporaryObject(updaterComponent, testCase)
            win = root.openWindow(testCase, { width: 400 })
            verify(win)
            dialog = findChild(win, "updateDialog")
            verify(dialog)
            dialog.checker = checker
            dialog.updater = updater
        }

        function cleanup() {
            if (win)
                win.destroy()
            win = null
            dialog = null
        }

        // A press on the window outside the dialog.
        function pressOutside() {
            mouseClick(win.contentItem, 5, 5)
        }

        function part(name) {
            const item = findChild(dialog.contentItem, name)
            verify(item, "no " + name)
            return item
        }

        function title() { return part("updateTitle").text }
        function message() { return part("updateMessage") }

        function announce(version, url) {
            checker.updateAvailable(version, url || root.link)
        }

        function waitOpen() {
            tryCompare(dialog, "opened", true)
        }

        function waitClosed() {
            tryCompare(dialog, "visible", false)
        }

        function verifyOffering(version) {
            compare(title(), "Update available")
            compare(message().text, "Kavlo " + version + " is out. Download it now?")
            compare(message().color, Theme.textSecondary)
            verify(part("updateButtons").visible)
            verify(!part("progressTrack").visible)
        }

        // What a screen reader gets: the dialog with its title, its texts and
        // two named buttons that can be pressed.
        function test_accessible() {
            announce("2.2.0")
            waitOpen()
            const box = accessibility.describe(dialog.contentItem.parent)
            compare(box.role, Accessible.Dialog)
            compare(box.name, "Update available")
            for (const name of ["updateTitle", "updateMessage"]) {
                const text = accessibility.describe(part(name))
                compare(text.role, Accessible.StaticText)
                compare(text.name, part(name).text)
            }
            const install = accessibility.describe(part("installButton"))
            compare(install.role, Accessible.Button)
            compare(install.name, "Update & Restart")
            const later = accessibility.describe(part("laterButton"))
            compare(later.role, Accessible.Button)
            compare(later.name, "Later")
            verify(accessibility.press(part("laterButton")))
            waitClosed()

            announce("2.3.0")
            waitOpen()
            verify(accessibility.press(part("installButton")))
            compare(updater.installs, [root.link])
            tryCompare(dialog, "updating", true)
            compare(accessibility.describe(dialog.contentItem.parent).name, "Downloading update…")
            const progress = accessibility.describe(part("progressTrack"))
            compare(progress.role, Accessible.ProgressBar)
            compare(progress.name, "Download progress")
        }

        function test_offerShowsEachVersionOncePerRun() {
            verify(!dialog.visible)
            announce("2.2.0")
            waitOpen()
            verifyOffering("2.2.0")
            compare(dialog.version, "2.2.0")
            compare(dialog.downloadUrl, root.link)
            compare(dialog.lastNotifiedVersion, "2.2.0")

            mouseClick(part("laterButton"))
            waitClosed()
            announce("2.2.0") // a re-check with the same release
            wait(50)
            verify(!dialog.visible)

            announce("2.3.0", "https://downloads.example.org/Kavlo-2.3.0.AppImage")
            waitOpen()
            verifyOffering("2.3.0")
            compare(dialog.downloadUrl, "https://downloads.example.org/Kavlo-2.3.0.AppImage")
        }

        function test_versionShownAsPlainText() {
            announce("<b>2.2.0</b>")
            waitOpen()
            compare(message().textFormat, Text.PlainText)
            compare(message().text, "Kavlo <b>2.2.0</b> is out. Download it now?")
        }

        function test_size_data() {
            return [
                { tag: "minimum window", windowWidth: 320, width: 272 },
                { tag: "just wide enough", windowWidth: 388, width: 340 },
                { tag: "wide window", windowWidth: 1180, width: 340 },
            ]
        }
        function test_size(data) {
            win.width = data.windowWidth
            announce("2.2.0")
            waitOpen()
            compare(dialog.width, data.width)
            compare(dialog.padding, 22)
            compare(dialog.x, (data.windowWidth - data.width) / 2)
            const later = part("laterButton")
            compare(later.height, 42)
            compare(later.width, (data.width - 44 - 10) / 2)
            verify(dialog.modal)
        }

        function test_keysAndOutsidePresses() {
            announce("2.2.0")
            waitOpen()
            pressOutside()
            wait(50)
            verify(dialog.visible)
            keyClick(Qt.Key_Escape)
            waitClosed()

            announce("2.3.0")
            waitOpen()
            mouseClick(part("installButton"))
            tryCompare(dialog, "updating", true)
            keyClick(Qt.Key_Escape)
            pressOutside()
            wait(50)
            verify(dialog.visible)
        }

        function test_withoutSelfUpdateOpensTheLink() {
            updater.canSelfUpdate = false
            announce("2.2.0")
            waitOpen()
            compare(part("installButton").contentItem.text, "Update")
            mouseClick(part("installButton"))
            waitClosed()
            compare(linkRecorder.urls, [root.link])
            compare(updater.installs, [])
        }

        function test_selfUpdateShowsProgress() {
            announce("2.2.0")
            waitOpen()
            compare(part("installButton").contentItem.text, "Update & Restart")
            mouseClick(part("installButton"))
            compare(updater.installs, [root.link])
            compare(linkRecorder.urls, [])

            tryCompare(dialog, "updating", true)
            compare(title(), "Downloading update…")
            compare(message().text, "Kavlo will restart automatically once this finishes.")
            verify(!part("updateButtons").visible)
            const track = part("progressTrack")
            const bar = part("progressBar")
            const sweep = part("indeterminateBar")
            verify(track.visible)
            verify(track.clip)

            // No total known: the sweeping bar.
            verify(sweep.visible)
            verify(!bar.visible)
            compare(sweep.width, track.width * 0.35)
            const sweepX = sweep.x
            tryVerify(function () { return sweep.x !== sweepX }, 1000)

            updater.progress = 0
            verify(!sweep.visible)
            verify(bar.visible)
            tryCompare(bar, "width", 0)
            updater.progress = 0.5
            tryCompare(bar, "width", track.width / 2)
            updater.progress = 1.5
            tryCompare(bar, "width", track.width)
        }

        function test_failureShownInPlaceOfTheOffer() {
            announce("2.2.0")
            waitOpen()
            mouseClick(part("installButton"))
            tryCompare(dialog, "updating", true)

            // A newer release announced during the install changes the offer
            // but not the running install.
            announce("2.4.0", "https://downloads.example.org/Kavlo-2.4.0.AppImage")
            compare(dialog.version, "2.4.0")
            compare(title(), "Downloading update…")

            updater.isUpdating = false
            updater.updateFailed("Download failed: Connection refused")
            compare(dialog.errorText, "Download failed: Connection refused")
            compare(title(), "Update available")
            compare(message().text, "Download failed: Connection refused")
            compare(message().color, "#ff6b6b")
            verify(part("updateButtons").visible)
            verify(!part("progressTrack").visible)

            // Another release while the failure is shown: the failure stays.
            announce("2.5.0", "https://downloads.example.org/Kavlo-2.5.0.AppImage")
            compare(dialog.version, "2.5.0")
            compare(message().text, "Download failed: Connection refused")

            // Trying again clears it and installs the release now on offer.
            mouseClick(part("installButton"))
            compare(dialog.errorText, "")
            compare(updater.installs, [root.link, "https://downloads.example.org/Kavlo-2.5.0.AppImage"])
        }

        function test_reopeningClearsTheFailure() {
            announce("2.2.0")
            waitOpen()
            updater.updateFailed("Couldn't write the update to disk.")
            compare(message().text, "Couldn't write the update to disk.")
            keyClick(Qt.Key_Escape)
            waitClosed()
            dialog.open()
            waitOpen()
            compare(dialog.errorText, "")
            verifyOffering("2.2.0")
        }
    }

    // The window's own checker, self-updater, dialog and re-check timer.
    TestCase {
        id: windowCase
        name: "MainWindowUpdates"
        when: windowShown

        function test_windowWiring() {
            const win = root.openWindow(windowCase)
            verify(win)
            const dialog = findChild(win, "updateDialog")
            const checker = findChild(win, "updateChecker")
            const updater = findChild(win, "autoUpdater")
            const timer = findChild(win, "updateRecheckTimer")
            verify(dialog && checker && updater && timer)
            compare(dialog.checker, checker)
            compare(dialog.updater, updater)
            compare(timer.interval, 6 * 60 * 60 * 1000)
            verify(timer.running)
            verify(timer.repeat)
            compare(dialog.width, 340)

            checker.updateAvailable("9.9.9", root.link)
            tryCompare(dialog, "opened", true)
            compare(dialog.version, "9.9.9")
            updater.updateFailed("Couldn't prepare the updater script.")
            compare(dialog.errorText, "Couldn't prepare the updater script.")
            win.close()
        }
    }
}
