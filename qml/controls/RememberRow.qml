import QtQuick
import QtQuick.Controls
import Kavlo

// "Remember me": an 18 px box and its label at the left of a row. A tap on
// the box (its tap area reaches 6 px beyond it) or on the label flips
// `checked`; `active` false ignores taps, and the look stays. Nothing resets
// the choice. A page that keeps the choice as its own property aliases it:
//     property alias rememberChecked: rememberRow.checked
// A plain Row (not a layout): the sign-in page shows it in its first frame,
// which then needs no layouts module.
Row {
    id: row

    property alias checked: box.checked
    property bool active: true
    property alias text: label.text

    function toggle() {
        if (active)
            box.checked = !box.checked
    }

    spacing: 8

    Rectangle {
        id: box
        objectName: "rememberBox"
        property bool checked: false
        width: 18
        height: 18
        anchors.verticalCenter: parent.verticalCenter
        radius: 5
        color: box.checked ? Theme.accent : "transparent"
        border.width: 1.4
        border.color: box.checked ? Theme.accent : Theme.border

        Accessible.role: Accessible.CheckBox
        Accessible.name: label.text
        Accessible.checkable: true
        Accessible.checked: box.checked
        Accessible.onPressAction: row.toggle()
        Accessible.onToggleAction: row.toggle()

        Label {
            objectName: "rememberMark"
            anchors.centerIn: parent
            text: "✓"
            font.pixelSize: 12
            font.bold: true
            color: Theme.accentText
            visible: box.checked
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            enabled: row.active
            onClicked: row.toggle()
        }
    }

    Label {
        id: label
        objectName: "rememberLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Remember me")
        color: Theme.textSecondary
        font.pixelSize: 13
        MouseArea {
            anchors.fill: parent
            enabled: row.active
            onClicked: row.toggle()
        }
    }
}
