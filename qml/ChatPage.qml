import QtQuick
import QtQuick.Controls
import Kavlo

// Direct conversation page (placeholder until the conversation screen lands).
Page {
    id: page

    property var session: null
    property string friendUsername: ""
    property string friendDisplayName: ""

    signal back()
    signal openProfile(string username)

    // Takes the session's polled conversation back after another page had it.
    function resumeConversation() {
    }

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.surface }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ToolButton { text: "‹"; onClicked: page.back() }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: page.friendDisplayName
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 18
                MouseArea { anchors.fill: parent; onClicked: page.openProfile(page.friendUsername) }
            }
        }
    }
}
