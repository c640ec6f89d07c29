import QtQuick
import QtQuick.Controls
import Kavlo

// A filled, rounded button with a centred label, drawn from items. While
// disabled it takes no tap; the look is the caller's (`color`, `textColor`).
Rectangle {
    id: button

    property string text: ""
    property color textColor: Theme.textPrimary
    property int pixelSize: 13
    property bool bold: false
    // False keeps the arrow cursor over the button.
    property bool pointingHand: true
    readonly property bool pressed: tapArea.pressed

    signal clicked()

    radius: 10
    color: Theme.surfaceAlt

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()

    Label {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: button.text
        color: button.textColor
        font.pixelSize: button.pixelSize
        font.bold: button.bold
    }

    MouseArea {
        id: tapArea
        objectName: "tapArea"
        anchors.fill: parent
        cursorShape: button.pointingHand ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
}
