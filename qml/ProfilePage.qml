import QtQuick
import QtQuick.Controls
import Kavlo

// Own profile page (placeholder until the profile screen lands).
Page {
    id: page

    property var session: null

    signal back()
    signal openSettings()

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.surface }
        ToolButton { text: "‹"; onClicked: page.back() }
        Label {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Settings")
            color: Theme.accent
            MouseArea { anchors.fill: parent; onClicked: page.openSettings() }
        }
    }

    Button {
        anchors.centerIn: parent
        text: qsTr("Disconnect")
        onClicked: if (page.session) page.session.logout()
    }
}
