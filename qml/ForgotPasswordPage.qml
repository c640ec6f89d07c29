import QtQuick
import QtQuick.Controls
import Kavlo

// Password reset page (placeholder until the sign-in screens land).
Page {
    id: page

    property var session: null

    signal back()

    background: Rectangle { color: Theme.bg }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Label {
            text: qsTr("Reset password")
            color: Theme.textPrimary
            font.pixelSize: 22
        }
        Button {
            text: qsTr("Back to sign in")
            onClicked: page.back()
        }
    }
}
