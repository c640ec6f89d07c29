import QtQuick
import QtTest
import Kavlo

// Alice and Bob, each on a real conversation page with a real session
// object, against the local chat service.
Item {
    id: root
    width: 1200
    height: 760

    ChatPage {
        id: alicePage
        width: 600
        height: 760
        session: aliceSession
        friendUsername: "bob"
        friendDisplayName: "Bob"
    }

    ChatPage {
        id: bobPage
        x: 600
        width: 600
        height: 760
        session: bobSession
        friendUsername: "alice"
        friendDisplayName: "Alice"
    }

    TestCase {
        name: "ChatE2e"
        when: windowShown

        function rowOf(page, text) {
            const model = findChild(page, "messageList").model
            for (let i = 0; i < model.count; ++i) {
                if (model.get(i).text === text)
                    return model.get(i)
            }
            return null
        }

        function delegateOf(page, text) {
            const list = findChild(page, "messageList")
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item && item.text === text)
                    return item
            }
            return null
        }

        function test_conversation() {
            verify(serviceReady, "the local chat service runs with two friends signed in")
            tryCompare(alicePage, "loadingMessages", false, 20000)
            tryCompare(bobPage, "loadingMessages", false, 20000)

            // Alice sends with Enter.
            alicePage.composer.forceActiveFocus()
            alicePage.composer.text = "Hello <b>Bob</b>"
            keyClick(Qt.Key_Return)
            compare(alicePage.composer.text, "")
            verify(rowOf(alicePage, "Hello <b>Bob</b>"))

            // Bob sees it, as typed.
            tryVerify(() => rowOf(bobPage, "Hello <b>Bob</b>") !== null, 20000, "Bob received it")
            compare(rowOf(bobPage, "Hello <b>Bob</b>").mine, false)

            // Alice's row gets its id; Bob's page marked it read: the tick turns blue.
            tryVerify(() => rowOf(alicePage, "Hello <b>Bob</b>").msgId > 0, 20000, "the id came back")
            const messageId = rowOf(alicePage, "Hello <b>Bob</b>").msgId
            compare(rowOf(bobPage, "Hello <b>Bob</b>").msgId, messageId)
            tryCompare(rowOf(alicePage, "Hello <b>Bob</b>"), "status", "read", 20000)
            const tick = findChild(delegateOf(alicePage, "Hello <b>Bob</b>"), "tick")
            compare(String(tick.color), "#4a9eff")

            // Bob's reaction reaches Alice.
            bobPage.sendReaction(messageId, "👍")
            tryVerify(() => {
                const reactions = JSON.parse(rowOf(alicePage, "Hello <b>Bob</b>").reactions)
                return reactions.length === 1 && reactions[0].emoji === "👍" && reactions[0].mine === false
            }, 20000, "the reaction came through the poll")
            const chips = findChild(delegateOf(alicePage, "Hello <b>Bob</b>"), "reactionRow")
            compare(chips.chips.length, 1)
            compare(chips.chips[0].mine, false)

            // Alice deletes the chat: her page empties.
            mouseClick(findChild(alicePage, "menuGlyph"))
            const menu = findChild(alicePage, "chatMenu")
            tryCompare(menu, "opened", true, 10000)
            mouseClick(findChild(alicePage, "deleteChatItem"))
            const confirm = findChild(alicePage, "deleteChatConfirm")
            tryCompare(confirm, "opened", true, 10000)
            mouseClick(findChild(alicePage, "confirmDeleteButton"))
            tryCompare(findChild(alicePage, "messageList"), "count", 0, 20000)
        }
    }
}
