import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo

Item {
    id: root
    width: 800
    height: 700

    ReactionDetailsPopup { id: popup }

    TestCase {
        name: "ReactionDetailsPopup"
        when: windowShown

        function setWindow(w, h) {
            const win = root.Window.window
            win.width = w
            win.height = h
            // The overlay, on which the popup lives, follows the window.
            tryCompare(win.contentItem, "width", w, 10000)
            tryCompare(win.contentItem, "height", h, 10000)
        }

        function cleanup() {
            popup.close()
            tryCompare(popup, "visible", false, 10000)
            setWindow(800, 700)
        }

        function entry(name, emoji, when, avatar) {
            return { userId: 1, displayName: name, avatarUrl: avatar || "", emoji: emoji,
                     createdAt: when, mine: false }
        }

        function rows() {
            const list = findChild(popup.contentItem, "reactionList")
            const found = []
            for (let i = 0; i < list.count; ++i) {
                list.currentIndex = i
                found.push(list.currentItem)
            }
            return found
        }

        function test_formatWhen_data() {
            return [
                { tag: "timestamp", text: "2025-03-04 17:05:09", expected: "17:05 · 2025-03-04" },
                { tag: "empty", text: "", expected: "" },
                { tag: "date alone", text: "2025-03-04", expected: "2025-03-04" },
                { tag: "joined by T", text: "2025-03-04T17:05:09", expected: "2025-03-04T17:05:09" },
                { tag: "two spaces", text: "2025-03-04 17:05 09", expected: "2025-03-04 17:05 09" },
                { tag: "short time", text: "2025-03-04 7:5", expected: "7:5 · 2025-03-04" },
                { tag: "leading space", text: " 17:05:09", expected: "17:05 · " },
                { tag: "trailing space", text: "2025-03-04 ", expected: " · 2025-03-04" }
            ]
        }

        function test_formatWhen(data) {
            compare(popup.formatWhen(data.text), data.expected)
        }

        function test_initials_data() {
            return [
                { tag: "plain", name: "bob", expected: "B" },
                { tag: "empty", name: "", expected: "?" },
                { tag: "missing", name: undefined, expected: "?" },
                { tag: "unknown reactor", name: "Unknown", expected: "U" },
                { tag: "accented", name: "élodie", expected: "É" },
                { tag: "emoji first", name: "😀 Bob", expected: "😀" }
            ]
        }

        function test_initials(data) {
            popup.show([entry(data.name, "👍", "2025-03-04 17:05:09")])
            tryCompare(popup, "opened", true, 10000)
            const tile = findChild(rows()[0], "avatar")
            compare(tile.initial, data.expected)
            verify(findChild(tile, "avatarInitial").visible)
        }

        function test_sortedNewestFirstAndSnapshot() {
            const given = [
                entry("Ann", "👍", "2025-03-04 17:05:09"),
                entry("Ben", "😂", ""),
                entry("Cleo", "❤️", "2025-03-05 08:00:00"),
                entry("", "🔥", "2025-03-04 17:05:10", "")
            ]
            popup.show(given)
            tryCompare(popup, "opened", true, 10000)
            compare(given[0].displayName, "Ann", "the caller's list keeps its order")
            const names = popup.reactions.map(r => r.displayName)
            compare(names, ["Cleo", "", "Ann", "Ben"])

            const shown = rows()
            compare(shown.length, 4)
            compare(findChild(shown[0], "time").text, "08:00 · 2025-03-05")
            compare(findChild(shown[0], "emoji").text, "❤️")
            compare(findChild(shown[1], "avatarInitial").text, "?")
            compare(findChild(shown[1], "name").text, "")
            compare(findChild(shown[3], "time").text, "")

            // Later changes to the caller's list do not reach the popup.
            given.push(entry("Dan", "😮", "2026-01-01 00:00:00"))
            compare(popup.reactions.length, 4)
        }

        function test_plainTextNames() {
            popup.show([entry("<b>Eve</b> &amp;", "👍", "2025-03-04 17:05:09")])
            tryCompare(popup, "opened", true, 10000)
            const row = rows()[0]
            compare(findChild(row, "name").textFormat, Text.PlainText)
            compare(findChild(row, "avatarInitial").text, "<")
        }

        function test_avatarPictureHidesInitial() {
            const pic = fixtures.halves("avatar.png", 60, 60, "#00FF00", "#00FF00")
            popup.show([entry("Ann", "👍", "2025-03-04 17:05:09", pic)])
            tryCompare(popup, "opened", true, 10000)
            verify(!findChild(rows()[0], "avatarInitial").visible)
        }

        function test_size_data() {
            return [
                { tag: "tall window, one reaction", w: 800, h: 700, count: 1, width: 340, height: 420 },
                { tag: "tall window, many reactions", w: 800, h: 700, count: 40, width: 340, height: 420 },
                { tag: "narrow window", w: 360, h: 500, count: 2, width: 312, height: 350 }
            ]
        }

        function test_size(data) {
            setWindow(data.w, data.h)
            const list = []
            for (let i = 0; i < data.count; ++i)
                list.push(entry("User " + i, "👍", "2025-03-04 17:05:" + (10 + i)))
            popup.show(list)
            tryCompare(popup, "opened", true, 10000)
            compare(popup.width, data.width)
            compare(popup.height, data.height)
            compare(popup.x, (data.w - data.width) / 2)
            compare(popup.y, (data.h - data.height) / 2)
            const view = findChild(popup.contentItem, "reactionList")
            verify(view.height > 0)
            compare(view.ScrollBar.vertical.policy,
                    view.contentHeight > view.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff)
        }

        function test_emptyList() {
            popup.show([])
            tryCompare(popup, "opened", true, 10000)
            compare(findChild(popup.contentItem, "reactionList").count, 0)
            verify(findChild(popup.contentItem, "closeButton").visible)
        }

        function test_closing_data() {
            return [{ tag: "button" }, { tag: "Escape" }, { tag: "press outside" }]
        }

        function test_closing(data) {
            popup.show([entry("Ann", "👍", "2025-03-04 17:05:09")])
            tryCompare(popup, "opened", true, 10000)
            if (data.tag === "button")
                mouseClick(findChild(popup.contentItem, "closeButton"))
            else if (data.tag === "Escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(root, 10, 10)
            tryCompare(popup, "visible", false, 10000)
            compare(popup.reactions.length, 1, "the list stays until the next show")
        }
    }
}
