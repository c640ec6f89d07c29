import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// Title row of a card popup: the bold title takes the free width, then the
// close mark "✕", whose tap area reaches 8 px beyond the glyph. 16 px
// margins, 10 px between the two.
Item {
    id: header

    property string title: ""

    signal closeClicked()

    implicitHeight: row.implicitHeight + 32

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Label {
            objectName: "popupTitle"
            Layout.fillWidth: true
            text: header.title
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
        }

        TextButton {
            objectName: "closeMark"
            text: "✕"
            accessibleName: qsTr("Close")
            color: Theme.textDim
            font.pixelSize: 16
            tapMargin: 8
            pointingHand: false
            onClicked: header.closeClicked()
        }
    }
}
