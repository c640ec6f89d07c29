pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls/emoji.js" as Emoji

// The composer's inline emoji panel: a strip of category tabs, the chosen
// category's name and a scrolling grid of its emojis. The page hands in its
// own table and the chosen index and answers the two signals (it keeps the
// index, and appends a picked emoji to its composer's text); the panel
// itself stays open after a pick.
//
// Map of this file:
//   the table, the chosen index, aliases and signals
//   the column
//     category tabs
//     the category's name
//     the emoji grid
Rectangle {
    id: panel

    // The table: EmojiCategory entries { name, icon, emojis }.
    property var categories: []
    // The index of the category shown.
    property int categoryIndex: 0

    readonly property var currentCategory: categoryIndex >= 0 && categoryIndex < categories.length
                                           ? categories[categoryIndex] : null

    readonly property alias emojiPanelColumn: emojiPanelColumn
    readonly property alias categoryTabs: categoryTabs
    readonly property alias categoryNameLabel: categoryNameLabel
    readonly property alias emojiGrid: emojiGrid

    signal categoryPicked(int index)
    signal emojiPicked(string emoji)

    implicitHeight: 256
    radius: 12
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    clip: true
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Emoji")

    // Placed with a plain column and arithmetic: the grid has no natural
    // height, so its height is what the column leaves it.
    Column {
        id: emojiPanelColumn
        objectName: "emojiPanelColumn"
        anchors.fill: parent
        anchors.margins: 6
        spacing: 4

        Row {
            id: categoryTabs
            objectName: "categoryTabs"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 32
            spacing: 4

            Repeater {
                model: panel.categories

                Rectangle {
                    id: tabCell
                    objectName: "tabCell"

                    required property int index
                    required property var modelData

                    width: 32
                    height: 32
                    radius: 8
                    color: index === panel.categoryIndex ? Theme.surfaceAlt : "transparent"
                    Accessible.role: Accessible.PageTab
                    Accessible.name: tabCell.modelData.name
                    Accessible.onPressAction: panel.categoryPicked(tabCell.index)

                    Label {
                        anchors.centerIn: parent
                        text: Emoji.displayText(tabCell.modelData.icon)
                        font.family: Emoji.fontFamily
                        font.pixelSize: 16
                        Accessible.ignored: true
                    }

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: panel.categoryPicked(tabCell.index)
                    }
                }
            }
        }

        Label {
            id: categoryNameLabel
            objectName: "categoryNameLabel"
            width: parent.width
            height: 16
            text: panel.currentCategory ? panel.currentCategory.name : ""
            color: Theme.textDim
            font.pixelSize: 11
        }

        GridView {
            id: emojiGrid
            objectName: "emojiGrid"
            width: parent.width
            height: emojiPanelColumn.height - categoryTabs.height - categoryNameLabel.height
                    - 2 * emojiPanelColumn.spacing
            cellWidth: 44
            cellHeight: 44
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: panel.currentCategory ? panel.currentCategory.emojis : []
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            delegate: Item {
                id: cell
                objectName: "emojiCell"

                required property string modelData

                width: 44
                height: 44
                Accessible.role: Accessible.Button
                Accessible.name: cell.modelData
                Accessible.onPressAction: panel.emojiPicked(cell.modelData)

                Label {
                    anchors.centerIn: parent
                    text: Emoji.displayText(cell.modelData)
                    font.family: Emoji.fontFamily
                    font.pixelSize: 22
                    Accessible.ignored: true
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: panel.emojiPicked(cell.modelData)
                }
            }
        }
    }
}
