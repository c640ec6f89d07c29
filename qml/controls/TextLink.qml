import QtQuick
import QtQuick.Controls
import Kavlo

// A centred text link whose press area reaches `reach` px (8 by default)
// beyond it; `active` false ignores presses. 13 px unless `font` says
// otherwise; `anchors.horizontalCenter: undefined` puts it at the left.
// (The text lies in an item of its own: on Qt 6.4 a Label always reports
// itself as static text to assistive technology, whatever role it is given.)
Item {
    id: link

    property alias text: label.text
    property alias font: label.font
    property alias topPadding: label.topPadding
    property bool active: true
    property real reach: 8
    readonly property bool pressed: linkArea.pressed

    signal clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: if (active) clicked()

    Label {
        id: label
        anchors.fill: parent
        font.pixelSize: 13
        color: linkArea.pressed ? Theme.textSecondary : Theme.textDim
        Accessible.ignored: true
    }

    MouseArea {
        id: linkArea
        anchors.fill: parent
        anchors.margins: -link.reach
        enabled: link.active
        onClicked: link.clicked()
    }
}
