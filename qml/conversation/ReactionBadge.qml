import QtQuick
import QtQuick.Controls
import Kavlo

// The small round "+" on a bubble's corner that opens the row's quick
// reaction bar.
Rectangle {
    id: badge

    signal clicked()

    width: 25
    height: 25
    radius: 13
    color: hover.containsMouse ? Theme.surfaceAlt : Theme.surface
    border.width: 1
    border.color: hover.containsMouse ? Theme.accent : Theme.border

    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Add reaction")
    Accessible.onPressAction: badge.clicked()

    Behavior on color { ColorAnimation { duration: 120 } }
    Behavior on border.color { ColorAnimation { duration: 120 } }

    Label {
        anchors.centerIn: parent
        text: "+"
        font.pixelSize: 14
        font.bold: true
        color: hover.containsMouse ? Theme.accent : Theme.textDim
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: badge.clicked()
    }
}
