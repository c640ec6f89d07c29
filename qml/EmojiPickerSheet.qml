pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "controls/emoji.js" as Emoji

// Bottom sheet from which one emoji is picked, for a reaction: category tabs
// over a scrolling grid of the owner's emoji table. A tap on a cell reports
// the emoji through emojiPicked and closes the sheet; Escape or a press
// outside closes it without a word. The owner remembers what it is for.
//
// Map of this file:
//   the table shown, openFor()
//   the sheet's entrance
//   the column: category tabs, the category's name, the emoji grid
Popup {
    id: sheet

    // The table shown (EmojiCategory entries: name, icon, emojis), the
    // caller's own list, never changed here.
    property var categories: []
    property int categoryIndex: 0
    readonly property var currentCategory: categories && categoryIndex >= 0
                                           && categoryIndex < categories.length
                                           ? categories[categoryIndex] : null

    signal emojiPicked(string emoji)

    function openFor(categoryList) {
        categories = categoryList
        categoryIndex = 0
        open()
    }

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 32, 460) : 368
    height: parent ? Math.min(parent.height * 0.6, 420) : 420
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 16 : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation {
            property: "y"
            from: sheet.parent ? sheet.parent.height : 700
            to: sheet.parent ? sheet.parent.height - sheet.height - 16 : 0
            duration: 220
            easing.type: Easing.OutCubic
        }
    }
    exit: null

    background: Rectangle {
        color: Theme.surface
        radius: 16
        border.width: 1
        border.color: Theme.border
    }

    Item {
        anchors.fill: parent

        Column {
            id: column
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6

            Row {
                id: categoryTabs
                objectName: "categoryTabs"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4

                Repeater {
                    model: sheet.categories ? sheet.categories.length : 0

                    delegate: Rectangle {
                        id: tab
                        required property int index
                        readonly property var category: sheet.categories[index]
                        objectName: "tab" + index
                        width: 32
                        height: 32
                        radius: 8
                        color: index === sheet.categoryIndex ? Theme.surfaceAlt : "transparent"

                        Accessible.role: Accessible.PageTab
                        Accessible.name: tab.category ? tab.category.name : ""
                        Accessible.onPressAction: sheet.categoryIndex = tab.index

                        Label {
                            anchors.centerIn: parent
                            text: tab.category ? Emoji.displayText(tab.category.icon) : ""
                            font.family: Emoji.fontFamily
                            font.pixelSize: 16
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: sheet.categoryIndex = tab.index
                        }
                    }
                }
            }

            Label {
                objectName: "categoryName"
                width: parent.width
                height: 16
                text: sheet.currentCategory ? sheet.currentCategory.name : ""
                color: Theme.textDim
                font.pixelSize: 11
                elide: Text.ElideRight
            }

            GridView {
                id: emojiGrid
                objectName: "emojiGrid"
                width: parent.width
                height: column.height - categoryTabs.height - 16 - 2 * column.spacing
                cellWidth: 44
                cellHeight: 44
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                highlightFollowsCurrentItem: false
                currentIndex: -1
                model: sheet.currentCategory ? sheet.currentCategory.emojis : []

                // The ten columns fill the grid's width: the bar only shows
                // the position and takes no presses, which go to the cells
                // beneath it (the grid scrolls by wheel and drag).
                ScrollBar.vertical: ScrollBar {
                    objectName: "emojiGridBar"
                    interactive: false
                    policy: emojiGrid.contentHeight > emojiGrid.height ? ScrollBar.AlwaysOn
                                                                       : ScrollBar.AlwaysOff
                }

                delegate: Item {
                    id: cell
                    required property string modelData
                    width: 44
                    height: 44

                    Accessible.role: Accessible.Button
                    Accessible.name: cell.modelData
                    Accessible.onPressAction: cell.pick()

                    function pick() {
                        sheet.emojiPicked(cell.modelData)
                        sheet.close()
                    }

                    Label {
                        anchors.centerIn: parent
                        text: Emoji.displayText(cell.modelData)
                        font.family: Emoji.fontFamily
                        font.pixelSize: 22
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: cell.pick()
                    }
                }
            }
        }
    }
}
