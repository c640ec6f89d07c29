import QtQuick
import QtTest
import Qt.labs.settings
import Kavlo
import "../common"

// The settings page over the stand-in session: palette swatches, the device
// boxes over lists the test hands in, the blocked list, the version line and
// the two-factor section.
Item {
    id: root
    width: 420
    height: 1400

    Component { id: fakeComponent; FakeSession {} }
    Component { id: pageComponent; SettingsPage { width: root.width; height: root.height } }
    // Device lists as Qt Multimedia gives them: entries with a description.
    Component {
        id: devicesComponent
        QtObject {
            property var audioInputs: []
            property var videoInputs: []
        }
    }
    Component {
        id: storedComponent
        Settings { property string preferredDescription: "" }
    }

    TestCase {
        id: tc
        name: "SettingsPage"
        when: windowShown

        property var fake: null
        property var page: null
        property var devices: null

        function devicesNamed(names) { return names.map(n => ({ description: n })) }

        function stored(category) {
            const s = createTemporaryObject(storedComponent, root, { category: category })
            return s.value("preferredDescription", "")
        }

        function initTestCase() {
            Qt.application.organization = "KavloTest"
            Qt.application.name = "tst_settingspage"
            Qt.application.version = "2.1.3"
        }

        function init() {
            Theme.currentId = "kavlo"
            for (const category of ["audio", "camera"])
                createTemporaryObject(storedComponent, root, { category: category }).setValue("preferredDescription", "")
            fake = createTemporaryObject(fakeComponent, root)
            devices = createTemporaryObject(devicesComponent, root)
            page = createTemporaryObject(pageComponent, root, { session: fake, deviceSource: devices })
            laidOut(page)
        }

        // The page's column has been laid out (taps land where items are).
        function laidOut(p) {
            tryVerify(() => findChild(p, "versionLine").y > 0 && findChild(p, "swatch_snow").width > 0, 10000)
        }

        function item(name) { return findChild(page, name) }

        function test_swatches() {
            const kavlo = item("swatch_kavlo")
            verify(findChild(kavlo, "mark").visible)
            compare(kavlo.border.width, 2.5)
            compare(kavlo.width, 52)
            // The marked one sends nothing; another one calls setTheme.
            mouseClick(kavlo)
            compare(fake.callNames(), [], "theme " + Theme.currentId + " " + JSON.stringify(fake.calls))
            mouseClick(item("swatch_paper"))
            compare(fake.callsNamed("setTheme")[0].args[0], "paper")
            // The mark follows Theme.currentId (what the main window sets).
            Theme.currentId = "paper"
            verify(findChild(item("swatch_paper"), "mark").visible)
            verify(!findChild(kavlo, "mark").visible)
            compare(item("swatch_paper").border.width, 2.5)
            compare(kavlo.border.width, 1)
        }

        function test_mark_colour_data() {
            return Theme.order.map(id => ({ tag: id, id: id, dark: Theme.palettes[id].isDark }))
        }
        function test_mark_colour(data) {
            Theme.currentId = data.id
            const mark = findChild(item("swatch_" + data.id), "mark")
            verify(mark.visible)
            compare(mark.color, data.dark ? "#ffffff" : "#000000")
            compare(data.dark, data.id !== "paper" && data.id !== "snow")
        }

        function test_narrow_window_keeps_five_columns() {
            page.width = 320 // a 280 px column: five 52 px swatches would need 308
            const swatch = item("swatch_snow")
            tryVerify(() => swatch.width < 52 && swatch.width > 40, 10000)
            const column = item("paletteGrid").parent
            const rightEdge = () => item("swatch_amber").mapToItem(column, 0, 0).x + swatch.width
            tryVerify(() => rightEdge() <= column.width + 0.5, 10000)
            const fifth = item("swatch_amber").mapToItem(column, 0, 0)
            compare(item("swatch_snow").mapToItem(column, 0, 0).x, fifth.x) // two rows of five
        }

        function test_device_boxes_data() {
            return [
                { tag: "no devices", list: [], stored: "", shown: "System default", index: -1 },
                { tag: "nothing stored", list: ["Mic A", "Mic B"], stored: "", shown: "System default", index: -1 },
                { tag: "stored present", list: ["Mic A", "Mic B"], stored: "Mic B", shown: "Mic B", index: 1 },
                { tag: "stored absent", list: ["Mic A"], stored: "Mic B", shown: "System default", index: -1 },
                { tag: "duplicates", list: ["USB", "USB", "Mic A"], stored: "USB", shown: "USB", index: 0 }
            ]
        }
        function test_device_boxes(data) {
            createTemporaryObject(storedComponent, root, { category: "audio" }).setValue("preferredDescription", data.stored)
            devices.audioInputs = devicesNamed(data.list)
            const other = createTemporaryObject(pageComponent, root, { session: fake, deviceSource: devices })
            const box = findChild(other, "micBox")
            compare(box.count, data.list.length)
            compare(box.currentIndex, data.index)
            compare(box.displayText, data.shown)
            for (let i = 0; i < data.list.length; ++i)
                compare(box.textAt(i), data.list[i])
            compare(stored("audio"), data.stored) // nothing written back
        }

        function test_pick_and_replug() {
            devices.audioInputs = devicesNamed(["Mic A", "Mic B", "Mic B"])
            devices.videoInputs = []
            const page2 = createTemporaryObject(pageComponent, root, { session: fake, deviceSource: devices })
            const mic = findChild(page2, "micBox")
            const camera = findChild(page2, "cameraBox")
            compare(camera.count, 0)
            compare(camera.displayText, "System default")
            // The user's pick stores the description; either twin stores the same.
            mic.activated(2)
            tryVerify(() => stored("audio") === "Mic B", 10000) // written by the page's Settings
            compare(mic.currentIndex, 1)
            compare(mic.displayText, "Mic B")
            // Unplugged: "System default", the stored text stays; back after a re-read.
            devices.audioInputs = devicesNamed(["Mic A"])
            tryCompare(mic, "displayText", "System default", 10000)
            compare(stored("audio"), "Mic B")
            devices.audioInputs = devicesNamed(["Mic B", "Mic A"])
            tryCompare(mic, "currentIndex", 0, 10000)
            compare(mic.displayText, "Mic B")
            // Opening the box reads the lists at once.
            devices.audioInputs = devicesNamed(["Mic C"])
            mic.popup.open()
            compare(mic.count, 1)
            mic.popup.close()
        }

        function test_blocked_list_heights_data() {
            return [
                { tag: "none", n: 0, height: 0 },
                { tag: "one", n: 1, height: 52 },
                { tag: "five", n: 5, height: 292 },
                { tag: "six", n: 6, height: 320 }
            ]
        }
        function test_blocked_list_heights(data) {
            const users = []
            for (let i = 0; i < data.n; ++i)
                users.push({ id: i + 1, username: "user" + i, displayName: "User " + i, avatarUrl: "" })
            fake.applySync({ blockedUsers: users })
            const list = item("blockedList")
            compare(item("nobodyBlocked").visible, data.n === 0)
            compare(list.visible, data.n > 0)
            if (data.n > 0)
                tryCompare(list, "height", data.height, 10000)
            compare(list.interactive && list.contentHeight > list.height, data.n > 5)
        }

        function test_blocked_row_and_unblock() {
            fake.applySync({ blockedUsers: [
                { id: 1099511627781, username: "<i>eve</i>", displayName: "", avatarUrl: "" }
            ] })
            const list = item("blockedList")
            tryVerify(() => list.itemAtIndex(0) !== null, 10000)
            const row = list.itemAtIndex(0)
            tryVerify(() => row.width > 0 && findChild(row, "unblockTile").x > 0, 10000)
            compare(findChild(row, "avatarInitial").text, "?")
            mouseClick(findChild(row, "unblockTile"))
            const call = fake.callsNamed("unblockUser")[0]
            compare(call.args[0], 1099511627781)
            // The row goes only with the next sync.
            compare(list.count, 1)
            fake.applySync({ blockedUsers: [] })
            verify(item("nobodyBlocked").visible)
        }

        function test_version_line() {
            compare(item("versionLine").text, "Kavlo v2.1.3")
        }

        // --- two-factor ---------------------------------------------------

        function twoFactorState() {
            return (page.twoFactorEnableFlow ? "enabling" : page.twoFactorDisableFlow ? "disabling" : "closed")
        }

        function setState(state) {
            page.twoFactorEnableFlow = state === "enabling"
            page.twoFactorDisableFlow = state === "disabling"
        }

        function test_two_factor_transitions_data() {
            const rows = []
            const table = {
                "tap off": ["enabling", "closed", "enabling"],
                "tap on": ["disabling", "disabling", "closed"],
                "confirmed ok": ["closed", "closed", "disabling"],
                "disabled ok": ["closed", "enabling", "closed"],
                "requested ok": ["closed", "enabling", "disabling"],
                "confirmed failed": ["closed", "enabling", "disabling"]
            }
            const from = ["closed", "enabling", "disabling"]
            for (const event in table)
                for (let i = 0; i < 3; ++i)
                    rows.push({ tag: event + " from " + from[i], event: event, from: from[i], to: table[event][i] })
            return rows
        }
        function test_two_factor_transitions(data) {
            fake.myTwoFactorEnabled = data.event === "tap on"
            setState(data.from)
            page.twoFactorStatusText = "old"
            const requests = fake.callsNamed("requestEnableTwoFactor").length
            switch (data.event) {
            case "tap off":
            case "tap on":
                mouseClick(item("twoFactorToggle"))
                compare(page.twoFactorStatusText, "")
                break
            case "confirmed ok": fake.twoFactorEnableConfirmed(true, ""); break
            case "disabled ok": fake.twoFactorDisabled(true, ""); break
            case "requested ok": fake.twoFactorEnableRequested(true, ""); break
            case "confirmed failed": fake.twoFactorEnableConfirmed(false, "Invalid or expired code."); break
            }
            compare(twoFactorState(), data.to)
            compare(item("codeRow").visible, data.to === "enabling")
            compare(item("passwordRow").visible, data.to === "disabling")
            // Every opening of the code row asks for a new code; nothing else does.
            const asked = data.event === "tap off" && data.to === "enabling"
            compare(fake.callsNamed("requestEnableTwoFactor").length, requests + (asked ? 1 : 0))
        }

        function test_two_factor_labels_and_replies() {
            compare(item("twoFactorSubtitle").text, "Off -- adds an emailed code at sign-in.")
            mouseClick(item("twoFactorToggle"))
            fake.twoFactorEnableRequested(false, "Can't reach the Kavlo server.")
            compare(item("twoFactorStatus").text, "Can't reach the Kavlo server.")
            compare(item("twoFactorStatus").color, "#ff6b6b")
            const field = item("twoFactorCodeField")
            field.text = "123456"
            fake.twoFactorEnableConfirmed(false, "Invalid or expired code.")
            compare(field.text, "123456")
            fake.twoFactorEnableConfirmed(true, "")
            compare(item("twoFactorStatus").text, "Two-factor authentication is on.")
            compare(item("twoFactorStatus").color, "#5ce68c")
            compare(field.text, "")
            // The row changes with the sync, not with the reply.
            compare(item("twoFactorSubtitle").text, "Off -- adds an emailed code at sign-in.")
            fake.myTwoFactorEnabled = true
            fake.profileChanged()
            compare(item("twoFactorSubtitle").text, "On -- a code is emailed to you at every sign-in.")
            compare(item("twoFactorToggle").text, "Disable")
            compare(item("twoFactorToggle").textColor, "#ff6b6b")
            // An empty failure text shows no line.
            fake.twoFactorDisabled(false, "")
            verify(!item("twoFactorStatus").visible)
        }

        function test_code_field_data() {
            return [
                { tag: "Enter at 5", keys: "12345", text: "12345", sent: null },
                { tag: "Enter at 6", keys: "123456", text: "123456", sent: "123456" },
                { tag: "seventh not taken", keys: "1234567", text: "123456", sent: "123456" },
                { tag: "letters", keys: "ab12cd", text: "ab12cd", sent: "ab12cd" },
                { tag: "typed spaces", keys: "12 34 56", text: "123456", sent: "123456" },
                { tag: "pasted spaces", paste: " 654 321 ", text: "654321", sent: "654321" },
                { tag: "pasted too long", paste: "98765432", text: "987654", sent: "987654" }
            ]
        }
        function test_code_field(data) {
            mouseClick(item("twoFactorToggle"))
            const field = item("twoFactorCodeField")
            tryVerify(() => field.width > 0, 10000)
            mouseClick(field)
            if (data.paste)
                field.insert(field.cursorPosition, data.paste)
            else
                for (const c of data.keys)
                    keyClick(c === " " ? Qt.Key_Space : c)
            compare(field.text, data.text)
            const tile = item("confirmCodeTile")
            compare(tile.enabled, data.text.length === 6)
            compare(tile.color, data.text.length === 6 ? Theme.accent : Theme.surfaceAlt)
            keyClick(Qt.Key_Return)
            const calls = fake.callsNamed("confirmEnableTwoFactor")
            compare(calls.length, data.sent === null ? 0 : 1)
            if (data.sent !== null)
                compare(calls[0].args[0], data.sent)
        }

        function test_password_row() {
            fake.myTwoFactorEnabled = true
            mouseClick(item("twoFactorToggle"))
            compare(fake.callsNamed("requestEnableTwoFactor").length, 0)
            const field = item("twoFactorPasswordField")
            const tile = item("disableTile")
            tryVerify(() => field.width > 0, 10000)
            compare(field.echoMode, TextInput.Password)
            mouseClick(field)
            keyClick(Qt.Key_Return)
            compare(fake.callsNamed("disableTwoFactor").length, 0)
            compare(tile.color, Theme.surfaceAlt)
            keyClick("p")
            keyClick("w")
            compare(tile.color, "#ff6b6b")
            keyClick(Qt.Key_Enter)
            compare(fake.callsNamed("disableTwoFactor")[0].args[0], "pw")
            fake.twoFactorDisabled(false, "Incorrect password.")
            compare(field.text, "pw")
            // Closing and reopening the row keeps the text.
            mouseClick(item("twoFactorToggle"))
            mouseClick(item("twoFactorToggle"))
            compare(field.text, "pw")
            fake.twoFactorDisabled(true, "")
            compare(field.text, "")
            compare(item("twoFactorStatus").text, "Two-factor authentication is off.")
        }
    }
}
