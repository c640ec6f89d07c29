import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the home page (narrow and wide, the loading
// cover, suggestions, requests, the friend menu, its confirmation and the
// report popup) in two palettes into the working directory. Run by
// scripts/screenshots home in an X server; it crops the narrow pictures.
Item {
    id: root
    width: 1180
    height: 760

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    FakeSession { id: fake }

    Component {
        id: pageComponent
        FriendsPage { height: root.height; session: fake }
    }

    TestCase {
        name: "HomeShots"
        when: windowShown

        property var page: null

        function stamp(secs) {
            const d = new Date(Date.now() - secs * 1000)
            const pad = n => (n < 10 ? "0" : "") + n
            return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                    + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
        }

        function friend(id, username, name, status, seenAgo, messageAgo, unread) {
            return { id: id, username: username, displayName: name, publicKey: "", status: status,
                     lastSeenAt: seenAgo < 0 ? null : stamp(seenAgo),
                     lastMessageAt: messageAgo < 0 ? null : stamp(messageAgo),
                     groupId: null, bio: "", avatarUrl: "", unreadCount: unread }
        }

        function fixture() {
            return {
                friends: [
                    friend(2, "ben", "Ben Okafor", "online", 5, 120, 2),
                    friend(3, "cleo", "Cleo Marsh", "away", 20, 3 * 86400, 0),
                    friend(4, "dan", "Dan Reyes", "offline", 3 * 3600, 12 * 86400, 0),
                    friend(5, "emma", "Emma Stone", "online", 70, -1, 0),
                    friend(6, "finn", "Finn", "offline", -1, -1, 0)
                ],
                groupChats: [
                    { id: 7, name: "Climbing crew", creatorId: 1, currentKeyVersion: 1,
                      lastMessageAt: stamp(600), unread: 120, members: [{}, {}, {}, {}], myKeys: [], people: [] },
                    { id: 8, name: "Book club", creatorId: 2, currentKeyVersion: 1,
                      lastMessageAt: null, unread: 0, members: [{}, {}], myKeys: [], people: [] }
                ],
                pendingRequests: [
                    { id: "40", username: "dora", displayName: "Dora Lin", createdAt: stamp(3600), avatarUrl: "" },
                    { id: "41", username: "gus", displayName: "Gus", createdAt: stamp(7200), avatarUrl: "" }
                ],
                outgoingRequests: [
                    { id: "42", username: "eli", displayName: "Eli Park", createdAt: stamp(1800), avatarUrl: "" }
                ],
                profile: { myUsername: "ann", myAvatarUrl: "", myPresenceStatus: "online" }
            }
        }

        function save(name) {
            wait(400)
            grabImage(root.Window.window.contentItem).save("home-" + name + "-" + Theme.currentId + ".png")
        }

        function show(width, synced) {
            if (page)
                page.destroy()
            wait(0)
            page = createTemporaryObject(pageComponent, root, { width: width })
            if (synced) {
                fake.applySync(fixture())
                tryCompare(page, "loadingFriends", false, 10000)
                wait(300)
            }
            return page
        }

        function shootAll() {
            show(800, false)
            save("loading")

            show(800, true)
            save("narrow")

            show(1180, true)
            const message = (id, mine, text, ago) => ({ id: id, mine: mine, type: "text", createdAt: stamp(ago),
                                                        text: text, imageUrl: "", voiceUrl: "", videoUrl: "",
                                                        durationMs: 0 })
            fake.respond.loadMessages = username => fake.messagesLoaded(username, [
                message(1, false, "Are we still on for the climbing gym tonight?", 900),
                message(2, true, "Yes! 7 pm at the usual place.", 840),
                message(3, false, "Great, I'll bring the spare harness.", 120)
            ])
            page.pickChat("ben", "Ben Okafor")
            save("wide")
            fake.respond.loadMessages = undefined

            show(800, true)
            const field = findChild(page, "addField")
            mouseClick(field)
            for (const ch of "em")
                keyClick(ch)
            fake.userSearchResults([
                { id: 5, username: "emma", displayName: "Emma Stone", avatarUrl: "" },
                { id: 9, username: "emil", displayName: "Emil", avatarUrl: "" },
                { id: 10, username: "emre", displayName: "", avatarUrl: "" }
            ])
            save("suggestions")

            show(800, true)
            page.part("requestsPopup").open()
            save("requests")

            show(800, true)
            const menu = page.part("friendActionMenu")
            menu.openFor(page.unifiedList()[0])
            save("menu")
            menu.close()
            wait(300)
            page.part("confirmPopup").openFor("Remove friend?",
                "Remove Ben Okafor and delete your chat history with them.", "remove", page.unifiedList()[0])
            save("confirm")

            show(800, true)
            const report = page.part("reportPopup")
            report.openFor(page.unifiedList()[0])
            findChild(report.contentItem, "reasonField").text = "Sends me spam links."
            save("report")
        }

        function test_shots() {
            for (const id of ["kavlo", "paper"]) {
                Theme.currentId = id
                shootAll()
            }
            if (page)
                page.destroy()
        }
    }
}
