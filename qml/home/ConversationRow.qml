import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "../controls"
import "../presence.js" as Presence

// One conversation of the home page's list: a friend ("dm") or a group
// chat. A friend's row has the avatar, the presence dot and line and the
// "⋯" menu; a group's row has the group tile and the member count.
Rectangle {
    id: convoRow

    required property var modelData
    // Changes at every rebuild of the list: presence and time are worked
    // out again from the entry and the clock.
    property int revision: 0
    property string unreadText: ""
    readonly property bool isGroup: modelData.kind === "group"
    readonly property var presence: {
        revision
        return isGroup ? null : Presence.presenceInfo(modelData.status, modelData.lastSeenAt)
    }
    readonly property string timeText: {
        revision
        return Presence.formatConversationTime(modelData.lastMessageAt)
    }

    signal rowTapped()
    signal avatarTapped()
    signal menuTapped()

    height: 58
    radius: 10
    color: convoArea.pressed ? Theme.surfaceAlt : Theme.surface

    Accessible.role: Accessible.Button
    Accessible.name: modelData.displayName
    Accessible.description: isGroup ? memberLine.text : (presence ? presence.text : "")
    Accessible.onPressAction: convoRow.rowTapped()

    MouseArea {
        id: convoArea
        objectName: "convoArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: convoRow.rowTapped()
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        AvatarTile {
            objectName: "rowAvatar"
            visible: !convoRow.isGroup
            implicitWidth: 36
            implicitHeight: 36
            Layout.topMargin: 0
            Layout.alignment: Qt.AlignVCenter
            radius: 10
            color: Theme.surfaceAlt
            initialPixelSize: 14
            avatarUrl: convoRow.modelData.avatarUrl ? String(convoRow.modelData.avatarUrl) : ""
            name: convoRow.modelData.displayName
            tappableWithoutPicture: true
            onTapped: convoRow.avatarTapped()
        }

        Rectangle {
            objectName: "groupTile"
            visible: convoRow.isGroup
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            Layout.alignment: Qt.AlignVCenter
            radius: 10
            color: Theme.surfaceAlt

            Label {
                anchors.centerIn: parent
                text: "👥"
                font.pixelSize: 15
            }
        }

        Rectangle {
            objectName: "presenceDot"
            visible: !convoRow.isGroup
            Layout.preferredWidth: 10
            Layout.preferredHeight: 10
            Layout.alignment: Qt.AlignVCenter
            radius: 5
            color: Presence.tierColor(convoRow.presence ? convoRow.presence.tier : "")
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Label {
                objectName: "nameLabel"
                Layout.fillWidth: true
                text: convoRow.modelData.displayName
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 15
                elide: Text.ElideRight
            }

            Label {
                id: memberLine
                objectName: "secondLine"
                Layout.fillWidth: true
                text: convoRow.isGroup ? qsTr("%1 members").arg(convoRow.modelData.memberCount)
                                       : (convoRow.presence ? convoRow.presence.text : "")
                color: convoRow.isGroup ? Theme.textDimmer
                                        : Presence.tierColor(convoRow.presence ? convoRow.presence.tier : "")
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 4

            Label {
                objectName: "timeLabel"
                Layout.alignment: Qt.AlignRight
                visible: convoRow.modelData.lastMessageAt !== null
                         && convoRow.modelData.lastMessageAt !== undefined
                text: convoRow.timeText
                color: Theme.textDimmer
                font.pixelSize: 10
            }

            Rectangle {
                objectName: "unreadBadge"
                Layout.alignment: Qt.AlignRight
                visible: convoRow.modelData.unreadCount > 0
                Layout.preferredHeight: 22
                Layout.preferredWidth: Math.max(22, unreadLabel.implicitWidth + 14)
                radius: 11
                color: Theme.accent

                Label {
                    id: unreadLabel
                    objectName: "unreadLabel"
                    anchors.centerIn: parent
                    text: convoRow.unreadText
                    color: Theme.accentText
                    font.pixelSize: 11
                    font.bold: true
                }
            }
        }

        Item {
            objectName: "menuCell"
            Layout.preferredWidth: convoRow.isGroup ? 0 : 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter

            Label {
                anchors.centerIn: parent
                visible: !convoRow.isGroup
                text: "⋯"
                color: Theme.textDim
                font.pixelSize: 18
            }

            MouseArea {
                objectName: "menuArea"
                anchors.fill: parent
                enabled: !convoRow.isGroup
                cursorShape: Qt.PointingHandCursor
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Friend actions")
                Accessible.onPressAction: if (enabled) convoRow.menuTapped()
                onClicked: convoRow.menuTapped()
            }
        }
    }
}
