import QtQuick
import QtQuick.Controls
import Kavlo

// Registration page (placeholder until the registration screen lands).
Page {
    id: page

    property var session: null
    property bool skipToVerify: false
    property string prefillUsername: ""

    signal back()
    signal signedUp()

    // Read once, at creation, as the page decides its first step.
    QtObject {
        id: step
        property bool atCode: false
    }
    Component.onCompleted: step.atCode = skipToVerify && prefillUsername.length > 0

    background: Rectangle { color: Theme.bg }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Label {
            text: qsTr("Create account")
            color: Theme.textPrimary
            font.pixelSize: 22
        }
        Label {
            visible: step.atCode
            text: qsTr("Enter the code sent for @%1").arg(page.prefillUsername)
            textFormat: Text.PlainText
            color: Theme.textSecondary
        }
        Button {
            visible: !step.atCode
            text: qsTr("Back")
            onClicked: page.back()
        }
    }
}
