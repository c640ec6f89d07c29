pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "controls"
import "controls/listsync.js" as ListSync
import "groupinfo"
import "groupinfo/roles.js" as Roles

// Members and management of one group chat, over the group page. The panel
// keeps no copy of the group: what it shows follows the session's
// groupChats, friends and myUsername; changes go through the session's group
// calls and become visible with the sync that follows them. The admin
// controls follow the group's creatorId for display only: the service
// decides every right, and its refusal arrives as groupChatError.
//
// Map of this file:
//   interface and derived state (the reading of the lists: groupinfo/roles.js)
//   confirmation and actions
//   the popup: size, opening
//   errors: the session's group errors, shown 4 s
//   member list upkeep
//   layout: header, error line, rename row, members, bottom row
//     member row (groupinfo/MemberRow.qml)
//   confirmation popup (controls/ConfirmPopup.qml)
//   add-friend popup (content: groupinfo/CandidateList.qml)
CardPopup {
    id: panel

    // -- Interface ----------------------------------------------------------
    property var session: null
    property int groupId: 0

    // A member's avatar was tapped.
    signal openUserProfile(string username)

    readonly property alias confirmPopup: confirmPopup
    readonly property alias addFriendPopup: addFriendPopup
    readonly property alias renameField: renameField
    readonly property alias infoErrorLabel: infoErrorLabel
    readonly property alias infoErrorTimer: infoErrorTimer
    readonly property alias memberList: memberList

    // The group's entry of session.groupChats, or null.
    function groupInfo() {
        return findGroup(session ? session.groupChats : null, groupId)
    }
    // The user's own id in the group, or -1.
    function myUserId() {
        return ownIdIn(groupInfo(), session ? session.myUsername : "")
    }
    function isCreator() {
        const group = groupInfo()
        return group !== null && Number(group.creatorId) === myUserId()
    }
    // The friends who are not members of the group, in the friends' order.
    function addableFriends() {
        return friendsOutside(groupInfo(), session ? session.friends : null)
    }

    // Derived once per change of the session's lists or of groupId, and
    // read by every row; ids are plain numbers (64-bit ids fit exactly).
    readonly property var currentGroup: findGroup(session ? session.groupChats : null, groupId)
    readonly property real ownId: ownIdIn(currentGroup, session ? session.myUsername : "")
    readonly property real adminId: currentGroup !== null ? Number(currentGroup.creatorId) : -1
    readonly property bool amAdmin: currentGroup !== null && adminId === ownId

    function findGroup(groups, id) {
        return Roles.findGroup(groups, id)
    }
    function ownIdIn(group, username) {
        return Roles.ownIdIn(group, username)
    }
    function friendsOutside(group, friends) {
        return Roles.friendsOutside(group, friends)
    }

    // -- Confirmation and actions -------------------------------------------
    function saveName() {
        const name = renameField.text.trim()
        if (name.length > 0 && session)
            session.renameGroupChat(groupId, name)
    }

    function askAbout(kind, member) {
        confirmPopup.kind = kind
        if (member) {
            confirmPopup.targetUserId = member.userId
            confirmPopup.targetLabel = member.displayName
        }
        confirmPopup.open()
    }

    function confirm() {
        const kind = confirmPopup.kind
        if (session) {
            if (kind === "leave")
                session.leaveGroupChat(groupId)
            else if (kind === "remove")
                session.removeGroupChatMember(groupId, confirmPopup.targetUserId)
            else if (kind === "delete")
                session.deleteGroupChat(groupId)
            else if (kind === "makeAdmin")
                session.transferGroupAdmin(groupId, confirmPopup.targetUserId)
        }
        confirmPopup.close()
        if (kind !== "makeAdmin")
            panel.close()
    }

    function addFriend(username) {
        if (session)
            session.addGroupChatMember(groupId, username)
        addFriendPopup.close()
    }

    // -- Popup --------------------------------------------------------------
    width: Math.min((parent ? parent.width : 400) - 48, 380)
    height: Math.min((parent ? parent.height : 600) - 96, 560)
    padding: 0

    onAboutToShow: syncMembers()
    onOpened: {
        const group = groupInfo()
        renameField.text = group !== null ? String(group.name || "") : ""
        addFriendPopup.close()
    }

    // -- Errors -------------------------------------------------------------
    // Every group error, whether the panel is open or not; opening the panel
    // neither clears nor restarts the line.
    Connections {
        target: panel.session
        ignoreUnknownSignals: true

        function onGroupChatError(message) {
            infoErrorLabel.text = message
            infoErrorTimer.restart()
        }
    }

    Timer {
        id: infoErrorTimer
        interval: 4000
        onTriggered: infoErrorLabel.text = ""
    }

    // -- Member list upkeep -------------------------------------------------
    // The rows are kept in step with the group's members in place, and only
    // while the panel shows: a sync that brings the same members (every
    // 1500 ms) changes no row, so the delegates and the scroll position stay.
    ListModel { id: memberModel }

    function syncMembers() {
        const members = currentGroup !== null ? (currentGroup.members || []) : []
        const rows = new Array(members.length)
        for (let i = 0; i < members.length; ++i) {
            const m = members[i]
            rows[i] = {
                userId: Number(m.id),
                username: String(m.username || ""),
                displayName: String(m.displayName || ""),
                avatarUrl: String(m.avatarUrl || "")
            }
        }
        ListSync.sync(memberModel, rows, "userId", ["username", "displayName", "avatarUrl"])
    }

    onCurrentGroupChanged: {
        if (visible)
            syncMembers()
    }

    // -- Layout -------------------------------------------------------------
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PopupHeader {
            Layout.fillWidth: true
            title: qsTr("Group Info")
            onCloseClicked: panel.close()
        }

        ErrorLine {
            id: infoErrorLabel
            objectName: "infoErrorLabel"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // Rename, offered to every member.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            spacing: 8

            FieldBox {
                Layout.fillWidth: true
                Layout.preferredHeight: 38
                color: Theme.bg
                animated: false
                input: renameField

                FieldInput {
                    id: renameField
                    objectName: "renameField"
                    anchors.leftMargin: 10
                    rightInset: 10
                    font.pixelSize: 13
                    selectByMouse: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: qsTr("Group name")
                    onAccepted: panel.saveName()
                }
            }

            FlatButton {
                objectName: "saveButton"
                Layout.preferredWidth: 60
                Layout.preferredHeight: 38
                color: Theme.accent
                text: qsTr("Save")
                textColor: Theme.accentText
                pixelSize: 12
                bold: true
                onClicked: panel.saveName()
            }
        }

        Label {
            Layout.leftMargin: 16
            text: qsTr("Members")
            color: Theme.textDim
            font.pixelSize: 11
            font.bold: true
        }

        ListView {
            id: memberList
            objectName: "memberList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            clip: true
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            // A closed panel builds no rows.
            model: panel.visible ? memberModel : null
            ScrollBar.vertical: ScrollBar {}
            delegate: MemberRow {
                id: memberRow
                amAdmin: panel.amAdmin
                ownId: panel.ownId
                adminId: panel.adminId
                onAvatarTapped: panel.openUserProfile(memberRow.username)
                onActionAsked: kind => panel.askAbout(kind, memberRow)
            }
        }

        // Add Member (admin only) and the red Delete Group / Leave Group.
        Item {
            id: bottomRow
            Layout.fillWidth: true
            Layout.preferredHeight: 40 + 32

            FlatButton {
                id: addMemberButton
                objectName: "addMemberButton"
                visible: panel.amAdmin
                x: 16
                y: 16
                width: (bottomRow.width - 32 - 10) / 2
                height: 40
                text: qsTr("Add Member")
                textColor: Theme.textPrimary
                pixelSize: 12
                bold: true
                onClicked: addFriendPopup.open()
            }

            FlatButton {
                objectName: "leaveOrDeleteButton"
                x: addMemberButton.visible ? addMemberButton.x + addMemberButton.width + 10 : 16
                y: 16
                width: addMemberButton.visible ? addMemberButton.width : bottomRow.width - 32
                height: 40
                text: panel.amAdmin ? qsTr("Delete Group") : qsTr("Leave Group")
                textColor: Theme.error
                pixelSize: 12
                bold: true
                onClicked: panel.askAbout(panel.isCreator() ? "delete" : "leave", null)
            }
        }
    }

    // -- Confirmation -------------------------------------------------------
    ConfirmPopup {
        id: confirmPopup
        objectName: "confirmPopup"

        property string kind: ""
        // A plain number: user ids are 64-bit.
        property real targetUserId: 0
        property string targetLabel: ""

        readonly property string question: kind === "leave" ? qsTr("Leave this group?")
                                          : kind === "delete" ? qsTr("Delete this group?")
                                          : kind === "makeAdmin" ? qsTr("Make %1 the admin?").arg(targetLabel)
                                          : qsTr("Remove %1?").arg(targetLabel)
        readonly property string explanation: kind === "delete"
                                              ? qsTr("This deletes the group and all its messages for everyone.")
                                              : kind === "makeAdmin"
                                                ? qsTr("They'll be able to add or remove members, and you won't be the admin anymore.")
                                                : ""

        width: Math.min(panel.width - 40, 300)
        padding: 18
        spacing: 14
        cardColor: Theme.surfaceAlt
        cardRadius: 12

        title: confirmPopup.question
        body: confirmPopup.explanation
        destructive: confirmPopup.kind !== "makeAdmin"
        titleSize: 15
        bodySize: 12
        buttonHeight: 38
        cancelTextColor: Theme.textSecondary
        pointingHand: true
        titleName: "confirmQuestion"
        bodyName: "confirmExplanation"
        onActionTriggered: panel.confirm()
    }

    // -- Add a friend -------------------------------------------------------
    CardPopup {
        id: addFriendPopup
        objectName: "addFriendPopup"

        readonly property var candidates: visible ? panel.friendsOutside(panel.currentGroup,
                                                                         panel.session ? panel.session.friends : null)
                                                  : []

        width: Math.min(panel.width - 40, 320)
        height: Math.min(360, (parent ? panel.height : 500) - 80)
        padding: 14

        cardColor: Theme.surfaceAlt
        cardRadius: 12

        CandidateList {
            anchors.fill: parent
            candidates: addFriendPopup.candidates
            onPicked: username => panel.addFriend(username)
        }
    }
}
