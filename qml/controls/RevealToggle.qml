import QtQuick
import QtQuick.Controls
import Kavlo

// "SHOW" / "HIDE" at the right end of a password FieldBox; a click flips
// `shown`. `active` false ignores presses. (The text lies in an item of
// its own: on Qt 6.4 a Label always reports itself as static text to
// assistive technology, whatever role it is given.)
Item {
    id: toggle

    property bool shown: false
    property bool active: true
    readonly property bool pressed: toggleArea.pressed
    readonly property string text: label.text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    anchors.right: parent.right
    anchors.rightMargin: 14
    anchors.verticalCenter: parent.verticalCenter

    Accessible.role: Accessible.Button
    Accessible.name: shown ? qsTr("Hide password") : qsTr("Show password")
    Accessible.onPressAction: if (active) shown = !shown

    Label {
        id: label
        anchors.fill: parent
        text: toggle.shown ? qsTr("HIDE") : qsTr("SHOW")
        font.pixelSize: 11
        font.letterSpacing: 1
        color: toggleArea.pressed ? Theme.textPrimary : Theme.textDim
        Accessible.ignored: true
    }

    MouseArea {
        id: toggleArea
        anchors.fill: parent
        anchors.margins: -10
        enabled: toggle.active
        onClicked: toggle.shown = !toggle.shown
    }
}
