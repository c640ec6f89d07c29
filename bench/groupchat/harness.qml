import QtQuick
import Kavlo
import "../../tests/common"

// The window of the group page benchmark: the home page alone, or a group
// page over a group whose cache holds 10,000 messages from 50 members (the
// session hands the newest 50 at the opening, as the real one does).
Item {
    id: harness
    width: 420
    height: 760

    property var page: null
    property var home: null
    property var cached: []

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    FakeSession {
        id: fake
    }

    Component {
        id: pageComponent
        GroupChatPage {
            anchors.fill: parent
        }
    }

    Component {
        id: homeComponent
        FriendsPage {
            anchors.fill: parent
        }
    }

    function entry(id) {
        const sender = 1 + id % 50
        const kinds = ["text", "text", "text", "image", "text", "voice", "text", "video"]
        const type = kinds[id % kinds.length]
        return { id: String(id), mine: sender === 1, senderId: sender, senderDisplayName: "Member " + sender,
                 senderAvatarUrl: "", type: type,
                 text: type === "text" ? "Message " + id + (id % 5 === 0 ? ", a longer one that wraps onto a second line in the bubble." : "") : "",
                 imageUrl: type === "image" ? "qrc:/qt/qml/Kavlo/assets/logo-512.png" : "",
                 voiceUrl: type === "voice" ? "file:///tmp/bench-none.m4a" : "",
                 videoUrl: type === "video" ? "file:///tmp/bench-none.mp4" : "",
                 durationMs: type === "voice" || type === "video" ? 12000 : 0,
                 createdAt: "2025-03-04 17:05:09" }
    }

    function prepare() {
        const members = []
        for (let i = 1; i <= 50; ++i)
            members.push({ id: i, username: i === 1 ? "ann" : "member" + i, displayName: "Member " + i,
                           avatarUrl: "", publicKey: "" })
        fake.applySync({ groupChats: [{ id: 7, name: "Crowd", creatorId: 1, currentKeyVersion: 1,
                                        members: members, people: [], myKeys: [] }],
                         profile: { myUsername: "ann", myDisplayName: "Ann" } })
        const all = []
        for (let id = 1; id <= 10000; ++id)
            all.push(entry(id))
        cached = all
        fake.respond.loadGroupMessages = gid => fake.groupMessagesLoaded(gid, harness.cached.slice(-50))
        return all.length
    }

    function showHome() {
        home = homeComponent.createObject(harness, { session: fake })
        return true
    }

    function openPage() {
        if (home)
            home.visible = false
        page = pageComponent.createObject(harness, { session: fake, groupId: 7, groupName: "Crowd" })
        return page !== null
    }

    function closePage() {
        if (page)
            page.destroy()
        page = null
        return true
    }

    // The list shows its newest row.
    function showsNewest() {
        return page !== null && page.messageModel.count === 50 && page.messageList.atYEnd
            && page.messageList.contentHeight > page.messageList.height
    }

    function list() {
        return page.messageList
    }
}
