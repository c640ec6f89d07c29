import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the group information panel (as admin and
// as member), its four confirmations, the add-friend popup and the group
// creation dialog (empty, with picks, with an error) in two palettes into
// the working directory. Run by scripts/screenshots groups in an X server.
Item {
    id: root
    width: 420
    height: 760

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    FakeSession { id: fake }

    Item {
        id: page
        anchors.fill: parent
        GroupInfoPanel { id: panel; session: fake }
        CreateGroupChatDialog { id: dialog; session: fake }
    }

    TestCase {
        name: "GroupShots"
        when: windowShown

        function save(name) {
            wait(350)
            grabImage(root).save(name + "-" + Theme.currentId + ".png")
        }

        function fill() {
            fake.applySync("group-info")
            const groups = JSON.parse(JSON.stringify(fake.groupChats))
            groups[0].members.push(
                { id: 4, username: "maya", displayName: "Maya Okafor", avatarUrl: "qrc:/qt/qml/Kavlo/assets/logo-512.png" },
                { id: 5, username: "li", displayName: "élodie Brun", avatarUrl: "" },
                { id: 6, username: "sam", displayName: "Samuel Alexander Fitzgerald-Whitmore", avatarUrl: "" })
            fake.applySync({ groupChats: groups, friends: fake.friends.concat([
                { id: 9, username: "noor", displayName: "Noor", publicKey: "", status: "online" },
                { id: 10, username: "otto", displayName: "🦊 Otto", publicKey: "", status: "online" }]) })
        }

        function openPanel(groupId) {
            panel.groupId = groupId
            panel.open()
            tryCompare(panel, "opened", true, 10000)
        }

        function closeAll() {
            panel.confirmPopup.close()
            panel.addFriendPopup.close()
            panel.close()
            dialog.close()
            tryCompare(panel, "visible", false, 10000)
            tryCompare(dialog, "visible", false, 10000)
        }

        function confirmShot(kind, member, name) {
            panel.askAbout(kind, member)
            tryCompare(panel.confirmPopup, "opened", true, 10000)
            save(name)
            panel.confirmPopup.close()
        }

        function shoot() {
            panel.infoErrorLabel.text = ""
            dialog.createErrorLabel.text = ""
            fill()
            openPanel(7)
            save("group-info-admin")
            const zed = { userId: 1099511627781, displayName: "Zed" }
            confirmShot("remove", zed, "group-confirm-remove")
            confirmShot("makeAdmin", zed, "group-confirm-make-admin")
            confirmShot("delete", null, "group-confirm-delete")
            panel.addFriendPopup.open()
            tryCompare(panel.addFriendPopup, "opened", true, 10000)
            save("group-add-friend")
            closeAll()

            openPanel(8)
            fake.groupChatError("Only the admin can do that.")
            save("group-info-member")
            confirmShot("leave", null, "group-confirm-leave")
            closeAll()

            dialog.open()
            tryCompare(dialog, "opened", true, 10000)
            save("group-create-empty")
            dialog.nameField.text = "Weekend trip"
            dialog.toggleSelected("cleo")
            dialog.toggleSelected("otto")
            save("group-create-picks")
            fake.groupChatCreateFailed("Don't have otto's key yet.")
            save("group-create-error")
            closeAll()
        }

        function test_shots() {
            for (const theme of ["kavlo", "paper"]) {
                Theme.currentId = theme
                shoot()
            }
        }
    }
}
