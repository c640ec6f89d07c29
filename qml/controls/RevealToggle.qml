import QtQuick
import QtQuick.Controls
import Kavlo

// "SHOW" / "HIDE" at the right end of a password FieldBox; a click flips
// `shown`. `active` false ignores presses.
Label {
    id: toggle

    property bool shown: false
    property bool active: true
    readonly property bool pressed: toggleArea.pressed

    anchors.right: parent.right
    anchors.rightMargin: 14
    anchors.verticalCenter: parent.verticalCenter
    text: shown ? qsTr("HIDE") : qsTr("SHOW")
    font.pixelSize: 11
    font.letterSpacing: 1
    color: toggleArea.pressed ? Theme.textPrimary : Theme.textDim

    MouseArea {
        id: toggleArea
        anchors.fill: parent
        anchors.margins: -10
        enabled: toggle.active
        onClicked: toggle.shown = !toggle.shown
    }
}
