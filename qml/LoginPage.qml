import QtQuick
import QtQuick.Controls
import Kavlo

// Sign-in page (placeholder until the sign-in screen lands).
Page {
    id: page

    property var session: null

    signal loggedIn()
    signal forgotPassword()
    signal createAccount()
    signal needsVerification(string username)

    background: Rectangle { color: Theme.bg }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "../assets/logo-512.png"
            sourceSize: Qt.size(96, 96)
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Sign in")
            color: Theme.textPrimary
            font.pixelSize: 24
            font.bold: true
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Forgot password?")
            color: Theme.accent
            MouseArea { anchors.fill: parent; onClicked: page.forgotPassword() }
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("New here? Create an account")
            color: Theme.textSecondary
            MouseArea { anchors.fill: parent; onClicked: page.createAccount() }
        }
    }
}
