import QtQuick
import QtTest
import Kavlo
import "../common"

// The direct conversation's emoji table as the page hands it to its panel and
// to the reaction picker.
Item {
    id: root
    width: 400
    height: 600

    Component {
        id: fakeComponent
        FakeSession {}
    }

    Component {
        id: pageComponent
        ChatPage {}
    }

    TestCase {
        name: "EmojiTable"
        when: windowShown

        property var categories

        function initTestCase() {
            const fake = createTemporaryObject(fakeComponent, root)
            const page = createTemporaryObject(pageComponent, root, { session: fake })
            categories = page.emojiCategories
            verify(categories)
        }

        function codePoints(text) {
            const out = []
            for (const ch of text)
                out.push(ch.codePointAt(0))
            return out
        }

        function test_categories() {
            const expected = [
                ["Smileys & Emotion", "😀", 119], ["People & Body", "👋", 81],
                ["Animals & Nature", "🐶", 150], ["Food & Drink", "🍏", 112],
                ["Activities", "⚽", 83], ["Travel & Places", "🚗", 84],
                ["Objects", "⌚", 71], ["Symbols", "✅", 31]
            ]
            compare(categories.length, expected.length)
            let total = 0
            for (let i = 0; i < expected.length; ++i) {
                compare(categories[i].name, expected[i][0])
                compare(categories[i].icon, expected[i][1])
                compare(categories[i].icon, categories[i].emojis[0], "the tab shows the first emoji")
                compare(categories[i].emojis.length, expected[i][2], expected[i][0])
                total += categories[i].emojis.length
            }
            compare(total, 731)
        }

        function test_noDuplicates() {
            const seen = {}
            for (const category of categories) {
                for (const emoji of category.emojis) {
                    verify(seen[emoji] === undefined, emoji + " in " + category.name + " and " + seen[emoji])
                    seen[emoji] = category.name
                }
            }
        }

        // Every element with the emoji presentation selector, by tab, as the
        // code points besides U+FE0F; the joined sequences in full.
        function test_selectorInventory() {
            const expected = [
                [0x2639, 0x2620],
                [0x1F590, 0x270C, 0x261D, 0x270D, 0x1F441, 0x2764, 0x262E, 0x271D, 0x262A, 0x1F549,
                 0x2638, 0x2721, 0x262F, 0x1F5E8, 0x1F5EF],
                [0x1F577, 0x2618, 0x2604, 0x2600, 0x1F324, 0x1F325, 0x2601, 0x1F326, 0x1F327, 0x26C8,
                 0x1F329, 0x1F328, 0x2744, 0x2603, 0x1F32C, 0x1F32A, 0x1F32B],
                [0x1F336, 0x1F37D],
                [0x26F8, 0x26F7, 0x1F3CB, 0x26F9, 0x1F3CC, 0x1F396, 0x1F3F5, 0x1F397, 0x1F39F, 0x265F],
                [0x1F3CE, 0x1F3CD, 0x2708, 0x1F6E9, 0x1F6F3, 0x26F4, 0x1F5FA, 0x1F3D6, 0x1F3DD, 0x1F3DC,
                 0x26F0, 0x1F3D4, 0x1F3D5, 0x1F3DB, 0x26E9],
                [0x2328, 0x1F5A5, 0x1F5A8, 0x1F5B1, 0x1F4FD, 0x260E, 0x1F399, 0x23F1, 0x1F570, 0x1F56F,
                 0x2696, 0x2699, 0x1F5E1, 0x2694, 0x1F6E1, 0x26B0, 0x1F6CF, 0x1F6CB],
                [0x2716, 0x267B, 0x26A0, 0x303D, 0x2733, 0x2734, 0x2747, 0x00A9, 0x00AE, 0x2122,
                 0x1F170, 0x1F171, 0x1F17E, 0x1F17F,
                 [0x2764, 0xFE0F, 0x200D, 0x1F525], [0x2764, 0xFE0F, 0x200D, 0x1FA79]]
            ]
            let withSelector = 0
            for (let tab = 0; tab < expected.length; ++tab) {
                const found = []
                for (const emoji of categories[tab].emojis) {
                    const cps = codePoints(emoji)
                    if (cps.indexOf(0xFE0F) < 0)
                        continue
                    if (cps.length === 2) {
                        compare(cps[1], 0xFE0F, "the selector follows its base")
                        found.push(cps[0])
                    } else {
                        found.push(cps)
                    }
                }
                compare(JSON.stringify(found), JSON.stringify(expected[tab]), categories[tab].name)
                withSelector += found.length
            }
            compare(withSelector, 95, "93 base-and-selector elements and the two joined sequences")
        }

        // The joined hearts are one element each (one place in the grid).
        function test_joinedHearts() {
            const symbols = categories[7].emojis
            compare(symbols[29], "\u2764\uFE0F\u200D\uD83D\uDD25")
            compare(symbols[30], "\u2764\uFE0F\u200D\uD83E\uDE79")
        }
    }
}
