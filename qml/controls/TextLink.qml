import QtQuick
import QtQuick.Controls
import Kavlo

// A centred text link whose press area reaches 8 px beyond it; `active`
// false ignores presses.
Label {
    id: link

    property bool active: true
    readonly property bool pressed: linkArea.pressed

    signal clicked()

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    font.pixelSize: 13
    color: linkArea.pressed ? Theme.textSecondary : Theme.textDim

    MouseArea {
        id: linkArea
        anchors.fill: parent
        anchors.margins: -8
        enabled: link.active
        onClicked: link.clicked()
    }
}
