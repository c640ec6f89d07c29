import QtQuick
import QtQuick.Controls
import Kavlo

// Settings page (placeholder until the settings screen lands).
Page {
    id: page

    property var session: null

    signal back()

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.surface }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ToolButton { text: "‹"; onClicked: page.back() }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Settings")
                color: Theme.textPrimary
                font.pixelSize: 18
            }
        }
    }
}
