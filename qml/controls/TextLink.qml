import QtQuick
import QtQuick.Controls
import Kavlo

// A centred text link whose press area reaches `reach` px (8 by default)
// beyond it; `active` false ignores presses.
Label {
    id: link

    property bool active: true
    property real reach: 8
    readonly property bool pressed: linkArea.pressed

    signal clicked()

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    font.pixelSize: 13
    color: linkArea.pressed ? Theme.textSecondary : Theme.textDim

    MouseArea {
        id: linkArea
        anchors.fill: parent
        anchors.margins: -link.reach
        enabled: link.active
        onClicked: link.clicked()
    }
}
