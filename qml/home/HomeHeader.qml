import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "../controls"
import "../presence.js" as Presence
import "conversations.js" as Conversations

// The home page's header: the title, the own presence (a tap switches
// between active and idle) and the own avatar, which opens the profile.
RowLayout {
    id: header

    property var session: null

    signal openProfile()

    Label {
        text: qsTr("Kavlo")
        color: Theme.textPrimary
        font.pixelSize: 22
        font.bold: true
        Accessible.role: Accessible.Heading
    }

    Item { Layout.fillWidth: true }

    Rectangle {
        id: presencePill
        objectName: "presencePill"

        readonly property bool away: header.session !== null && header.session.myPresenceStatus === "away"

        function toggle() {
            header.session.setPresence(header.session.myPresenceStatus === "online" ? "away" : "online")
        }

        Layout.preferredWidth: 84
        Layout.preferredHeight: 30
        radius: 15
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        Accessible.role: Accessible.Button
        Accessible.name: presenceLabel.text
        Accessible.onPressAction: presencePill.toggle()

        Row {
            anchors.centerIn: parent
            spacing: 6

            Rectangle {
                objectName: "presenceDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: Presence.tierColor(presencePill.away ? "idle" : "active")
            }

            Label {
                id: presenceLabel
                objectName: "presenceLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: header.session && header.session.myPresenceStatus === "online" ? qsTr("Active")
                                                                                     : qsTr("Idle")
                color: Theme.textSecondary
                font.pixelSize: 12
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: presencePill.toggle()
        }
    }

    AvatarTile {
        id: ownAvatar
        objectName: "ownAvatar"
        implicitWidth: 30
        implicitHeight: 30
        Layout.leftMargin: 8
        Layout.topMargin: 0
        Layout.alignment: Qt.AlignVCenter
        radius: 8
        color: Theme.surface
        initialPixelSize: 13
        avatarUrl: header.session ? Conversations.nameText(header.session.myAvatarUrl) : ""
        name: header.session ? Conversations.nameText(header.session.myUsername) : ""
        tappableWithoutPicture: true
        pointingHand: false
        Accessible.name: qsTr("Your profile")
        onTapped: header.openProfile()
    }
}
