pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "../controls"

// The settings page's blocked users: "Nobody's blocked." or the list, each
// row with its picture, names and an "Unblock" tile; a tap asks for the
// unblocking through `unblockRequested` (the page calls the session).
//
// Map of this file:
//   the session's list and the signal
//   "Nobody's blocked."
//   the list of blocked users with their "Unblock" tiles
ColumnLayout {
    id: section

    property var session: null
    // The session's blocked users (UserEntry records), read once per change
    // of the list: the list is large for some users. Read here rather than
    // handed in from the page: a list of 10,000 entries handed on from one
    // var property to another cost some 20 ms at every sync (measured on
    // Qt 6.4 with bench_settings), reading it from the session costs nothing.
    readonly property var users: session ? session.blockedUsers : []

    // The id goes on as the session gave it (64-bit ids stay whole).
    signal unblockRequested(var userId)

    Layout.fillWidth: true
    spacing: 16

    Label {
        objectName: "nobodyBlocked"
        visible: section.users.length === 0
        text: qsTr("Nobody's blocked.")
        font.pixelSize: 13
        color: Theme.textDim
    }

    ListView {
        id: blockedList
        objectName: "blockedList"
        Layout.fillWidth: true
        // Rows are 52 px, 8 px apart; counted rather than measured, since
        // the list measures its content only while laying it out.
        Layout.preferredHeight: Math.min(count * 52 + Math.max(0, count - 1) * 8, 320)
        visible: section.users.length > 0
        clip: true
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        // Counted rows that read their entry from the list: a list of
        // thousands handed to the view as its model is converted whole at
        // every sync; this way a sync costs only the rows in view.
        model: section.users.length

        delegate: Rectangle {
            id: blockedDelegate
            required property int index
            // The UserEntry of this row.
            readonly property var modelData: section.users[index] || ({})
            readonly property string displayName: modelData.displayName ? String(modelData.displayName) : ""
            width: ListView.view.width
            height: 52
            radius: 10
            color: Theme.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10

                AvatarTile {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 9
                    initialPixelSize: 12
                    tappable: false
                    Layout.topMargin: 0
                    Layout.alignment: Qt.AlignVCenter
                    avatarUrl: blockedDelegate.modelData.avatarUrl ? String(blockedDelegate.modelData.avatarUrl) : ""
                    name: blockedDelegate.displayName
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 1
                    clip: true

                    Label {
                        Layout.fillWidth: true
                        text: blockedDelegate.displayName
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: Theme.textPrimary
                    }

                    Label {
                        Layout.fillWidth: true
                        text: "@" + (blockedDelegate.modelData.username ? String(blockedDelegate.modelData.username) : "")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.textDim
                    }
                }

                FlatButton {
                    objectName: "unblockTile"
                    Layout.preferredWidth: 78
                    Layout.preferredHeight: 30
                    Layout.alignment: Qt.AlignVCenter
                    radius: 8
                    text: qsTr("Unblock")
                    pixelSize: 12
                    Accessible.name: qsTr("Unblock %1").arg(blockedDelegate.displayName)
                    onClicked: section.unblockRequested(blockedDelegate.modelData.id)
                }
            }
        }
    }
}
