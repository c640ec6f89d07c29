import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The group information panel over a page-sized item, against the stand-in
// session filled from the "group-info" fixture: ann (id 1) is the admin of
// "Team" (7, with ben and zed, whose id needs more than 32 bits) and a
// member of "Book club" (8, admin ben).
Item {
    id: root
    width: 420
    height: 760

    readonly property real bigId: 1099511627781

    Component { id: fakeComponent; FakeSession {} }

    Component {
        id: panelComponent
        Item {
            property alias panel: panel
            anchors.fill: parent
            GroupInfoPanel { id: panel }
        }
    }

    SignalSpy { id: profileSpy; signalName: "openUserProfile" }
    SignalSpy { id: timerSpy; signalName: "runningChanged" }

    ScreenTestCase {
        name: "GroupInfoPanel"
        when: windowShown
        subject: panel ? panel.contentItem : null

        property var fake
        property var panel

        function init() {
            fake = makeSession()
            fake.applySync("group-info")
            panel = createTemporaryObject(panelComponent, root).panel
            panel.session = fake
            panel.groupId = 7
        }

        function openPanel() {
            panel.open()
            tryCompare(panel, "opened", true, 10000)
        }

        // The member rows the list shows, in model order.
        function rows() {
            const list = panel.memberList
            const result = []
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row)
                    result.push(row)
            }
            return result
        }

        function rowOf(displayName) {
            for (const row of rows()) {
                if (row.displayName === displayName)
                    return row
            }
            fail("no row for " + displayName)
        }

        function shown(row, name) {
            return findChild(row, name).visible
        }

        function withGroup(id, change) {
            const groups = JSON.parse(JSON.stringify(fake.groupChats))
            for (const g of groups) {
                if (g.id === id)
                    change(g)
            }
            fake.applySync({ groupChats: groups })
        }

        // -- Roles ----------------------------------------------------------

        function test_roles_data() {
            return [
                { tag: "no such group", groupId: 99, me: "ann", rows: [], admin: "",
                  actions: [], addMember: false, red: "Leave Group", name: "" },
                { tag: "own name missing while creator", groupId: 7, me: "", rows: ["Ann", "Ben", "Zed"],
                  admin: "Ann", actions: [], addMember: false, red: "Leave Group", name: "Team" },
                { tag: "admin", groupId: 7, me: "ann", rows: ["Ann", "Ben", "Zed"], admin: "Ann",
                  actions: ["Ben", "Zed"], addMember: true, red: "Delete Group", name: "Team" },
                { tag: "member", groupId: 8, me: "ann", rows: ["Ben", "Ann"], admin: "Ben",
                  actions: [], addMember: false, red: "Leave Group", name: "Book club" }
            ]
        }

        function test_roles(data) {
            fake.applySync({ profile: { myUsername: data.me } })
            panel.groupId = data.groupId
            openPanel()
            tryCompare(panel.memberList, "count", data.rows.length, 10000)
            const shownRows = rows()
            compare(shownRows.map(r => r.displayName), data.rows)
            for (const row of shownRows) {
                compare(shown(row, "adminMark"), row.displayName === data.admin, row.displayName)
                const acts = data.actions.indexOf(row.displayName) >= 0
                compare(shown(row, "makeAdminButton"), acts, row.displayName)
                compare(shown(row, "removeButton"), acts, row.displayName)
            }
            compare(child("addMemberButton").visible, data.addMember)
            const red = child("leaveOrDeleteButton")
            compare(red.text, data.red)
            const bottomWidth = panel.width - 32
            compare(red.width, data.addMember ? (bottomWidth - 10) / 2 : bottomWidth)
            compare(panel.isCreator(), data.red === "Delete Group")
            compare(panel.renameField.text, data.name)

            // "Save" on an empty field (no group) sends nothing.
            mouseClick(child("saveButton"))
            compare(fake.callsNamed("renameGroupChat").length, data.name.length > 0 ? 1 : 0)
        }

        function test_sizeFollowsThePage() {
            openPanel()
            compare(panel.width, 420 - 48)
            compare(panel.height, 560)
            compare(panel.x + panel.width / 2, 210)
        }

        // -- Confirmations --------------------------------------------------

        function test_confirm_data() {
            return [
                { tag: "remove", group: 7, row: "Zed", button: "removeButton", question: "Remove Zed?",
                  explanation: "", fill: "#FF6B6B", label: "#000000",
                  call: "removeGroupChatMember", args: [7, root.bigId], panelStays: false },
                { tag: "makeAdmin", group: 7, row: "Zed", button: "makeAdminButton", question: "Make Zed the admin?",
                  explanation: "They'll be able to add or remove members, and you won't be the admin anymore.",
                  fill: Theme.accent, label: Theme.accentText,
                  call: "transferGroupAdmin", args: [7, root.bigId], panelStays: true },
                { tag: "delete", group: 7, row: "", button: "leaveOrDeleteButton", question: "Delete this group?",
                  explanation: "This deletes the group and all its messages for everyone.",
                  fill: "#FF6B6B", label: "#000000", call: "deleteGroupChat", args: [7], panelStays: false },
                { tag: "leave", group: 8, row: "", button: "leaveOrDeleteButton", question: "Leave this group?",
                  explanation: "", fill: "#FF6B6B", label: "#000000",
                  call: "leaveGroupChat", args: [8], panelStays: false }
            ]
        }

        function test_confirm(data) {
            panel.groupId = data.group
            openPanel()
            tryVerify(() => rows().length > 0, 10000)
            const where = data.row.length > 0 ? rowOf(data.row) : panel.contentItem
            mouseClick(child(data.button, where))
            const popup = panel.confirmPopup
            tryCompare(popup, "opened", true, 10000)
            compare(fake.calls.length, 0)
            compare(child("confirmQuestion", popup.contentItem).text, data.question)
            const explanation = child("confirmExplanation", popup.contentItem)
            compare(explanation.visible, data.explanation.length > 0)
            compare(explanation.text, data.explanation)
            const confirm = child("confirmButton", popup.contentItem)
            verify(Qt.colorEqual(confirm.color, data.fill), "fill " + confirm.color)
            verify(Qt.colorEqual(confirm.textColor, data.label), "label " + confirm.textColor)

            mouseClick(confirm)
            compare(fake.callNames(), [data.call])
            // The id reaches the session exactly, also above 32 bits.
            compare(fake.lastCall().args, data.args)
            compare(popup.opened, false)
            compare(panel.opened, data.panelStays)
            tryCompare(popup, "visible", false, 10000)
            tryCompare(panel, "visible", data.panelStays, 10000)
        }

        function test_dismissingTheConfirmationSendsNothing_data() {
            return [
                { tag: "Cancel", how: "cancel" },
                { tag: "Escape", how: "escape" },
                { tag: "press outside", how: "outside" }
            ]
        }

        function test_dismissingTheConfirmationSendsNothing(data) {
            openPanel()
            tryVerify(() => rows().length === 3, 10000)
            mouseClick(child("removeButton", rowOf("Ben")))
            const popup = panel.confirmPopup
            tryCompare(popup, "opened", true, 10000)
            if (data.how === "cancel")
                mouseClick(child("cancelButton", popup.contentItem))
            else if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(root, 4, 4)
            tryCompare(popup, "visible", false, 10000)
            compare(fake.calls.length, 0)
            verify(panel.visible, "the panel stays open")
        }

        // A second hand-over asked for right after the first one: the
        // confirmation opens again (it is not lost in a closing fade).
        function test_quickSecondConfirmation() {
            openPanel()
            tryVerify(() => rows().length === 3, 10000)
            mouseClick(child("makeAdminButton", rowOf("Ben")))
            tryCompare(panel.confirmPopup, "opened", true, 10000)
            mouseClick(child("confirmButton", panel.confirmPopup.contentItem))
            mouseClick(child("makeAdminButton", rowOf("Zed")))
            tryCompare(panel.confirmPopup, "opened", true, 10000)
            mouseClick(child("confirmButton", panel.confirmPopup.contentItem))
            compare(fake.calls.map(c => c.args), [[7, 2], [7, root.bigId]])
        }

        // -- Rename ---------------------------------------------------------

        function test_rename() {
            openPanel()
            const field = panel.renameField
            const save = child("saveButton")

            field.text = "  Team  "
            mouseClick(save)
            compare(fake.lastCall().name, "renameGroupChat")
            compare(fake.lastCall().args, [7, "Team"])
            compare(field.text, "  Team  ")

            mouseClick(field)
            field.text = " New name "
            keyClick(Qt.Key_Return)
            compare(fake.lastCall().args, [7, "New name"])

            fake.clearCalls()
            field.text = "   "
            mouseClick(save)
            mouseClick(field)
            keyClick(Qt.Key_Enter)
            compare(fake.calls.length, 0)

            // Reopening refills the field from the group and drops the edit.
            field.text = "draft"
            withGroup(7, g => { g.name = "Renamed" })
            panel.close()
            tryCompare(panel, "visible", false, 10000)
            openPanel()
            compare(field.text, "Renamed")
        }

        // -- Adding a member ------------------------------------------------

        function test_addMember() {
            openPanel()
            mouseClick(child("addMemberButton"))
            const popup = panel.addFriendPopup
            tryCompare(popup, "opened", true, 10000)
            // ben and zed are members already.
            compare(popup.candidates.map(f => f.username), ["cleo"])
            const list = child("candidateList", popup.contentItem)
            tryCompare(list, "count", 1, 10000)
            compare(child("noCandidatesLabel", popup.contentItem).visible, false)
            mouseClick(list.itemAtIndex(0))
            compare(fake.callNames(), ["addGroupChatMember"])
            compare(fake.lastCall().args, [7, "cleo"])
            tryCompare(popup, "visible", false, 10000)
            verify(panel.visible)
        }

        function test_noFriendsLeftToAdd_data() {
            return [
                { tag: "no friends", friends: [] },
                { tag: "every friend a member", friends: [{ id: 2, username: "ben", displayName: "Ben" }] }
            ]
        }

        function test_noFriendsLeftToAdd(data) {
            fake.applySync({ friends: data.friends })
            openPanel()
            mouseClick(child("addMemberButton"))
            const popup = panel.addFriendPopup
            tryCompare(popup, "opened", true, 10000)
            compare(child("candidateList", popup.contentItem).count, 0)
            verify(child("noCandidatesLabel", popup.contentItem).visible)
        }

        // -- Errors ---------------------------------------------------------

        function test_errorWhileClosedShowsOnReopen() {
            const label = panel.infoErrorLabel
            timerSpy.target = panel.infoErrorTimer
            timerSpy.clear()
            fake.groupChatError("Couldn't remove that member.")
            compare(label.text, "Couldn't remove that member.")
            compare(panel.infoErrorTimer.interval, 4000)
            compare(timerSpy.count, 1)

            openPanel()
            verify(label.visible)
            compare(label.text, "Couldn't remove that member.")
            // Opening neither clears nor restarts the 4 s.
            compare(timerSpy.count, 1)
            verify(panel.infoErrorTimer.running)

            // A later error replaces the text and starts the 4 s again.
            fake.groupChatError("Only the admin can do that.")
            compare(label.text, "Only the admin can do that.")
            compare(timerSpy.count, 3)
            tryCompare(label, "text", "", 10000)
            compare(label.visible, false)
        }

        // -- Live lists -----------------------------------------------------

        function test_creatorChangeMovesTheAdminMark() {
            openPanel()
            tryVerify(() => rows().length === 3, 10000)
            const before = rows()
            verify(shown(rowOf("Ben"), "makeAdminButton"))
            withGroup(7, g => { g.creatorId = 2 })
            compare(rows(), before, "the rows stay")
            compare(shown(rowOf("Ann"), "adminMark"), false)
            compare(shown(rowOf("Ben"), "adminMark"), true)
            for (const row of rows()) {
                compare(shown(row, "makeAdminButton"), false)
                compare(shown(row, "removeButton"), false)
            }
            compare(child("addMemberButton").visible, false)
            compare(child("leaveOrDeleteButton").text, "Leave Group")
        }

        function bigGroup(count) {
            const members = []
            for (let i = 0; i < count; ++i)
                members.push({ id: i === 0 ? 1 : root.bigId + i, username: i === 0 ? "ann" : "user" + i,
                               displayName: i === 0 ? "Ann" : "Member " + i, avatarUrl: "", publicKey: "" })
            return [{ id: 7, name: "Crowd", creatorId: 1, currentKeyVersion: 1, members: members,
                      people: [], myKeys: [] }]
        }

        function test_syncsKeepRowsAndScrollPosition() {
            fake.applySync({ groupChats: bigGroup(200) })
            compare(panel.memberList.count, 0, "a closed panel builds no rows")
            openPanel()
            const list = panel.memberList
            tryCompare(list, "count", 200, 10000)
            list.positionViewAtIndex(120, ListView.Beginning)
            const y = list.contentY
            verify(y > 0)
            const row = list.itemAtIndex(120)
            verify(row)
            verify(rows().length < 40, "rows only for what is in view, " + rows().length)

            for (let i = 0; i < 3; ++i)
                fake.applySync({ groupChats: bigGroup(200) })
            compare(list.contentY, y)
            verify(list.itemAtIndex(120) === row, "an unchanged sync keeps the row")

            // A changed name is set in place; a removed member takes only its row.
            const changed = bigGroup(200)
            changed[0].members[120].displayName = "Renamed"
            changed[0].members.splice(5, 1)
            fake.applySync({ groupChats: changed })
            compare(list.count, 199)
            list.forceLayout()
            verify(list.itemAtIndex(119) === row)
            compare(row.displayName, "Renamed")
            compare(findChild(row, "memberName").text, "Renamed")
        }

        // -- Avatars --------------------------------------------------------

        function test_avatars() {
            withGroup(7, g => {
                g.members[0].avatarUrl = "qrc:/qt/qml/Kavlo/assets/logo-512.png"
                g.members[1].displayName = ""
                g.members[2].displayName = "🙂 Zed"
            })
            openPanel()
            tryVerify(() => rows().length === 3, 10000)
            const [ann, nameless, zed] = rows()

            const picture = findChild(ann, "avatarImage")
            tryCompare(picture, "status", Image.Ready, 10000)
            // Decoded at the shown size, not at 512 px.
            verify(picture.implicitWidth <= 32 && picture.implicitHeight <= 32,
                   picture.implicitWidth + "x" + picture.implicitHeight)
            compare(findChild(nameless, "avatarInitial").text, "?")
            compare(findChild(zed, "avatarInitial").text, "🙂")

            profileSpy.target = panel
            profileSpy.clear()
            mouseClick(findChild(nameless, "memberAvatar"))
            compare(profileSpy.count, 1)
            compare(profileSpy.signalArguments[0][0], "ben")
            verify(panel.visible, "the panel stays open")
            // The confirmation names a member without a name with nothing.
            mouseClick(child("removeButton", nameless))
            tryCompare(panel.confirmPopup, "opened", true, 10000)
            compare(child("confirmQuestion", panel.confirmPopup.contentItem).text, "Remove ?")
        }
    }
}
