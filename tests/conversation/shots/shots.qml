import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the direct conversation page in two palettes
// at two widths into the working directory. Run by scripts/screenshots chat in
// an X server.
Item {
    id: root
    width: 1180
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

    TestCase {
        name: "ChatShots"
        when: windowShown

        property var fake
        property var page

        function serverTime(minutesAgo) {
            const d = new Date(Date.now() - minutesAgo * 60000)
            const pad = n => (n < 10 ? "0" : "") + n
            return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                    + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
        }

        function entry(id, mine, type, extra) {
            const e = { id: id, mine: mine, type: type, text: "", imageUrl: "", voiceUrl: "", videoUrl: "",
                        durationMs: 0, createdAt: serverTime(60 - id) }
            for (const key in extra)
                e[key] = extra[key]
            return e
        }

        function conversation() {
            return [
                entry(1, false, "text", { text: "Are we still on for the hike on Saturday?" }),
                entry(2, true, "text", { text: "Yes! Leaving at 8. Bring water and the good snacks." }),
                entry(3, false, "image", { imageUrl: "qrc:/qt/qml/Kavlo/assets/logo-512.png" }),
                entry(4, true, "video", { videoUrl: "file:///tmp/trail.mp4", durationMs: 65000 }),
                entry(5, false, "text", { text: "Perfect. <b>Tags</b> & entities show as typed 🙂" }),
                entry(6, true, "text", { text: "See you then" })
            ]
        }

        function open(width, cached) {
            if (page)
                page.destroy()
            root.width = width
            fake = createTemporaryObject(fakeComponent, root)
            fake.applySync({ friends: [{ id: 2, username: "mia", displayName: "Mia Novak", status: "online",
                                         lastSeenAt: serverTime(0), avatarUrl: "", unreadCount: 0 }] })
            if (cached)
                fake.respond.loadMessages = u => fake.messagesLoaded(u, conversation())
            page = createTemporaryObject(pageComponent, root, { session: fake, friendUsername: "mia",
                                                                friendDisplayName: "Mia Novak" })
            if (cached) {
                fake.messageStatusesUpdated("mia", 4, 2)
                fake.reactionsUpdated("mia", [
                    { messageId: 2, reactions: [{ userId: 2, emoji: "❤\uFE0F", createdAt: "", mine: false }] },
                    { messageId: 3, reactions: [{ userId: 1, emoji: "😂", createdAt: "", mine: true },
                                                { userId: 2, emoji: "😂", createdAt: "", mine: false }] }])
            }
        }

        function save(name) {
            wait(400)
            grabImage(root).save(name + "-" + Theme.currentId + ".png")
        }

        function shootConversation(width) {
            open(width, true)
            fake.friendTypingChanged("mia", true)
            page.showError("Couldn't react to that message.")
            const list = findChild(page, "messageList")
            tryVerify(() => list.itemAtIndex(5) !== null, 10000)
            wait(100)
            list.positionViewAtEnd()
            list.itemAtIndex(5).openReactionBar()
            save("chat-" + width)
        }

        function shootMenuAndConfirmation(width) {
            open(width, true)
            page.part("chatMenu").open()
            save("chat-menu-" + width)
            findChild(page, "chatMenu").close()
            page.part("deleteChatConfirm").open()
            save("chat-confirm-" + width)
            findChild(page, "deleteChatConfirm").close()
        }

        function shootCover(width) {
            open(width, false)
            save("chat-cover-" + width)
        }

        function test_shots() {
            for (const theme of ["kavlo", "paper"]) {
                Theme.currentId = theme
                for (const width of [1180, 500]) {
                    shootConversation(width)
                    shootMenuAndConfirmation(width)
                    shootCover(width)
                }
            }
            Theme.currentId = "kavlo"
        }
    }
}
