import QtQuick
import Kavlo
import "../../tests/common"

// The window of the conversation page benchmark: the home page alone or a
// conversation page, with the stand-in session or a real one, and a small
// spinner that keeps frames coming so that a stall shows as a frame gap.
Item {
    id: harness
    width: 1180
    height: 760

    property var page: null
    property var home: null
    property var rows: []
    // Set by the benchmark for the real-session case.
    property var liveSession: null
    property bool rowAhead: true
    property bool glyphsAhead: true
    // Every voiceEvery-th row is a voice message playing voiceClip (0: text only).
    property int voiceEvery: 0
    property string voiceClip: ""

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    FakeSession {
        id: fake
    }

    Component {
        id: pageComponent
        ChatPage {
            anchors.fill: parent
        }
    }

    Component {
        id: homeComponent
        FriendsPage {
            anchors.fill: parent
        }
    }

    Rectangle {
        id: spinner
        width: 8
        height: 8
        color: Theme.accent
        z: 10
        RotationAnimation on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }

    function entry(id) {
        const mine = id % 3 === 0
        if (voiceEvery > 0 && id % voiceEvery === 0)
            return { id: id, mine: mine, type: "voice", text: "", imageUrl: "", voiceUrl: voiceClip, videoUrl: "",
                     durationMs: 12000, createdAt: "2025-03-04 17:05:09" }
        return { id: id, mine: mine, type: "text",
                 text: (mine ? "Own message " : "Message from the friend ") + id
                       + (id % 5 === 0 ? ", a longer one that wraps onto a second line in the bubble at this width of the column." : ""),
                 imageUrl: "", voiceUrl: "", videoUrl: "", durationMs: 0, createdAt: "2025-03-04 17:05:09" }
    }

    function prepare(count) {
        const list = []
        for (let i = 1; i <= count; ++i)
            list.push(entry(i))
        rows = list
        fake.applySync({ friends: [{ id: 2, username: "bob", displayName: "Bob", status: "online",
                                     lastSeenAt: null, avatarUrl: "", unreadCount: 0 }] })
        fake.respond.loadMessages = u => fake.messagesLoaded(u, harness.rows)
    }

    function showHome() {
        home = homeComponent.createObject(harness, { session: fake })
    }

    function openPage() {
        page = pageComponent.createObject(harness, { session: liveSession || fake, friendUsername: "bob",
                                                     friendDisplayName: "Bob" })
        // The reference for the row the empty list makes ahead: none made.
        if (!rowAhead)
            page.messageList.rowMadeAhead = true
        // The reference for the glyphs the list draws ahead of its rows.
        if (!glyphsAhead)
            page.messageList.glyphsReadied = true
    }

    function closePage() {
        if (page)
            page.destroy()
        page = null
    }

    function findList(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.objectName === "messageList")
                return c
            const inner = findList(c)
            if (inner)
                return inner
        }
        return null
    }

    // The newest row is laid out and ends at the bottom of the view.
    function showsNewest() {
        const l = page ? findList(page) : null
        if (!l || l.count === 0)
            return false
        const last = l.itemAtIndex(l.count - 1)
        if (!last)
            return false
        return Math.abs(last.y + last.height + (l.footerItem ? l.footerItem.height : 0) - (l.contentY + l.height)) < 2
    }

    function scrollBy(dy) {
        const l = findList(page)
        const top = l.originY
        l.contentY = Math.max(top, l.contentY - dy)
        return l.contentY > top
    }

    function rowCount() {
        const l = page ? findList(page) : null
        return l ? l.count : 0
    }

    // Presses play on up to `count` voice rows in view; returns how many.
    function playVoiceInView(count) {
        const l = findList(page)
        let started = 0
        for (let i = 0; i < l.contentItem.children.length && started < count; ++i) {
            const row = l.contentItem.children[i]
            if (row.type !== "voice" || !row.bubble || !row.bubble.voiceContent)
                continue
            const content = row.bubble.voiceContent
            if (content.player === null) {
                content.toggle()
                ++started
            }
        }
        return started
    }

    // Voice players that exist now.
    function voicePlayers() {
        const l = findList(page)
        let n = 0
        for (let i = 0; i < l.contentItem.children.length; ++i) {
            const row = l.contentItem.children[i]
            if (row.type === "voice" && row.bubble && row.bubble.voiceContent && row.bubble.voiceContent.player !== null)
                ++n
        }
        return n
    }

    // A message of `type` from the friend, as the session hands it to the page.
    property int arrivals: 0
    function arrive(type, content) {
        ++arrivals
        fake.messageReceived("bob", String(100000 + arrivals), type, content, "2025-03-04 17:05:09",
                             type === "text" ? 0 : 12000, false)
    }

    // A file accepted in the page's picker.
    function pick(url) {
        page.part("fileDialog").selectedFile = url
        page.part("fileDialog").accepted()
    }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // The newest row's view, when it is a photo row.
    function newestPhotoRow() {
        const l = page ? findList(page) : null
        const row = l && l.count > 0 ? l.itemAtIndex(l.count - 1) : null
        return row && row.type === "image" ? row : null
    }

    // The newest row is a photo and its picture is decoded.
    function newestPhotoShown() {
        const image = findNamed(newestPhotoRow(), "bubbleImage")
        return image !== null && image.status === Image.Ready
    }

    function openViewerOnNewestPhoto() {
        page.part("imageViewer").show(newestPhotoRow().imageUrl)
    }

    function viewerShown() {
        const viewer = page.part("imageViewer")
        const photo = findNamed(viewer.contentItem, "photo")
        return viewer.opened && photo !== null && photo.status === Image.Ready
    }

    function closeViewer() {
        page.part("imageViewer").close()
    }

    // What the GUI thread pays for the newest photo row's text, read from its
    // bubble each time, in ms: one Photos.source() of it, and one conversion
    // of it to a URL (what a photo's image element did with it before).
    property url urlProbe
    function photoSourceCosts() {
        const bubble = newestPhotoRow().bubble
        let t = Date.now()
        let last = ""
        for (let i = 0; i < 2000; ++i)
            last = Photos.source(bubble.imageUrl)
        const source = (Date.now() - t) / 2000
        t = Date.now()
        for (let i = 0; i < 5; ++i) {
            urlProbe = bubble.imageUrl
            urlProbe = ""
        }
        const conversion = (Date.now() - t) / 5
        return [source, conversion, last]
    }
}
