import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "../controls"

// Above the home page's list: "Requests" with the count of pending friend
// requests, and "+ New Group Chat".
RowLayout {
    id: buttons

    property var session: null

    signal requestsTapped()
    signal newGroupTapped()

    spacing: 8

    Rectangle {
        id: requestsButton
        objectName: "requestsButton"
        Layout.preferredWidth: 132
        Layout.preferredHeight: 36
        radius: 10
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        readonly property int count: buttons.session ? buttons.session.pendingRequestCount : 0

        Accessible.role: Accessible.Button
        Accessible.name: count > 0 ? qsTr("Requests (%1)").arg(count) : qsTr("Requests")
        Accessible.onPressAction: buttons.requestsTapped()

        Row {
            anchors.centerIn: parent
            spacing: 6

            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Requests")
                color: Theme.textPrimary
                font.pixelSize: 13
            }

            Rectangle {
                objectName: "requestsBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: requestsButton.count > 0
                height: 18
                width: Math.max(18, reqCountLabel.implicitWidth + 8)
                radius: 9
                color: Theme.accent

                Label {
                    id: reqCountLabel
                    objectName: "reqCountLabel"
                    anchors.centerIn: parent
                    text: String(requestsButton.count)
                    color: Theme.accentText
                    font.pixelSize: 10
                    font.bold: true
                }
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: buttons.requestsTapped()
        }
    }

    FlatButton {
        objectName: "newGroupButton"
        Layout.fillWidth: true
        Layout.preferredHeight: 36
        radius: 10
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        text: qsTr("+ New Group Chat")
        textColor: Theme.textPrimary
        pixelSize: 13
        onClicked: buttons.newGroupTapped()
    }
}
