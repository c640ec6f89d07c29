import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "qrc:/qt/qml/Kavlo/qml/conversation"

// The composer's emoji panel over a table handed in.
Item {
    id: root
    width: 720
    height: 400

    readonly property var table: [
        { name: "Smileys & Emotion", icon: "😀", emojis: ["😀", "😃", "😄"] },
        { name: "Many", icon: "🐶", emojis: Array.from({ length: 40 }, (_, i) => String.fromCodePoint(0x1F400 + i)) },
        { name: "Symbols", icon: "✅", emojis: ["✅", "\u2764\uFE0F\u200D\uD83D\uDD25", "\u2764\uFE0F\u200D\uD83E\uDE79"] }
    ]

    Component {
        id: panelComponent
        EmojiPanel {
            property var picked: []
            property var tabs: []
            width: 688
            height: 256
            categories: root.table
            onCategoryPicked: index => { tabs = tabs.concat([index]); categoryIndex = index }
            onEmojiPicked: emoji => picked = picked.concat([emoji])
        }
    }

    TestCase {
        name: "EmojiPanel"
        when: windowShown

        function codePoints(text) {
            const list = []
            for (let i = 0; i < text.length; ) {
                const cp = text.codePointAt(i)
                list.push(cp)
                i += cp > 0xFFFF ? 2 : 1
            }
            return list
        }

        function tabCells(panel) {
            return Array.prototype.filter.call(panel.categoryTabs.children, c => c.objectName === "tabCell")
        }

        function cells(panel) {
            return Array.prototype.filter.call(panel.emojiGrid.contentItem.children, c => c.objectName === "emojiCell")
        }

        function test_geometryAndFirstCategory() {
            const panel = createTemporaryObject(panelComponent, root)
            compare(panel.emojiPanelColumn.height, 244)
            compare(panel.emojiGrid.height, 188)
            compare(panel.emojiGrid.width, 676)
            compare(panel.categoryNameLabel.text, "Smileys & Emotion")
            const tabs = tabCells(panel)
            compare(tabs.length, 3)
            verify(Qt.colorEqual(tabs[0].color, Theme.surfaceAlt))
            verify(Qt.colorEqual(tabs[1].color, "transparent"))
            compare(panel.categoryTabs.width, 3 * 32 + 2 * 4)
        }

        function test_tabsAndCells() {
            const panel = createTemporaryObject(panelComponent, root)
            mouseClick(tabCells(panel)[2])
            compare(panel.tabs, [2])
            compare(panel.categoryNameLabel.text, "Symbols")
            verify(Qt.colorEqual(tabCells(panel)[2].color, Theme.surfaceAlt))
            verify(Qt.colorEqual(tabCells(panel)[0].color, "transparent"))
            tryVerify(() => cells(panel).length === 3, 10000)
            // The joined heart is one cell holding all four code points.
            const heart = cells(panel).filter(c => c.modelData.codePointAt(0) === 0x2764 && c.modelData.length > 2)
            compare(heart.length, 2)
            mouseClick(heart[0])
            compare(panel.picked.length, 1)
            compare(codePoints(panel.picked[0]), [0x2764, 0xFE0F, 0x200D, 0x1F525])
            compare(panel.picked[0], heart[0].modelData)
        }

        function test_scrollingStopsAtItsBounds() {
            const panel = createTemporaryObject(panelComponent, root, { categoryIndex: 1, width: 200 })
            const grid = panel.emojiGrid
            // 188 px wide column: 4 cells of 44 px per line, 10 lines of 40.
            tryCompare(grid, "contentHeight", 10 * 44, 10000)
            verify(grid.ScrollBar.vertical.visible || grid.ScrollBar.vertical.size < 1)
            mouseDrag(grid, grid.width / 2, 20, 0, 120)
            tryCompare(grid, "moving", false, 10000)
            compare(grid.contentY, grid.originY, "no overshoot at the top")
            grid.positionViewAtEnd()
            mouseDrag(grid, grid.width / 2, grid.height - 20, 0, -120)
            tryCompare(grid, "moving", false, 10000)
            compare(grid.contentY, grid.originY + grid.contentHeight - grid.height, "none at the end")
        }
    }
}
