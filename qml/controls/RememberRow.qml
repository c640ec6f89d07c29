import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// "Remember me": an 18 px box and its label at the left of a row. A tap on
// the box (its tap area reaches 6 px beyond it) or on the label flips
// `checked`; `active` false ignores taps, and the look stays. Nothing resets
// the choice. A page that keeps the choice as its own property aliases it:
//     property alias rememberChecked: rememberRow.checked
RowLayout {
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
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18
        Layout.alignment: Qt.AlignVCenter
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
        Layout.alignment: Qt.AlignVCenter
        text: qsTr("Remember me")
        color: Theme.textSecondary
        font.pixelSize: 13
        MouseArea {
            anchors.fill: parent
            enabled: row.active
            onClicked: row.toggle()
        }
    }

    Item { Layout.fillWidth: true }
}
