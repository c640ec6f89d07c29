pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "../controls"

// One member of the group panel's list: avatar (a tap opens the member's
// profile), name with the "Admin" mark, and for the admin, on every row but
// the own, "Make Admin" and "Remove". The panel hands in who is the admin
// and who the user is, and gets the taps by signals.
Rectangle {
    id: row

    required property real userId
    required property string username
    required property string displayName
    required property string avatarUrl

    // Ids as plain numbers (64-bit ids fit exactly).
    property bool amAdmin: false
    property real ownId: -1
    property real adminId: -1

    readonly property bool showActions: amAdmin && userId !== ownId

    signal avatarTapped()
    // "makeAdmin" or "remove".
    signal actionAsked(string kind)

    objectName: "memberRow"
    width: ListView.view ? ListView.view.width : 0
    height: 48
    radius: 10
    color: Theme.surfaceAlt

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        AvatarTile {
            objectName: "memberAvatar"
            implicitWidth: 32
            implicitHeight: 32
            Layout.topMargin: 0
            Layout.alignment: Qt.AlignVCenter
            radius: 9
            name: row.displayName
            avatarUrl: row.avatarUrl
            initialPixelSize: 13
            tappableWithoutPicture: true
            onTapped: row.avatarTapped()
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Label {
                objectName: "memberName"
                Layout.fillWidth: true
                text: row.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 13
            }

            Label {
                objectName: "adminMark"
                visible: row.userId === row.adminId
                text: qsTr("Admin")
                color: Theme.textDim
                font.pixelSize: 10
            }
        }

        TextButton {
            objectName: "makeAdminButton"
            visible: row.showActions
            text: qsTr("Make Admin")
            color: Theme.textSecondary
            font.pixelSize: 11
            tapMargin: 6
            Accessible.description: row.displayName
            onClicked: row.actionAsked("makeAdmin")
        }

        TextButton {
            objectName: "removeButton"
            visible: row.showActions
            text: qsTr("Remove")
            color: Theme.error
            font.pixelSize: 11
            tapMargin: 6
            Accessible.description: row.displayName
            onClicked: row.actionAsked("remove")
        }
    }
}
