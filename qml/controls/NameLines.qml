import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// A profile's two centred name lines under its picture: the display name
// (17 px, bold) and "@" with the user name (13 px), 16 px apart, as plain text.
ColumnLayout {
    id: lines

    property string displayName: ""
    property string username: ""

    spacing: 16

    Label {
        objectName: "displayNameLine"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: lines.displayName
        textFormat: Text.PlainText
        font.pixelSize: 17
        font.bold: true
        color: Theme.textPrimary
    }

    Label {
        objectName: "usernameLine"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: "@" + lines.username
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.textDim
    }
}
