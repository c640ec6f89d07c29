import QtQuick
import QtQuick.Controls

// A bare text that acts as a button; its tap area reaches `tapMargin`
// beyond the text on every side.
Label {
    id: button

    property real tapMargin: 6
    property bool pointingHand: true
    property string accessibleName: text

    signal clicked()

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: button.clicked()

    MouseArea {
        objectName: "tapArea"
        anchors.fill: parent
        anchors.margins: -button.tapMargin
        cursorShape: button.pointingHand ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
}
