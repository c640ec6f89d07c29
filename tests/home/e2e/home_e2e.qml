import QtQuick
import QtTest
import Kavlo
import "../../common"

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

    ScreenTestCase {
        name: "HomeAgainstService"
        when: windowShown

        function rowFor(page, username) {
            const view = child("friendsList", page)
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

            const field = child("addField", annaPage)
            mouseClick(field)
            for (const ch of "bert")
                keyClick(ch)
            mouseClick(child("addButton", annaPage))
            compare(field.text, "")
            tryCompare(child("toastLabel", annaPage), "text", "Friend request sent to bert.", 20000)

            // Bert's next sync brings the request: badge, then the popup's row.
            tryCompare(child("reqCountLabel", bertPage), "text", "1", 20000)
            verify(child("requestsBadge", bertPage).visible)
            mouseClick(child("requestsButton", bertPage))
            const popup = child("requestsPopup", bertPage)
            tryCompare(popup, "opened", true, 20000)
            const row = child("requestRow", popup.contentItem)
            compare(child("requestName", row).text, "anna")
            mouseClick(child("acceptButton", row))
            tryCompare(child("requestsBadge", bertPage), "visible", false, 20000)
            mouseClick(child("closeButton", popup.contentItem))
            tryCompare(popup, "visible", false, 20000)

            tryVerify(() => rowFor(bertPage, "anna") !== null, 20000)
            tryVerify(() => rowFor(annaPage, "bert") !== null, 20000)

            // Anna removes Bert: menu, confirmation, and the row goes.
            mouseClick(child("menuArea", rowFor(annaPage, "bert")))
            const menu = child("friendActionMenu", annaPage)
            tryCompare(menu, "opened", true, 20000)
            mouseClick(child("action-remove", menu.contentItem))
            const confirm = child("confirmPopup", annaPage)
            tryCompare(confirm, "opened", true, 20000)
            mouseClick(child("confirmButton", confirm.contentItem))
            tryVerify(() => rowFor(annaPage, "bert") === null, 20000)
            tryVerify(() => rowFor(bertPage, "anna") === null, 20000)
            compare(child("errorLabel", annaPage).text, "")
        }
    }
}
