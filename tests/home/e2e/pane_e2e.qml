import QtQuick
import QtTest
import Kavlo
import "../../common"

// Alice picks Bob into her home page's pane, then narrows the window: the
// pane hides. What Bob writes meanwhile is not read: his ticks stay short of
// read and Alice's list counts it on his row. When the pane shows again it
// marks what it shows read. Real session objects against the local chat
// service.
Item {
    id: root
    width: 1780
    height: 700

    FriendsPage {
        id: alicePage
        width: 1180
        height: root.height
        session: aliceSession
    }

    ChatPage {
        id: bobPage
        x: 1180
        width: 600
        height: root.height
        session: bobSession
        friendUsername: "alice"
        friendDisplayName: "Alice"
    }

    ScreenTestCase {
        name: "HomePaneAgainstService"
        when: windowShown
        subject: alicePage

        function rowFor(username) {
            const view = child("friendsList")
            for (let i = 0; i < view.contentItem.children.length; ++i) {
                const item = view.contentItem.children[i]
                if (item.objectName === "convoRow" && item.modelData.username === username)
                    return item
            }
            return null
        }

        function rowOf(page, text) {
            const model = findChild(page, "messageList").model
            for (let i = 0; i < model.count; ++i) {
                if (model.get(i).text === text)
                    return model.get(i)
            }
            return null
        }

        function test_hiddenPaneLeavesMessagesUnread() {
            verify(serviceReady, "the local chat service runs with two friends signed in")
            tryCompare(alicePage, "loadingFriends", false, 20000)
            tryCompare(bobPage, "loadingMessages", false, 20000)
            tryVerify(() => rowFor("bob") !== null, 20000)
            mouseClick(child("nameLabel", rowFor("bob")))
            const pane = child("chatPane")
            tryCompare(pane, "visible", true, 10000)
            tryCompare(pane, "loadingMessages", false, 20000)

            alicePage.width = 800
            tryCompare(pane, "visible", false, 10000)
            bobPage.sendText("one")
            bobPage.sendText("two")

            // The hidden pane still receives them (delivered), marks nothing
            // read, and the next sync puts the count on Bob's row.
            tryVerify(() => rowOf(pane, "two") !== null, 20000, "the hidden pane goes on receiving")
            tryCompare(rowOf(bobPage, "two"), "status", "delivered", 20000)
            tryCompare(child("unreadLabel", rowFor("bob")), "text", "2", 20000)
            verify(child("unreadBadge", rowFor("bob")).visible)
            compare(rowOf(bobPage, "one").status, "delivered")
            compare(rowOf(bobPage, "two").status, "delivered")

            // Shown again: both are read, and the count goes.
            alicePage.width = 1180
            tryCompare(pane, "visible", true, 10000)
            tryCompare(rowOf(bobPage, "two"), "status", "read", 20000)
            compare(rowOf(bobPage, "one").status, "read")
            tryCompare(child("unreadBadge", rowFor("bob")), "visible", false, 20000)
        }
    }
}
