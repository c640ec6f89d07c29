pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// The settings page's palettes: a grid of the ten swatches, five across,
// the current one ringed in the accent and ticked. A tap asks for that
// palette through `themePicked`; the page saves it to the account.
Grid {
    id: paletteGrid
    objectName: "paletteGrid"
    // Five equal cells across the column; the swatches keep 52 px
    // while five of them fit, narrower they shrink.
    readonly property real cellWidth: ((parent ? parent.width : 0) - 4 * columnSpacing) / 5
    readonly property real swatchSize: Math.min(52, cellWidth)

    signal themePicked(string themeId)

    Layout.fillWidth: true
    columns: 5
    columnSpacing: 12
    rowSpacing: 12

    Repeater {
        model: Theme.order

        delegate: Column {
            id: swatchDelegate
            required property string modelData
            readonly property var palette: Theme.palettes[modelData]
            readonly property bool isSelected: Theme.currentId === modelData
            width: paletteGrid.cellWidth
            spacing: 4

            Rectangle {
                objectName: "swatch_" + swatchDelegate.modelData
                anchors.horizontalCenter: parent.horizontalCenter
                width: paletteGrid.swatchSize
                height: paletteGrid.swatchSize
                radius: 14
                color: swatchDelegate.palette.bg
                border.width: swatchDelegate.isSelected ? 2.5 : 1
                border.color: swatchDelegate.isSelected ? Theme.accent : Theme.border
                Behavior on border.color {
                    ColorAnimation { duration: 150; easing.type: Easing.Linear }
                }

                Accessible.role: Accessible.Button
                Accessible.name: swatchDelegate.palette.name
                Accessible.checkable: true
                Accessible.checked: swatchDelegate.isSelected
                Accessible.onPressAction: paletteGrid.themePicked(swatchDelegate.modelData)

                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 6
                    width: 16
                    height: 16
                    radius: 8
                    color: swatchDelegate.palette.accent
                }

                Label {
                    objectName: "mark"
                    anchors.centerIn: parent
                    visible: swatchDelegate.isSelected
                    text: "✓"
                    font.pixelSize: 18
                    font.bold: true
                    color: swatchDelegate.palette.isDark ? "#FFFFFF" : "#000000"
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: paletteGrid.themePicked(swatchDelegate.modelData)
                }
            }

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: swatchDelegate.palette.name
                font.pixelSize: 10
                color: swatchDelegate.isSelected ? Theme.textPrimary : Theme.textDim
            }
        }
    }
}
