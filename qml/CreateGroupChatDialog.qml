pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "controls"
import "controls/listsync.js" as ListSync

// The "New Group Chat" dialog: a name, a pick of friends in the order they
// were picked, and "Create". Centred on the item it is declared in and sized
// from it. The session does every check and answers with groupChatCreated or
// groupChatCreateFailed; the dialog only keeps the typed name, the picks and
// the last failure text.
//
// Map of this file:
//   state and helpers: picks, creating, the error line
//   session answers and the error timer
//   the friend rows, kept in step with the session's friends
//   the column: header, name box, error line, friend list, "Create"
//   the friend row
CardPopup {
    id: dialog

    // The session object; may be unset.
    property var session: null
    // User names of the picked friends, in the order of picking. Always
    // replaced by a new list, never changed in place.
    property var selectedUsernames: []
    // True from a tap on Create until the session answers it: a second tap
    // (or the second click of a double click) would create a second group
    // with a key of its own for every picked friend.
    property bool creating: false

    readonly property alias nameField: nameField
    readonly property alias createErrorLabel: createErrorLabel
    readonly property alias createErrorTimer: createErrorTimer

    // A creation succeeded and the dialog has closed.
    signal created()

    function toggleSelected(username) {
        const at = selectedUsernames.indexOf(username)
        if (at < 0)
            selectedUsernames = selectedUsernames.concat([username])
        else
            selectedUsernames = selectedUsernames.slice(0, at).concat(selectedUsernames.slice(at + 1))
    }

    function create() {
        if (creating || !createButton.canCreate || !session)
            return
        creating = true
        session.createGroupChat(nameField.text.trim(), selectedUsernames)
    }

    function showError(message) {
        createErrorLabel.text = message
        createErrorTimer.restart()
    }

    width: Math.min((parent ? parent.width : 400) - 48, 380)
    height: Math.min((parent ? parent.height : 600) - 96, 520)
    padding: 0

    onOpened: {
        nameField.text = ""
        dialog.selectedUsernames = []
    }
    onSessionChanged: creating = false

    Connections {
        target: dialog.session
        ignoreUnknownSignals: true

        function onGroupChatCreated(groupId, name) {
            dialog.creating = false
            dialog.close()
            dialog.created()
        }

        function onGroupChatCreateFailed(message) {
            dialog.creating = false
            dialog.showError(message)
        }
    }

    Timer {
        id: createErrorTimer
        interval: 4000
        onTriggered: createErrorLabel.text = ""
    }

    // The friend rows, kept in step with session.friends row by row while
    // the dialog shows, so that a sync that replaces the list keeps the rows,
    // the scroll position and a press under way. A closed dialog follows no
    // sync: it catches up when it opens.
    ListModel { id: friendModel }

    readonly property var friendRows: {
        const friends = dialog.session && dialog.visible ? (dialog.session.friends || []) : []
        const rows = []
        for (let i = 0; i < friends.length; ++i) {
            const f = friends[i]
            rows.push({ username: String(f.username || ""), displayName: String(f.displayName || "") })
        }
        return rows
    }
    onFriendRowsChanged: {
        if (dialog.visible)
            ListSync.sync(friendModel, friendRows, "username", ["displayName"])
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // -- Header -------------------------------------------------------
        PopupHeader {
            Layout.fillWidth: true
            title: qsTr("New Group Chat")
            onCloseClicked: dialog.close()
        }

        // -- Name box -----------------------------------------------------
        FieldBox {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 42
            color: Theme.bg
            animated: false
            input: nameField

            // Enter does not create the group.
            FieldInput {
                id: nameField
                objectName: "nameField"
                anchors.leftMargin: 12
                rightInset: 12
                font.pixelSize: 14
                selectByMouse: true
                placeholder: qsTr("Group name")
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Group name")
            }
        }

        Label {
            Layout.topMargin: 14
            Layout.leftMargin: 16
            text: qsTr("Add friends")
            color: Theme.textDim
            font.pixelSize: 11
            font.bold: true
        }

        ErrorLine {
            id: createErrorLabel
            objectName: "createErrorLabel"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // -- Friend list --------------------------------------------------
        ListView {
            id: friendList
            objectName: "friendList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            clip: true
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            model: friendModel
            ScrollBar.vertical: ScrollBar {}

            delegate: FriendRow {}

            // The empty-state line stands where the first row would.
            Label {
                objectName: "noFriendsLabel"
                width: friendList.width
                visible: friendModel.count === 0
                topPadding: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Add some friends first.")
                color: Theme.textDim
                font.pixelSize: 12
            }
        }

        // -- Create button ------------------------------------------------
        FlatButton {
            id: createButton
            objectName: "createButton"

            // A name that is not only white space, and at least one pick.
            readonly property bool canCreate: nameField.text.trim().length > 0
                                              && dialog.selectedUsernames.length > 0

            // While a creation is outstanding the button says so and takes
            // no tap (a second tap would make a second group).
            readonly property bool pressable: canCreate && !dialog.creating

            Layout.fillWidth: true
            Layout.margins: 16
            Layout.preferredHeight: 44
            enabled: pressable
            pointingHand: pressable
            color: pressable ? Theme.accent : Theme.surfaceAlt
            text: dialog.creating ? qsTr("Creating…") : qsTr("Create")
            textColor: pressable ? Theme.accentText : Theme.textDimmer
            pixelSize: 14
            bold: true
            onClicked: dialog.create()
        }
    }

    // One friend: initial, name and, while picked, a check mark on the
    // accent colour. A tap picks or drops the friend.
    component FriendRow: Rectangle {
        id: row

        required property string username
        required property string displayName
        readonly property bool selected: dialog.selectedUsernames.indexOf(username) >= 0

        objectName: "friendRow"
        width: ListView.view ? ListView.view.width : 0
        height: 44
        radius: 10
        color: selected ? Theme.accent : Theme.surfaceAlt

        Accessible.role: Accessible.CheckBox
        Accessible.name: displayName
        Accessible.checkable: true
        Accessible.checked: selected
        Accessible.onPressAction: dialog.toggleSelected(username)
        Accessible.onToggleAction: dialog.toggleSelected(username)

        RowLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8

            AvatarTile {
                implicitWidth: 28
                implicitHeight: 28
                Layout.topMargin: 0
                Layout.alignment: Qt.AlignVCenter
                radius: 8
                name: row.displayName
                tappable: false
                color: row.selected ? "#22000000" : Theme.surfaceAlt
                initialColor: row.selected ? Theme.accentText : Theme.textPrimary
                initialPixelSize: 12
            }

            Label {
                objectName: "nameLabel"
                Layout.fillWidth: true
                text: row.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.selected ? Theme.accentText : Theme.textPrimary
                font.pixelSize: 13
            }

            Label {
                objectName: "checkMark"
                visible: row.selected
                text: "✓"
                color: Theme.accentText
                font.pixelSize: 14
                font.bold: true
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: dialog.toggleSelected(row.username)
        }
    }
}
