import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// The row at the top of a page: a back chevron, then the page title filling
// the rest of the row. Items declared inside an instance follow the title at
// the row's right end (a link, for example). The chevron keeps its colour
// and the arrow cursor whether or not it can be tapped.
RowLayout {
    id: header

    property string title: ""
    // Whether a tap on the chevron emits back().
    property bool backEnabled: true

    signal back()

    spacing: 8

    // The glyph lies in an item of its own: on Qt 6.4 a Label always reports
    // itself to assistive technology as static text, whatever its role.
    Item {
        id: chevron
        objectName: "backChevron"
        readonly property color color: glyph.color
        implicitWidth: glyph.implicitWidth
        implicitHeight: glyph.implicitHeight
        Layout.alignment: Qt.AlignVCenter

        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Back")
        Accessible.onPressAction: if (header.backEnabled) header.back()

        Label {
            id: glyph
            anchors.fill: parent
            text: "‹"
            font.pixelSize: 26
            color: Theme.textPrimary
            Accessible.ignored: true
        }

        MouseArea {
            objectName: "backArea"
            anchors.fill: parent
            anchors.margins: -10
            enabled: header.backEnabled
            onClicked: header.back()
        }
    }

    Label {
        objectName: "pageTitle"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: header.title
        font.pixelSize: 18
        font.bold: true
        color: Theme.textPrimary
        elide: Text.ElideRight
    }
}
