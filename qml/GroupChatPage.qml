import QtQuick
import QtQuick.Controls
import Kavlo

// Group conversation page (placeholder until the group screens land).
Page {
    id: page

    property var session: null
    property int groupId: 0
    property string groupName: ""

    signal back()
    signal openUserProfile(string username)

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.surface }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ToolButton { text: "‹"; onClicked: page.back() }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: page.groupName
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 18
            }
        }
    }
}
