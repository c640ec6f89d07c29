import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// "Remember me": an 18 px box and its label at the left of a row. A tap on
// the box (its tap area reaches 6 px beyond it) or on the label emits
// toggled(); the page flips its own choice, which comes back as `checked`.
// `active` false ignores taps; the look stays.
RowLayout {
    id: row

    property bool checked: false
    property bool active: true
    property alias text: label.text

    signal toggled()

    spacing: 8

    Rectangle {
        id: box
        objectName: "rememberBox"
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18
        Layout.alignment: Qt.AlignVCenter
        radius: 5
        color: row.checked ? Theme.accent : "transparent"
        border.width: 1.4
        border.color: row.checked ? Theme.accent : Theme.border

        Accessible.role: Accessible.CheckBox
        Accessible.name: label.text
        Accessible.checkable: true
        Accessible.checked: row.checked
        Accessible.onPressAction: if (row.active) row.toggled()
        Accessible.onToggleAction: if (row.active) row.toggled()

        Label {
            objectName: "rememberMark"
            anchors.centerIn: parent
            text: "✓"
            font.pixelSize: 12
            font.bold: true
            color: Theme.accentText
            visible: row.checked
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            enabled: row.active
            onClicked: row.toggled()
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
            onClicked: row.toggled()
        }
    }

    Item { Layout.fillWidth: true }
}
