import QtQuick
import QtTest
import Kavlo
import "../../common"

// What the conversation page draws, read back from a real window: sides and
// colours of the bubbles, the text width rule, the typing bubble, the tick
// colours and markup shown as typed.
Item {
    id: root
    width: 720
    height: 760

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    Component {
        id: fakeComponent
        FakeSession {}
    }

    Component {
        id: pageComponent
        ChatPage {
            anchors.fill: parent
        }
    }

    TextMetrics {
        id: metrics
        font.pixelSize: 14
    }

    TestCase {
        id: tc
        name: "ChatPagePixels"
        when: windowShown

        property var fake
        property var page
        property var list

        function entry(id, mine, text, extra) {
            const e = { id: id, mine: mine, type: "text", text: text, imageUrl: "", voiceUrl: "",
                        videoUrl: "", durationMs: 0, createdAt: "2025-03-04 17:05:09" }
            for (const key in extra || {})
                e[key] = extra[key]
            return e
        }

        function open(entries) {
            fake = createTemporaryObject(fakeComponent, root)
            fake.respond.loadMessages = u => fake.messagesLoaded(u, entries)
            page = createTemporaryObject(pageComponent, root, { session: fake, friendUsername: "bob",
                                                                friendDisplayName: "Bob" })
            list = findChild(page, "messageList")
            tryVerify(() => list.count === entries.length && list.itemAtIndex(entries.length - 1) !== null, 10000)
            tryCompare(findChild(page, "loadingCover"), "visible", false, 10000)
        }

        // The colour at a point of an item, in the window's pixels.
        function pixelAt(item, x, y) {
            const p = item.mapToItem(root, x, y)
            const image = grabImage(root)
            return image.pixel(Math.round(p.x), Math.round(p.y))
        }

        function near(actual, expected, what) {
            const a = Qt.color(actual), e = Qt.color(expected)
            const d = Math.max(Math.abs(a.r - e.r), Math.abs(a.g - e.g), Math.abs(a.b - e.b))
            verify(d < 0.03, what + ": " + actual + " is not " + expected)
        }

        function cleanup() {
            Theme.currentId = "kavlo"
        }

        function test_sidesAndColours_data() {
            return [{ tag: "kavlo", theme: "kavlo" }, { tag: "paper", theme: "paper" }]
        }

        function test_sidesAndColours(data) {
            Theme.currentId = data.theme
            open([entry(1, false, "theirs"), entry(2, true, "mine")])
            const theirs = findChild(list.itemAtIndex(0), "bubble")
            const mine = findChild(list.itemAtIndex(1), "bubble")
            compare(theirs.x, 0)
            compare(mine.x + mine.width, list.width)
            waitForRendering(page)
            near(pixelAt(theirs, theirs.width - 4, theirs.height / 2), Theme.bubbleTheirs, "friend's bubble")
            near(pixelAt(mine, 4, mine.height / 2), Theme.bubbleMine, "own bubble")
            compare(String(findChild(list.itemAtIndex(0), "bubbleText").color), String(Theme.bubbleTheirsText))
            compare(String(findChild(list.itemAtIndex(1), "bubbleText").color), String(Theme.bubbleMineText))
        }

        function test_textWidthRule() {
            const longText = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua."
            const longWord = "Supercalifragilisticexpialidocious".repeat(4)
            open([entry(1, false, "Hi"), entry(2, true, longText), entry(3, false, longWord),
                  entry(4, true, "<b>x</b> &amp; <img src=\"http://127.0.0.1:9/x.png\">")])
            const rowWidth = list.width
            compare(rowWidth, 696)
            metrics.text = "Hi"
            const shortBubble = findChild(list.itemAtIndex(0), "bubble")
            fuzzyCompare(shortBubble.width, metrics.advanceWidth + 24, 1)
            const wrapped = findChild(list.itemAtIndex(1), "bubble")
            compare(wrapped.width, 0.75 * rowWidth)
            const wrappedText = findChild(list.itemAtIndex(1), "bubbleText")
            verify(wrappedText.lineCount > 1)
            verify(wrappedText.contentWidth <= 0.75 * rowWidth - 20)
            const word = findChild(list.itemAtIndex(2), "bubbleText")
            compare(findChild(list.itemAtIndex(2), "bubble").width, 0.75 * rowWidth)
            verify(word.lineCount > 1, "a word longer than the line is broken inside")
            // Markup shows as typed: the bubble is as wide as the characters.
            const markup = findChild(list.itemAtIndex(3), "bubbleText")
            compare(markup.text, "<b>x</b> &amp; <img src=\"http://127.0.0.1:9/x.png\">")
            compare(markup.textFormat, Text.PlainText)
            metrics.text = markup.text
            fuzzyCompare(findChild(list.itemAtIndex(3), "bubble").width,
                         Math.min(metrics.advanceWidth + 24, 0.75 * rowWidth), 1)
        }

        function test_typingBubble() {
            open([entry(1, false, "hi")])
            fake.friendTypingChanged("bob", true)
            tryVerify(() => list.footerItem && list.footerItem.height === 36, 10000)
            const bubble = findChild(list.footerItem, "typingBubble")
            compare(bubble.width, 59)
            compare(bubble.height, 32)
            compare(bubble.x, 0)
            waitForRendering(page)
            near(pixelAt(bubble, 4, 16), Theme.surface, "typing bubble")
            fake.friendTypingChanged("bob", false)
            compare(list.footerItem.height, 0)
        }

        function tickPixels(tick) {
            // the darkest or most saturated pixel of the drawn check marks
            const image = grabImage(root)
            const origin = tick.mapToItem(root, 0, 0)
            let best = null
            for (let y = 0; y < tick.height; ++y) {
                for (let x = 0; x < tick.width; ++x) {
                    const c = Qt.color(image.pixel(Math.round(origin.x + x), Math.round(origin.y + y)))
                    const bg = Qt.color(Theme.bg)
                    const d = Math.abs(c.r - bg.r) + Math.abs(c.g - bg.g) + Math.abs(c.b - bg.b)
                    if (best === null || d > best.d)
                        best = { d: d, c: c }
                }
            }
            return best.c
        }

        function test_tickColours_data() {
            return [{ tag: "kavlo", theme: "kavlo" }, { tag: "paper", theme: "paper" }]
        }

        function test_tickColours(data) {
            Theme.currentId = data.theme
            open([entry(1, true, "read"), entry(2, true, "delivered"), entry(3, true, "sent"),
                  entry(4, false, "theirs")])
            fake.messageStatusesUpdated("bob", 2, 1)
            const tick = i => findChild(list.itemAtIndex(i), "tick")
            compare(tick(3).visible, false, "the friend's rows show no tick")
            for (let i = 0; i < 3; ++i)
                compare(tick(i).visible, true)
            waitForRendering(page)
            tryVerify(() => {
                const c = tickPixels(tick(0))
                return Math.abs(c.r - Qt.color("#4A9EFF").r) < 0.08 && Math.abs(c.b - Qt.color("#4A9EFF").b) < 0.08
            }, 10000, "the read tick is blue")
            // Each icon is loaded on its own: wait for it to be drawn, then
            // read its colour.
            for (const i of [1, 2]) {
                tryVerify(() => {
                    const c = Qt.color(tickPixels(tick(i))), bg = Qt.color(Theme.bg)
                    return Math.abs(c.r - bg.r) + Math.abs(c.g - bg.g) + Math.abs(c.b - bg.b) > 0.1
                }, 10000, "tick " + i + " is drawn")
                near(tickPixels(tick(i)), Theme.textDimmer, "tick " + i)
            }
            verify(String(tick(1).source).endsWith("check-delivered.svg"))
            verify(String(tick(2).source).endsWith("check-sent.svg"))
        }
    }
}
