import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo

Item {
    id: root
    width: 1000
    height: 800

    EmojiPickerSheet { id: sheet }

    SignalSpy { id: picked; target: sheet; signalName: "emojiPicked" }

    // Heart on fire and mending heart, built from their code points.
    readonly property string heartOnFire: String.fromCodePoint(0x2764, 0xFE0F, 0x200D, 0x1F525)
    readonly property string mendingHeart: String.fromCodePoint(0x2764, 0xFE0F, 0x200D, 0x1FA79)

    readonly property var table: [
        { name: "Smileys", icon: "😀", emojis: ["😀", "😃", "😄", "😁", "😆", "😅", "🤣", "😂",
                                                "🙂", "🙃", "😉", "😊", "😇", "🥰", "😍"] },
        { name: "Empty", icon: "🐶", emojis: [] },
        { name: "Symbols", icon: "✅", emojis: ["✅", heartOnFire, mendingHeart] }
    ]

    TestCase {
        name: "EmojiPickerSheet"
        when: windowShown

        function part(name) {
            return findChild(sheet.contentItem, name)
        }

        function setWindow(w, h) {
            const win = root.Window.window
            win.width = w
            win.height = h
            // The overlay, on which the popup lives, follows the window.
            tryCompare(win.contentItem, "width", w, 10000)
            tryCompare(win.contentItem, "height", h, 10000)
        }

        function openSheet(list) {
            sheet.openFor(list)
            tryCompare(sheet, "opened", true, 10000)
        }

        function init() {
            picked.clear()
        }

        function cleanup() {
            sheet.close()
            tryCompare(sheet, "visible", false, 10000)
            setWindow(1000, 800)
        }

        function test_geometry_data() {
            return [
                { tag: "1000 x 800", w: 1000, h: 800, width: 460, height: 420, columns: 10 },
                { tag: "400 x 800", w: 400, h: 800, width: 368, height: 420, columns: 7 },
                { tag: "1000 x 600", w: 1000, h: 600, width: 460, height: 360, columns: 10 }
            ]
        }

        function test_geometry(data) {
            setWindow(data.w, data.h)
            openSheet(root.table)
            tryCompare(sheet, "y", data.h - data.height - 16, 10000)
            compare(sheet.width, data.width)
            compare(sheet.height, data.height)
            compare(sheet.x, (data.w - data.width) / 2)
            const grid = part("emojiGrid")
            compare(grid.height, data.height - 80)
            compare(Math.floor(grid.width / grid.cellWidth), data.columns)
            // The tab row stays centred whatever its length.
            const tabs = part("categoryTabs")
            compare(tabs.width, 3 * 32 + 2 * 4)
            fuzzyCompare(tabs.x + tabs.width / 2, grid.width / 2, 0.5)
        }

        function test_emptyList() {
            openSheet([])
            const grid = part("emojiGrid")
            compare(part("categoryTabs").height, 0)
            compare(part("categoryName").text, "")
            compare(grid.count, 0)
            compare(grid.height, sheet.height - 20 - 16 - 12)
            mouseClick(root, 10, 10) // outside the sheet
            tryCompare(sheet, "visible", false, 10000)
            compare(picked.count, 0)
        }

        function test_tabThenCell() {
            openSheet(root.table)
            compare(part("categoryName").text, "Smileys")
            const tab = findChild(part("categoryTabs"), "tab2")
            mouseClick(tab)
            compare(sheet.categoryIndex, 2)
            compare(part("categoryName").text, "Symbols")
            compare(tab.color, Theme.surfaceAlt)
            verify(sheet.opened)
            compare(picked.count, 0)

            const empty = findChild(part("categoryTabs"), "tab1")
            mouseClick(empty)
            compare(part("emojiGrid").count, 0)

            mouseClick(tab)
            const grid = part("emojiGrid")
            tryCompare(grid, "count", 3, 10000)
            // Second cell: heart on fire, handed over exactly as stored.
            mouseClick(grid, 44 + 22, 22)
            compare(picked.count, 1)
            compare(picked.signalArguments[0][0], root.heartOnFire)
            tryCompare(sheet, "visible", false, 10000)
            compare(picked.count, 1)
        }

        function test_closesWithoutSignal_data() {
            return [{ tag: "Escape", escape: true }, { tag: "press outside", escape: false }]
        }

        function test_closesWithoutSignal(data) {
            openSheet(root.table)
            if (data.escape)
                keyClick(Qt.Key_Escape)
            else
                mouseClick(root, root.width / 2, 20)
            tryCompare(sheet, "visible", false, 10000)
            compare(picked.count, 0)
        }

        function test_reopensOnFirstCategory() {
            openSheet(root.table)
            mouseClick(findChild(part("categoryTabs"), "tab2"))
            sheet.close()
            tryCompare(sheet, "visible", false, 10000)
            compare(sheet.categoryIndex, 2)
            openSheet(root.table)
            compare(sheet.categoryIndex, 0)
            compare(part("categoryName").text, "Smileys")
            verify(sheet.categories === root.table, "the caller's list is kept, not a copy")
        }

        function test_scrollBarOnlyWhenNeeded() {
            setWindow(400, 300) // a 180 px sheet: 100 px of grid for 3 rows of 7 cells
            openSheet(root.table)
            const grid = part("emojiGrid")
            verify(grid.contentHeight > grid.height)
            compare(grid.ScrollBar.vertical.policy, ScrollBar.AlwaysOn)
            mouseClick(findChild(part("categoryTabs"), "tab2"))
            compare(grid.ScrollBar.vertical.policy, ScrollBar.AlwaysOff)
        }

        // The tenth column of an overflowing grid lies under the bar: its
        // cells still take the tap.
        function test_tenthColumnUnderTheBar() {
            const many = []
            for (let i = 0; i < 120; ++i)
                many.push(String.fromCodePoint(0x1F600 + (i % 64)) + (i < 64 ? "" : "\uFE0F"))
            openSheet([{ name: "Many", icon: "😀", emojis: many }])
            const grid = part("emojiGrid")
            verify(grid.contentHeight > grid.height)
            tryCompare(grid.ScrollBar.vertical, "visible", true, 10000)
            mouseClick(grid, grid.width - 2, 22)
            compare(picked.count, 1)
            compare(picked.signalArguments[0][0], many[9])
        }

        Label { id: probe; font.family: "Noto Color Emoji"; font.pixelSize: 22; visible: false }

        function test_joinedEmojisDrawAsOne_data() {
            return [{ tag: "heart on fire", emoji: root.heartOnFire },
                    { tag: "mending heart", emoji: root.mendingHeart }]
        }

        function test_joinedEmojisDrawAsOne(data) {
            openSheet(root.table)
            mouseClick(findChild(part("categoryTabs"), "tab2"))
            const grid = part("emojiGrid")
            tryCompare(grid, "count", 3, 10000)
            // The cell draws one picture: as wide as a single emoji.
            const index = data.emoji === root.heartOnFire ? 1 : 2
            grid.currentIndex = index
            const cellLabel = grid.currentItem.children[0]
            probe.text = "✅"
            const one = probe.implicitWidth
            verify(one > 0)
            compare(cellLabel.text.indexOf("\uFE0F\u200D"), -1)
            verify(cellLabel.implicitWidth < one * 1.5,
                   "drawn " + cellLabel.implicitWidth + " px wide, one emoji is " + one)
            compare(cellLabel.font.family, "Noto Color Emoji")
        }
    }
}
