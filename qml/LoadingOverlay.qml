import QtQuick
import QtQuick.Controls

// Covers its parent while the page still waits for its first data: a
// translucent cover in the page colour, a busy indicator and a short label.
// Declare it as the last child of the area to cover. It takes no input.
Item {
    id: overlay

    property bool active: false
    property string label: qsTr("Loading…")

    anchors.fill: parent
    opacity: active ? 1 : 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation { duration: 150; easing.type: Easing.Linear }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
        opacity: 0.85
    }

    Column {
        anchors.centerIn: parent
        spacing: 12

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            running: overlay.active
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: overlay.label
            textFormat: Text.PlainText
            color: Theme.textDim
            font.pixelSize: 13
        }
    }
}
