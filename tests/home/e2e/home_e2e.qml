import QtQuick
import QtTest
import Kavlo

// Anna asks Bert to be friends through her add field; Bert sees the request
// on his badge and in his popup and accepts; after their syncs each lists
// the other; Anna removes Bert through the menu and the confirmation, and
// his row goes. Real session objects against the local chat service.
Item {
    id: root
    width: 840
    height: 700

    FriendsPage {
        id: annaPage
        x: 0
        width: 420
        height: root.height
        session: annaSession
    }

    FriendsPage {
        id: bertPage
        x: 420
        width: 420
        height: root.height
        session: bertSession
    }

    TestCase {
        name: "HomeAgainstService"
        when: windowShown

        function child(page, name, from) {
            const item = findChild(from || page, name)
            verify(item, "no item " + name)
            return item
        }

        function rowFor(page, username) {
            const view = child(page, "friendsList")
            for (let i = 0; i < view.contentItem.children.length; ++i) {
                const item = view.contentItem.children[i]
                if (item.objectName === "convoRow" && item.modelData.username === username)
                    return item
            }
            return null
        }

        function test_friendshipMadeAndEnded() {
            verify(serviceReady, "the local chat service or the sign-ins failed")
            tryCompare(annaPage, "loadingFriends", false, 20000)
            tryCompare(bertPage, "loadingFriends", false, 20000)

            const field = child(annaPage, "addField")
            mouseClick(field)
            for (const ch of "bert")
                keyClick(ch)
            mouseClick(child(annaPage, "addButton"))
            compare(field.text, "")
            tryCompare(child(annaPage, "toastLabel"), "text", "Friend request sent to bert.", 20000)

            // Bert's next sync brings the request: badge, then the popup's row.
            tryCompare(child(bertPage, "reqCountLabel"), "text", "1", 20000)
            verify(child(bertPage, "requestsBadge").visible)
            mouseClick(child(bertPage, "requestsButton"))
            const popup = child(bertPage, "requestsPopup")
            tryCompare(popup, "opened", true, 20000)
            const row = child(bertPage, "requestRow", popup.contentItem)
            compare(child(bertPage, "requestName", row).text, "anna")
            mouseClick(child(bertPage, "acceptButton", row))
            tryCompare(child(bertPage, "requestsBadge"), "visible", false, 20000)
            mouseClick(child(bertPage, "closeButton", popup.contentItem))
            tryCompare(popup, "visible", false, 20000)

            tryVerify(() => rowFor(bertPage, "anna") !== null, 20000)
            tryVerify(() => rowFor(annaPage, "bert") !== null, 20000)

            // Anna removes Bert: menu, confirmation, and the row goes.
            mouseClick(child(annaPage, "menuArea", rowFor(annaPage, "bert")))
            const menu = child(annaPage, "friendActionMenu")
            tryCompare(menu, "opened", true, 20000)
            mouseClick(child(annaPage, "action-remove", menu.contentItem))
            const confirm = child(annaPage, "confirmPopup")
            tryCompare(confirm, "opened", true, 20000)
            mouseClick(child(annaPage, "confirmButton", confirm.contentItem))
            tryVerify(() => rowFor(annaPage, "bert") === null, 20000)
            tryVerify(() => rowFor(bertPage, "anna") === null, 20000)
            compare(child(annaPage, "errorLabel").text, "")
        }
    }
}
