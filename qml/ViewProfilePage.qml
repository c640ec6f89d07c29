import QtQuick
import QtQuick.Controls
import Kavlo

// Another user's profile (placeholder until the profile screens land).
Page {
    id: page

    property var session: null
    property string username: ""

    signal back()
    signal openChat(string username, string displayName)

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.surface }
        ToolButton { text: "‹"; onClicked: page.back() }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Label {
            text: "@" + page.username
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 22
        }
        Button {
            text: qsTr("Message")
            onClicked: page.openChat(page.username, page.username)
        }
    }
}
