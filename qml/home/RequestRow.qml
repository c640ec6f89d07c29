import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "../controls"

// One incoming or sent friend request: avatar tile, name, and Accept and
// Decline, or "Waiting for response" and Withdraw.
Rectangle {
    id: requestRow

    required property var modelData
    property bool outgoing: false
    readonly property string displayName: modelData.displayName === undefined || modelData.displayName === null
                                           ? "" : String(modelData.displayName)

    signal profileRequested(string username)
    signal accepted(string id)
    signal declined(string id)
    signal withdrawn(string id)

    height: 56
    radius: 10
    color: Theme.surfaceAlt

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        AvatarTile {
            objectName: "requestAvatar"
            implicitWidth: 36
            implicitHeight: 36
            Layout.topMargin: 0
            Layout.alignment: Qt.AlignVCenter
            radius: 10
            color: Theme.surface
            initialPixelSize: 14
            avatarUrl: requestRow.modelData.avatarUrl ? String(requestRow.modelData.avatarUrl) : ""
            name: requestRow.displayName
            tappableWithoutPicture: true
            onTapped: requestRow.profileRequested(requestRow.modelData.username)
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            Label {
                objectName: "requestName"
                Layout.fillWidth: true
                text: requestRow.displayName
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 14
                elide: Text.ElideRight
            }

            Label {
                visible: requestRow.outgoing
                text: qsTr("Waiting for response")
                color: Theme.textDimmer
                font.pixelSize: 11
            }
        }

        FlatButton {
            objectName: "acceptButton"
            visible: !requestRow.outgoing
            Layout.preferredWidth: 66
            Layout.preferredHeight: 32
            radius: 8
            color: Theme.accent
            text: qsTr("Accept")
            textColor: Theme.accentText
            pixelSize: 12
            bold: true
            onClicked: requestRow.accepted(requestRow.modelData.id)
        }

        FlatButton {
            objectName: "declineButton"
            visible: !requestRow.outgoing
            Layout.preferredWidth: 66
            Layout.preferredHeight: 32
            radius: 8
            color: Theme.surface
            text: qsTr("Decline")
            textColor: Theme.textDim
            pixelSize: 12
            onClicked: requestRow.declined(requestRow.modelData.id)
        }

        FlatButton {
            objectName: "withdrawButton"
            visible: requestRow.outgoing
            Layout.preferredWidth: 76
            Layout.preferredHeight: 32
            radius: 8
            color: Theme.surface
            text: qsTr("Withdraw")
            textColor: Theme.error
            pixelSize: 12
            onClicked: requestRow.withdrawn(requestRow.modelData.id)
        }
    }
}
