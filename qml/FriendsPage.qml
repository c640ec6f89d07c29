pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// Home page (placeholder until the home screen lands).
Page {
    id: page

    property var session: null

    signal openChat(string username, string displayName)
    signal openProfile()
    signal openUserProfile(string username)
    signal openGroupChat(int groupId, string groupName)

    background: Rectangle { color: Theme.bg }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("Chats")
                color: Theme.textPrimary
                font.pixelSize: 22
            }
            Button {
                text: qsTr("Profile")
                onClicked: page.openProfile()
            }
        }

        Repeater {
            model: page.session ? page.session.friends : []
            delegate: RowLayout {
                id: friendRow
                required property var modelData
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: friendRow.modelData.displayName
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.openChat(friendRow.modelData.username, friendRow.modelData.displayName)
                    }
                }
                Button {
                    text: qsTr("Profile")
                    onClicked: page.openUserProfile(friendRow.modelData.username)
                }
            }
        }

        Repeater {
            model: page.session ? page.session.groupChats : []
            delegate: Label {
                id: groupRow
                required property var modelData
                Layout.fillWidth: true
                text: modelData.name
                textFormat: Text.PlainText
                color: Theme.textPrimary
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.openGroupChat(groupRow.modelData.id, groupRow.modelData.name)
                }
            }
        }

        Item { Layout.fillHeight: true }
    }
}
