import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The group creation dialog in a list-column-sized item, against the
// stand-in session with the friends ben, cleo and zed ("group-info").
Item {
    id: root
    width: 420
    height: 760

    Component { id: fakeComponent; FakeSession {} }

    Component {
        id: dialogComponent
        Item {
            property alias dialog: dialog
            anchors.fill: parent
            CreateGroupChatDialog { id: dialog }
        }
    }

    SignalSpy { id: createdSpy; signalName: "created" }

    ScreenTestCase {
        name: "CreateGroupChatDialog"
        when: windowShown
        subject: dialog ? dialog.contentItem : null

        property var fake
        property var dialog

        function init() {
            fake = makeSession()
            fake.applySync("group-info")
            dialog = createTemporaryObject(dialogComponent, root).dialog
            dialog.session = fake
            createdSpy.target = dialog
            createdSpy.clear()
        }

        function openDialog() {
            dialog.open()
            tryCompare(dialog, "opened", true, 10000)
        }

        function closeDialog() {
            dialog.close()
            tryCompare(dialog, "visible", false, 10000)
        }

        function friendRow(username) {
            const list = child("friendList")
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.username === username)
                    return row
            }
            fail("no row for " + username)
        }

        function pick(username) {
            mouseClick(friendRow(username))
        }

        function tapCreate() {
            mouseClick(child("createButton"))
        }

        function test_geometry() {
            openDialog()
            compare(dialog.width, 420 - 48)
            compare(dialog.height, 520)
            compare(dialog.x + dialog.width / 2, 210)
        }

        function test_reopenRightAfterClosing() {
            openDialog()
            dialog.close()
            dialog.open()
            tryCompare(dialog, "opened", true, 10000)
        }

        function test_canCreate_data() {
            return [
                { tag: "blank name, a pick", name: "   ", pick: true, can: false },
                { tag: "name, no pick", name: "Team", pick: false, can: false },
                { tag: "padded name, a pick", name: "  Team  ", pick: true, can: true }
            ]
        }

        function test_canCreate(data) {
            openDialog()
            dialog.nameField.text = data.name
            if (data.pick)
                pick("ben")
            const button = child("createButton")
            compare(button.canCreate, data.can)
            verify(Qt.colorEqual(button.color, data.can ? Theme.accent : Theme.surfaceAlt))
            tapCreate()
            compare(fake.callsNamed("createGroupChat").length, data.can ? 1 : 0)
        }

        function test_picksAreSentInTheOrderOfPicking() {
            openDialog()
            dialog.nameField.text = "  Weekend  trip "
            pick("ben")
            pick("zed")
            pick("cleo")
            compare(dialog.selectedUsernames, ["ben", "zed", "cleo"])
            verify(friendRow("zed").selected)
            verify(findChild(friendRow("zed"), "checkMark").visible)
            compare(findChild(friendRow("ben"), "checkMark").visible, true)
            // Dropping the second and picking it again puts it last.
            pick("zed")
            compare(dialog.selectedUsernames, ["ben", "cleo"])
            compare(findChild(friendRow("zed"), "checkMark").visible, false)
            pick("zed")
            // A picked friend who leaves the friends list stays picked.
            fake.applySync({ friends: fake.friends.filter(f => f.username !== "cleo") })
            compare(child("friendList").count, 2)
            tapCreate()
            compare(fake.callNames(), ["createGroupChat"])
            compare(fake.lastCall().args, ["Weekend  trip", ["ben", "cleo", "zed"]])
            verify(dialog.visible, "nothing closes before the answer")
        }

        function test_enterDoesNotCreate() {
            openDialog()
            pick("ben")
            mouseClick(dialog.nameField)
            keyClick("T")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(fake.calls.length, 0)
            compare(dialog.nameField.text, "T")
        }

        function test_reopeningClearsNameAndPicksButKeepsTheError() {
            openDialog()
            dialog.nameField.text = "Team"
            pick("ben")
            fake.groupChatCreateFailed("Don't have ben's key yet.")
            const label = child("createErrorLabel")
            compare(label.text, "Don't have ben's key yet.")
            verify(label.visible)
            closeDialog()
            // Closing keeps what was typed and picked.
            compare(dialog.nameField.text, "Team")
            compare(dialog.selectedUsernames, ["ben"])
            openDialog()
            compare(dialog.nameField.text, "")
            compare(dialog.selectedUsernames, [])
            compare(friendRow("ben").selected, false)
            compare(label.text, "Don't have ben's key yet.")
            compare(dialog.createErrorTimer.interval, 4000)
            tryCompare(label, "text", "", 10000)
        }

        function test_doubleTapCreatesOnce() {
            openDialog()
            dialog.nameField.text = "Team"
            pick("ben")
            tapCreate()
            tapCreate()
            mouseDoubleClickSequence(child("createButton"))
            compare(fake.callsNamed("createGroupChat").length, 1)
            // While the answer is out the button shows that it is busy and
            // is not pressable.
            const button = child("createButton")
            compare(button.text, "Creating…")
            verify(!button.enabled)
            verify(Qt.colorEqual(button.color, Theme.surfaceAlt))
            // A failure ends it: the next tap tries again.
            fake.groupChatCreateFailed("Couldn't create the group.")
            compare(button.text, "Create")
            verify(button.enabled)
            tapCreate()
            compare(fake.callsNamed("createGroupChat").length, 2)
        }

        function test_successClosesThenEmitsCreated() {
            let visibleAtCreated = null
            dialog.created.connect(() => { visibleAtCreated = dialog.opened })
            fake.respond.createGroupChat = (name, members) => fake.groupChatCreated(12, name)
            openDialog()
            dialog.nameField.text = "Team"
            pick("cleo")
            tapCreate()
            compare(createdSpy.count, 1)
            compare(visibleAtCreated, false)
            tryCompare(dialog, "visible", false, 10000)
        }

        function test_lateAnswersAfterClosing() {
            openDialog()
            dialog.nameField.text = "Team"
            pick("cleo")
            tapCreate()
            tapCreate()
            closeDialog()
            fake.groupChatCreateFailed("Couldn't set up group encryption.")
            compare(child("createErrorLabel").text, "Couldn't set up group encryption.")
            fake.groupChatCreated(13, "Team")
            compare(createdSpy.count, 1)
            compare(dialog.opened, false)
            compare(fake.callsNamed("createGroupChat").length, 1)
        }

        function test_noFriends_data() {
            return [
                { tag: "empty friends list", session: true },
                { tag: "no session", session: false }
            ]
        }

        function test_noFriends(data) {
            if (data.session)
                fake.applySync({ friends: [] })
            else
                dialog.session = null
            openDialog()
            verify(child("noFriendsLabel").visible)
            compare(child("friendList").count, 0)
            dialog.nameField.text = "Team"
            compare(child("createButton").canCreate, false)
            tapCreate()
            compare(fake.calls.length, 0)
        }

        function test_initials() {
            fake.applySync({ friends: [
                { id: 2, username: "ben", displayName: "" },
                { id: 3, username: "cleo", displayName: "🇳🇴 Cleo" },
                { id: 4, username: "dee", displayName: "dee" }
            ] })
            openDialog()
            compare(findChild(friendRow("ben"), "avatarInitial").text, "?")
            compare(findChild(friendRow("ben"), "nameLabel").text, "")
            compare(findChild(friendRow("cleo"), "avatarInitial").text, "🇳🇴")
            compare(findChild(friendRow("dee"), "avatarInitial").text, "D")
        }
    }
}
