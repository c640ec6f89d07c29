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
                required property var modelData
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: parent.modelData.displayName
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.openChat(parent.parent.modelData.username,
                                                 parent.parent.modelData.displayName)
                    }
                }
                Button {
                    text: qsTr("Profile")
                    onClicked: page.openUserProfile(parent.modelData.username)
                }
            }
        }

        Repeater {
            model: page.session ? page.session.groupChats : []
            delegate: Label {
                required property var modelData
                Layout.fillWidth: true
                text: modelData.name
                textFormat: Text.PlainText
                color: Theme.textPrimary
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.openGroupChat(parent.modelData.id, parent.modelData.name)
                }
            }
        }

        Item { Layout.fillHeight: true }
    }
}
