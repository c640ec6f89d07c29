import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The direct conversation page's state and its handling of the session's
// conversation signals, driven by the stand-in session (which answers inside
// the calls, as the real one does with cached rows and refused sends).
Item {
    id: root
    width: 720
    height: 760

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

    Component {
        id: holderComponent
        Item { anchors.fill: parent }
    }

    Component {
        id: stackedPageComponent
        ChatPage {
            Component.onDestruction: tc.destroyedPages += 1
        }
    }

    Component {
        id: stackComponent
        StackView {
            anchors.fill: parent
        }
    }

    TestCase {
        id: tc
        name: "ChatPage"
        when: windowShown

        property var fake
        property var page
        property int destroyedPages: 0

        // A MessageEntry as the session hands it over.
        function entry(id, mine, extra) {
            const e = { id: id, mine: mine, type: "text", text: "m" + id, imageUrl: "", voiceUrl: "",
                        videoUrl: "", durationMs: 0, createdAt: "2025-03-04 17:05:09" }
            for (const key in extra || {})
                e[key] = extra[key]
            return e
        }

        function entries(ids) {
            return ids.map(id => entry(id, id % 2 === 0))
        }

        function model(p) {
            return findChild(p || page, "messageList").model
        }

        function rows(p) {
            const m = model(p)
            const out = []
            for (let i = 0; i < m.count; ++i) {
                const r = m.get(i)
                out.push({ msgId: r.msgId, mine: r.mine, type: r.type, text: r.text, imageUrl: r.imageUrl,
                           voiceUrl: r.voiceUrl, videoUrl: r.videoUrl, durationMs: r.durationMs,
                           createdAt: r.createdAt, status: r.status, reactions: r.reactions,
                           clientNonce: r.clientNonce })
            }
            return out
        }

        function ids(p) {
            return rows(p).map(r => r.msgId)
        }

        // A page for bob whose load is answered at once with `cached`
        // (like a cached opening), or left outstanding when it is null.
        function openPage(cached, extraProps) {
            if (cached !== null)
                fake.respond.loadMessages = u => fake.messagesLoaded(u, cached)
            const props = { session: fake, friendUsername: "bob", friendDisplayName: "Bob" }
            for (const key in extraProps || {})
                props[key] = extraProps[key]
            const p = createTemporaryObject(pageComponent, root, props)
            verify(p)
            return p
        }

        // The last row (and the typing footer) ends at the view's bottom.
        function atEnd(list) {
            const last = list.itemAtIndex(list.count - 1)
            if (!last)
                return false
            const footer = list.footerItem ? list.footerItem.height : 0
            return Math.abs(last.y + last.height + footer - (list.contentY + list.height)) < 2
        }

        function send(text) {
            page.composer.text = text
            page.sendButton.trigger()
        }

        // The time now as the service writes it.
        function serverTimeNow() {
            const d = new Date()
            const pad = n => (n < 10 ? "0" : "") + n
            return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                    + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
        }

        function init() {
            fake = createTemporaryObject(fakeComponent, root)
            fake.applySync({ friends: [
                { id: 2, username: "bob", displayName: "Bob", status: "online", lastSeenAt: serverTimeNow(),
                  avatarUrl: "", unreadCount: 0 },
                { id: 3, username: "carol", displayName: "Carol", status: "offline", lastSeenAt: null,
                  avatarUrl: "", unreadCount: 0 }
            ] })
        }

        // --- loading ----------------------------------------------------------

        function test_loadFillsRowsAndMarksTheLastRead() {
            page = openPage([entry(5, false), entry(6, true)])
            compare(ids(), [5, 6])
            compare(page.loadingMessages, false)
            compare(findChild(page, "loadingCover").visible, false, "a cached opening shows no cover")
            const read = fake.callsNamed("markRead")
            compare(read.length, 1)
            compare(read[0].args, ["bob", "6"], "the last entry is marked read, also when it is the user's own")
        }

        function test_emptyLoadMarksNothing() {
            page = openPage([])
            compare(model().count, 0)
            compare(page.loadingMessages, false)
            compare(fake.callsNamed("markRead").length, 0)
        }

        // An empty conversation makes a row view ahead of its first message
        // (the first of a process is slow to make): the row is made with the
        // delegate's roles, nothing of it is left in the list, and the first
        // message then shows as the only row.
        function test_emptyListMakesARowAhead() {
            failOnWarning(/MessageList|Required property|TypeError|initial propert/)
            page = openPage([])
            const list = findChild(page, "messageList")
            tryVerify(() => list.rowMadeAhead, 10000)
            compare(list.count, 0)
            fake.messageReceived("bob", "40", "text", "the first", "2025-03-04 17:05:09", 0, false)
            tryCompare(list, "count", 1)
            tryVerify(() => list.itemAtIndex(0) !== null && list.itemAtIndex(0).visible, 10000)
            compare(list.itemAtIndex(0).text, "the first")
            let views = 0
            for (let i = 0; i < list.contentItem.children.length; ++i)
                views += list.contentItem.children[i].objectName === "messageDelegate" ? 1 : 0
            compare(views, 1, "the row made ahead is not among the list's views")
        }

        // The list draws the glyphs of its rows ahead, in the rows' own font
        // (regular and bold), then drops them; its rows are not touched.
        function test_rowGlyphsAreDrawnAheadAndDropped() {
            failOnWarning(/MessageList|GlyphWarmup|TypeError/)
            page = openPage([entry(5, false), entry(6, true)])
            const list = findChild(page, "messageList")
            const warmup = findChild(list, "glyphWarmup")
            verify(warmup)
            warmup.framesLeft = 1000000 // kept while its fonts are looked at
            tryVerify(() => warmup.status === Loader.Ready, 10000)
            tryVerify(() => list.itemAtIndex(0) !== null && list.itemAtIndex(0).visible, 10000)
            const body = findChild(list.itemAtIndex(0), "bubbleText")
            const regular = findChild(warmup.item, "warmupRegular")
            const bold = findChild(warmup.item, "warmupBold")
            compare(regular.font.family, body.font.family)
            compare(regular.font.weight, body.font.weight)
            compare(bold.font.family, body.font.family)
            verify(bold.font.bold)
            for (const ch of "Message 0123456789:…")
                verify(regular.text.indexOf(ch) >= 0, ch)
            // Dropped after a frame that drew it, also in a window where
            // nothing else changes.
            warmup.framesLeft = 2
            tryVerify(() => list.glyphsReadied && warmup.item === null, 10000)
            compare(list.count, 2)
        }

        // The first row fixes the role types: a null time and a null length in
        // it must not make those roles untyped for the rows after it.
        function test_nullFieldsOfTheFirstRowAreCoerced() {
            page = openPage([entry(1, false, { createdAt: null, durationMs: null, type: "voice", text: "",
                                               voiceUrl: "file:///a.m4a" }),
                             entry(2, false, { type: "video", text: "", videoUrl: "file:///v.mp4",
                                               durationMs: 65000, createdAt: "2025-03-04 09:07:00" })])
            const r = rows()
            compare(r[0].createdAt, "")
            compare(r[0].durationMs, 0)
            compare(r[1].durationMs, 65000)
            compare(r[1].createdAt, "2025-03-04 09:07:00")
            compare(r[1].videoUrl, "file:///v.mp4")
        }

        // Every voice bubble draws the page's one stylised pattern.
        function test_voiceRowsDrawThePagesPattern() {
            page = openPage([entry(1, false, { type: "voice", text: "", voiceUrl: "file:///a.m4a", durationMs: 3000 })])
            compare(page.voiceWaveformPattern, [0.35, 0.7, 0.45, 0.9, 0.55, 0.3, 0.8, 0.5, 0.65, 0.4, 0.95, 0.6,
                                                0.3, 0.75, 0.45, 0.85, 0.6, 0.4])
            const list = findChild(page, "messageList")
            tryVerify(() => list.itemAtIndex(0) !== null && list.itemAtIndex(0).bubble.voiceContent !== null, 10000)
            compare(list.itemAtIndex(0).bubble.voiceContent.waveform, page.voiceWaveformPattern)
        }

        function test_receivedContentGoesToItsRole_data() {
            return [
                { tag: "text", type: "text", role: "text" },
                { tag: "image", type: "image", role: "imageUrl" },
                { tag: "voice", type: "voice", role: "voiceUrl" },
                { tag: "video", type: "video", role: "videoUrl" },
                { tag: "another type", type: "sticker", role: "" }
            ]
        }

        function test_receivedContentGoesToItsRole(data) {
            page = openPage([])
            fake.clearCalls()
            fake.messageReceived("bob", "40", data.type, "CONTENT", "2025-03-04 17:05:09", 0, false)
            const r = rows()[0]
            compare(r.msgId, 40)
            compare(r.type, data.type)
            for (const role of ["text", "imageUrl", "voiceUrl", "videoUrl"])
                compare(r[role], role === data.role ? "CONTENT" : "", role)
            compare(r.status, "sent")
            compare(r.reactions, "[]")
            compare(fake.callsNamed("markRead")[0].args, ["bob", "40"])
        }

        // --- signals of another conversation ----------------------------------

        function test_signalsOfAnotherUserChangeNothing_data() {
            return [
                { tag: "messagesLoaded", emit: f => f.messagesLoaded("carol", [tc.entry(9, false)]) },
                { tag: "messageReceived", emit: f => f.messageReceived("carol", "9", "text", "x", "", 0, false) },
                { tag: "ownMessageIdAssigned", emit: f => f.ownMessageIdAssigned("carol", "9", "nonce-1") },
                { tag: "messageStatusesUpdated", emit: f => f.messageStatusesUpdated("carol", 99, 99) },
                { tag: "chatCleared", emit: f => f.chatCleared("carol") },
                { tag: "friendTypingChanged", emit: f => f.friendTypingChanged("carol", true) },
                { tag: "reactionsUpdated", emit: f => f.reactionsUpdated("carol", [
                    { messageId: 2, reactions: [{ userId: 3, emoji: "👍", createdAt: "", mine: false }] }]) }
            ]
        }

        function test_signalsOfAnotherUserChangeNothing(data) {
            page = openPage([entry(1, false), entry(2, true)])
            send("pending")
            fake.messageStatusesUpdated("bob", 2, 0)
            const before = JSON.stringify(rows())
            fake.clearCalls()
            data.emit(fake)
            compare(JSON.stringify(rows()), before)
            compare(page.friendTyping, false)
            compare(fake.calls.length, 0, "no call: " + JSON.stringify(fake.calls))
        }

        // --- change of friend ---------------------------------------------------

        function test_changeOfFriendWithACachedLoad() {
            page = openPage([entry(1, false), entry(2, true)])
            page.emojiPanelOpen = true
            page.emojiCategoryIndex = 3
            page.friendTyping = true
            page.composer.text = "draft"
            verify(page.lastTypingSentAt > 0)
            // carol's cache answers inside loadMessages, before the change ends.
            fake.respond.loadMessages = u => fake.messagesLoaded(u, u === "carol" ? [tc.entry(7, false)] : [])
            fake.clearCalls()
            page.friendUsername = "carol"
            compare(ids(), [7], "the cached rows arrived inside the call and stay")
            compare(page.loadingMessages, false)
            compare(page.composer.text, "")
            compare(page.emojiPanelOpen, false)
            compare(page.emojiCategoryIndex, 3, "the category is kept")
            compare(page.friendTyping, false)
            compare(page.lastTypingSentAt, 0)
            compare(fake.callNames(), ["loadMessages", "markRead"], "emptying the composer sends no heartbeat")
            // A late answer for the previous friend is dropped.
            fake.messagesLoaded("bob", [entry(1, false)])
            compare(ids(), [7])
        }

        function test_noFriendStopsThePollAndEmpties() {
            page = openPage(null, { friendUsername: "" })
            compare(fake.callNames(), ["stopMessagePolling"])
            compare(page.loadingMessages, true, "the flag is left as it was")
            page.friendUsername = "bob"
            fake.messagesLoaded("bob", [entry(1, false)])
            compare(model().count, 1)
            fake.clearCalls()
            page.friendUsername = ""
            compare(fake.callNames(), ["stopMessagePolling"])
            compare(model().count, 0)
            compare(page.loadingMessages, false)
        }

        // --- statuses -------------------------------------------------------------

        function test_statusesFollowBothMarks_data() {
            return [
                { tag: "delivered and read", delivered: 12, read: 10, statuses: ["read", "delivered", "delivered"] },
                { tag: "all read", delivered: 14, read: 14, statuses: ["read", "read", "read"] },
                { tag: "a mark going down", delivered: 10, read: 0, statuses: ["delivered", "sent", "sent"],
                  before: [14, 14] },
                { tag: "0/0", delivered: 0, read: 0, statuses: ["sent", "sent", "sent"], before: [14, 12] }
            ]
        }

        function test_statusesFollowBothMarks(data) {
            // own 10, 11, 12; the friend's 13; an unacknowledged own row at 0
            page = openPage([entry(10, true), entry(11, true), entry(12, true), entry(13, false)])
            send("not yet acknowledged")
            if (data.before)
                fake.messageStatusesUpdated("bob", data.before[0], data.before[1])
            fake.messageStatusesUpdated("bob", data.delivered, data.read)
            const r = rows()
            compare([r[0].status, r[1].status, r[2].status], data.statuses)
            compare(r[3].status, "sent", "the friend's row keeps its status")
            compare(r[4].status, "sent", "a row at id 0 keeps its status")
        }

        // A run of updates, with own rows arriving between them: after each,
        // every own row shows the tick the two marks give it, and an update
        // whose marks did not move changes no row.
        function test_statusUpdatesTouchOnlyChangedTicks() {
            page = openPage([entry(10, true), entry(11, false), entry(12, true), entry(13, true)])
            const m = model()
            const counter = Qt.createQmlObject("import QtQuick; Connections { function onDataChanged() { "
                                               + "counter.hits += 1 } property int hits: 0; id: counter }", root)
            counter.target = m
            const expect = (d, r) => rows().filter(x => x.mine && x.msgId !== 0).map(
                                 x => [x.msgId, x.msgId <= r ? "read" : x.msgId <= d ? "delivered" : "sent"])
            const shown = () => rows().filter(x => x.mine && x.msgId !== 0).map(x => [x.msgId, x.status])
            const steps = [
                { marks: [12, 10] },
                { marks: [12, 10], unchanged: true },
                { marks: [15, 15] },
                // an own row that arrives below the marks takes its tick at the next update
                { before: () => fake.messageReceived("bob", "14", "text", "from my other device", "", 0, true),
                  marks: [15, 15] },
                { before: () => { send("hello"); fake.ownMessageIdAssigned("bob", "16", "nonce-1") },
                  marks: [16, 15] },
                { marks: [12, 0] },
                { marks: [12, 0], unchanged: true }
            ]
            for (let i = 0; i < steps.length; ++i) {
                if (steps[i].before)
                    steps[i].before()
                counter.hits = 0
                fake.messageStatusesUpdated("bob", steps[i].marks[0], steps[i].marks[1])
                compare(shown(), expect(steps[i].marks[0], steps[i].marks[1]), "step " + i)
                if (steps[i].unchanged)
                    compare(counter.hits, 0, "step " + i + " touched a row")
            }
            counter.destroy()
        }

        // --- own ids by nonce -----------------------------------------------------

        function test_idsGoToTheRowOfTheirSend_data() {
            return [
                { tag: "in order", answers: [["20", "nonce-1"], ["21", "nonce-2"]], ids: [20, 21] },
                { tag: "out of order", answers: [["21", "nonce-2"], ["20", "nonce-1"]], ids: [20, 21] },
                { tag: "one answered", answers: [["21", "nonce-2"]], ids: [0, 21] },
                { tag: "an unknown nonce", answers: [["22", "nonce-9"]], ids: [0, 0] }
            ]
        }

        function test_idsGoToTheRowOfTheirSend(data) {
            page = openPage([])
            send("first")
            send("second")
            compare(rows().map(r => r.clientNonce), ["nonce-1", "nonce-2"])
            for (const a of data.answers)
                fake.ownMessageIdAssigned("bob", a[0], a[1])
            compare(ids(), data.ids)
        }

        // A send refused inside the call (it returns no nonce) behind one that
        // is still outstanding: the outstanding one's id is not taken, and the
        // refused row never shows a tick.
        function test_refusedSendKeepsIdZero() {
            page = openPage([])
            send("goes out")
            fake.respond.sendChatMessage = () => { fake.chatError("Your encryption keys aren't ready -- try logging out and back in."); return "" }
            send("refused")
            compare(rows().map(r => r.text), ["goes out", "refused"], "the refused row is appended all the same")
            compare(page.composer.text, "")
            fake.ownMessageIdAssigned("bob", "30", "nonce-1")
            fake.messageStatusesUpdated("bob", 30, 30)
            const r = rows()
            compare([r[0].msgId, r[0].status], [30, "read"])
            compare([r[1].msgId, r[1].status], [0, "failed"])
        }

        // A refused send, at once or by the service's answer: its row says
        // "Not sent" in place of the tick, and the next load drops it while a
        // row still outstanding stays.
        function test_refusedSendShowsNotSentAndGoes_data() {
            return [
                { tag: "refused at once", atOnce: true },
                { tag: "refused by the service", atOnce: false }
            ]
        }

        function test_refusedSendShowsNotSentAndGoes(data) {
            page = openPage([entry(1, false)])
            if (data.atOnce)
                fake.respond.sendChatMessage = () => { fake.chatError("Don't have bob's key yet -- they may need to log in at least once first."); return "" }
            send("never went")                           // nonce-1 unless refused at once
            fake.respond.sendChatMessage = undefined
            send("outstanding")
            if (!data.atOnce) {
                fake.chatError("Message didn't send.")
                fake.messageSendFailed("carol", "nonce-1") // another conversation's
                compare(rows()[1].status, "sent")
                fake.messageSendFailed("bob", "nonce-1")
            }
            compare(rows().map(r => r.status), ["sent", "failed", "sent"])
            const list = findChild(page, "messageList")
            tryVerify(() => list.itemAtIndex(1) !== null)
            const failedRow = list.itemAtIndex(1)
            verify(!findChild(failedRow, "tick").visible)
            compare(String(findChild(failedRow, "tick").source), "") // no icon file asked for
            const label = findChild(failedRow, "notSentLabel")
            verify(label.visible)
            compare(label.text, "Not sent")
            verify(findChild(list.itemAtIndex(2), "tick").visible)
            verify(String(findChild(list.itemAtIndex(2), "tick").source).endsWith("/check-sent.svg"))

            fake.messagesLoaded("bob", [entry(1, false)])
            compare(rows().map(r => r.text), ["m1", "outstanding"])
        }

        // A load answer that lacks a message just sent keeps its row after the
        // loaded ones; when its id then arrives and is already loaded, the
        // kept row goes (the loaded row stands for it).
        function test_rebuildKeepsOwnRowsTheAnswerLacks() {
            page = openPage([entry(1, false), entry(2, true)])
            send("a")                                    // nonce-1
            fake.messagesLoaded("bob", [entry(1, false), entry(2, true), entry(3, false)])
            compare(ids(), [1, 2, 3, 0])
            compare(rows()[3].text, "a")
            fake.ownMessageIdAssigned("bob", "4", "nonce-1")
            compare(ids(), [1, 2, 3, 4])

            send("b")                                    // nonce-2
            // The answer already holds "a" (4) and "b" (5), before b's id came.
            fake.messagesLoaded("bob", [entry(1, false), entry(2, true), entry(3, false),
                                        entry(4, true, { text: "a" }), entry(5, true, { text: "b" })])
            compare(ids(), [1, 2, 3, 4, 5, 0], "a is loaded, b is kept at 0")
            fake.ownMessageIdAssigned("bob", "5", "nonce-2")
            compare(ids(), [1, 2, 3, 4, 5], "the kept row of an already loaded message is removed")
            compare(rows().map(r => r.text), ["m1", "m2", "m3", "a", "b"])
        }

        function test_rowsFromTheServiceHaveNoNonce() {
            page = openPage([entry(1, true)])
            fake.messageReceived("bob", "2", "text", "x", "", 0, true)
            compare(rows().map(r => r.clientNonce), ["", ""])
            fake.ownMessageIdAssigned("bob", "9", "")
            compare(ids(), [1, 2])
        }

        // --- taking the conversation back ------------------------------------------

        // The pane (a) and a page pushed over it (b) for the same friend; b
        // loaded last. Whatever the order of a's take-back and b's
        // destruction, b must not stop the conversation a loads afterwards.
        function test_takeBack_data() {
            return [
                { tag: "destroyed before the take-back", destroyFirst: true },
                { tag: "destroyed after the take-back", destroyFirst: false }
            ]
        }

        function test_takeBack(data) {
            fake.respond.loadMessages = u => fake.messagesLoaded(u, [tc.entry(1, false)])
            const a = createTemporaryObject(pageComponent, root, { session: fake, friendUsername: "bob" })
            const holder = createTemporaryObject(holderComponent, root)
            const b = pageComponent.createObject(holder, { session: fake, friendUsername: "bob" })
            const destroyB = () => {
                b.destroy()
                tryVerify(() => holder.children.length === 0, 10000)
            }
            fake.clearCalls()
            if (data.destroyFirst) {
                destroyB()
                a.resumeConversation()
            } else {
                a.resumeConversation()
                destroyB()
            }
            const names = fake.callNames()
            const lastLoad = names.lastIndexOf("loadMessages")
            verify(lastLoad >= 0, "a loaded again: " + names)
            verify(names.lastIndexOf("stopMessagePolling") < lastLoad, "nothing stopped a's conversation: " + names)
            // Nothing more to take back: no further load.
            fake.clearCalls()
            a.resumeConversation()
            compare(fake.callNames(), [])
        }

        // The same through a real page stack: the page beneath takes the
        // conversation back when it is on top again.
        function test_takeBackOnTheStack() {
            fake.respond.loadMessages = u => fake.messagesLoaded(u, [tc.entry(1, false)])
            destroyedPages = 0
            const stack = createTemporaryObject(stackComponent, root)
            stack.push(stackedPageComponent, { session: fake, friendUsername: "bob" }, StackView.Immediate)
            const first = stack.currentItem
            stack.push(stackedPageComponent, { session: fake, friendUsername: "carol" }, StackView.Immediate)
            fake.clearCalls()
            stack.pop()
            tryVerify(() => stack.depth === 1 && stack.busy === false, 10000)
            tryVerify(() => fake.callsNamed("loadMessages").length === 1, 10000)
            compare(fake.callsNamed("loadMessages")[0].args, ["bob"])
            tryVerify(() => tc.destroyedPages === 1, 10000)
            const names = fake.callNames()
            verify(names.lastIndexOf("stopMessagePolling") < names.indexOf("loadMessages"), names)
            compare(first.StackView.status, StackView.Active)
        }

        function test_destroyedLastLoaderStopsThePoll() {
            const holder = createTemporaryObject(holderComponent, root)
            const p = pageComponent.createObject(holder, { session: fake, friendUsername: "bob" })
            fake.clearCalls()
            p.destroy()
            tryVerify(() => fake.callNames().indexOf("stopMessagePolling") >= 0, 10000)
        }

        // --- reactions -------------------------------------------------------------

        function test_toggleOwnReaction_data() {
            const own = e => ({ userId: 0, emoji: e, createdAt: "", mine: true })
            const friend = e => ({ userId: 2, emoji: e, createdAt: "2025-03-04 17:05:09", mine: false })
            return [
                { tag: "add", before: [], pick: "👍", after: [own("👍")] },
                { tag: "take back", before: [{ userId: 1, emoji: "👍", createdAt: "x", mine: true }], pick: "👍", after: [] },
                { tag: "replace in place", before: [{ userId: 1, emoji: "👍", createdAt: "x", mine: true }, friend("❤\uFE0F")],
                  pick: "😂", after: [own("😂"), friend("❤\uFE0F")] },
                { tag: "join the friend's", before: [friend("❤\uFE0F")], pick: "❤\uFE0F",
                  after: [friend("❤\uFE0F"), own("❤\uFE0F")] },
                { tag: "a heart without the selector is another emoji", before: [{ userId: 1, emoji: "❤\uFE0F", createdAt: "", mine: true }],
                  pick: "❤", after: [own("❤")] }
            ]
        }

        function test_toggleOwnReaction(data) {
            page = openPage([entry(10, false)])
            fake.reactionsUpdated("bob", [{ messageId: 10, reactions: data.before }])
            fake.clearCalls()
            page.sendReaction(10, data.pick)
            compare(JSON.parse(rows()[0].reactions), data.after)
            compare(fake.callNames(), ["reactToMessage"])
            compare(fake.lastCall().args, ["10", data.pick])
        }

        function test_snapshots_data() {
            return [
                { tag: "replaces the optimistic state", snapshot: [{ messageId: 10, reactions: [
                    { userId: 1, emoji: "👍", createdAt: "2025-03-04 17:05:09", mine: true }] }],
                  expected: [[{ userId: 1, emoji: "👍", createdAt: "2025-03-04 17:05:09", mine: true }], []] },
                { tag: "an empty list removes all", snapshot: [{ messageId: 10, reactions: [] }], expected: [[], []] },
                { tag: "an unknown id changes nothing", snapshot: [{ messageId: 99, reactions: [
                    { userId: 2, emoji: "😮", createdAt: "", mine: false }] }],
                  expected: [[{ userId: 0, emoji: "😂", createdAt: "", mine: true }], []] },
                { tag: "an id given as text", snapshot: [{ messageId: "11", reactions: [
                    { userId: 2, emoji: "😮", createdAt: "", mine: false }] }],
                  expected: [[{ userId: 0, emoji: "😂", createdAt: "", mine: true }],
                             [{ userId: 2, emoji: "😮", createdAt: "", mine: false }]] }
            ]
        }

        function test_snapshots(data) {
            page = openPage([entry(10, false), entry(11, true)])
            page.sendReaction(10, "😂")
            fake.reactionsUpdated("bob", data.snapshot)
            const r = rows()
            compare(JSON.parse(r[0].reactions), data.expected[0])
            compare(JSON.parse(r[1].reactions), data.expected[1])
        }

        // A row without a service id offers no reaction: no badge, no bar, and
        // a reaction sent for id 0 is dropped (it would land on another
        // unconfirmed row and post message id 0).
        function test_noReactionsAtIdZero() {
            page = openPage([entry(10, false)])
            send("fresh")
            send("fresher")
            const list = findChild(page, "messageList")
            tryVerify(() => list.itemAtIndex(2) !== null, 10000)
            const item = list.itemAtIndex(2)
            compare(findChild(item, "addReactionButton").visible, false)
            item.openReactionBar()
            verify(item.reactionBar === null || !item.reactionBar.opened, "no bar at id 0")
            fake.clearCalls()
            page.sendReaction(0, "👍")
            page.sendReaction("0", "👍")
            page.sendReaction(null, "👍")
            compare(fake.calls.length, 0)
            compare(rows().map(r => r.reactions), ["[]", "[]", "[]"])
            // Once the id has come, the row takes reactions.
            fake.ownMessageIdAssigned("bob", "12", "nonce-2")
            compare(findChild(item, "addReactionButton").visible, true)
            page.sendReaction(12, "👍")
            compare(fake.lastCall().args, ["12", "👍"])
        }

        // The quick bar stays 4 px inside its row, under the badge (or under
        // the chips when they reach lower); a quick cell reacts and closes it.
        function test_quickBar() {
            page = openPage([entry(10, false, { text: "hi" }), entry(11, true, { text: "yo" })])
            const list = findChild(page, "messageList")
            tryVerify(() => list.itemAtIndex(1) !== null, 10000)
            const theirs = list.itemAtIndex(0)
            const mine = list.itemAtIndex(1)
            theirs.openReactionBar()
            const bar = theirs.reactionBar
            tryCompare(bar, "opened", true, 10000)
            compare(bar.width, 254)
            compare(bar.height, 50)
            compare(bar.x, 4, "a badge near the left edge")
            compare(bar.y, Math.max(theirs.addReactionButton.y + theirs.addReactionButton.height,
                                    theirs.reactionRow.y + theirs.reactionRow.height) + 6)
            bar.close()
            mine.openReactionBar()
            tryCompare(mine.reactionBar, "opened", true, 10000)
            compare(mine.reactionBar.x, mine.width - 254 - 4, "a badge near the right edge")
            const cells = findChildren(mine.reactionBar.contentItem, "quickCell")
            compare(cells.map(c => c.modelData), ["👍", "❤\uFE0F", "😂", "😮", "😢"])
            fake.clearCalls()
            mouseClick(cells[2])
            compare(fake.lastCall().args, ["11", "😂"])
            tryCompare(mine.reactionBar, "opened", false, 10000)
            // With chips the bar opens below them.
            mine.openReactionBar()
            tryCompare(mine.reactionBar, "opened", true, 10000)
            compare(mine.reactionBar.y, mine.reactionRow.y + 25 + 6)
        }

        // A tap on a photo or a video opens its viewer; a press-and-hold on it
        // opens the quick bar and no viewer.
        function test_bubblePresses() {
            page = openPage([entry(10, false, { type: "image", text: "", imageUrl: "qrc:/qt/qml/Kavlo/assets/logo-512.png" }),
                             entry(11, true, { type: "video", text: "", videoUrl: "file:///nowhere/v.mp4", durationMs: 65000 })])
            const list = findChild(page, "messageList")
            tryVerify(() => list.itemAtIndex(1) !== null, 10000)
            const photo = findChild(list.itemAtIndex(0), "bubbleImage")
            compare(photo.sourceSize.width, 2 * photo.width, "decoded at twice the shown size")
            mousePress(photo, 20, 20)
            tryVerify(() => list.itemAtIndex(0).reactionBar !== null && list.itemAtIndex(0).reactionBar.opened, 10000)
            mouseRelease(photo, 20, 20)
            compare(page.imageViewer === null || !page.imageViewer.opened, true, "the release after a hold is no tap")
            list.itemAtIndex(0).reactionBar.close()
            mouseClick(photo, 20, 20)
            const imageViewer = findChild(page, "imageViewer")
            tryCompare(imageViewer, "opened", true, 10000)
            imageViewer.close()
            const video = findChild(list.itemAtIndex(1), "bubbleVideo")
            compare(findChild(video, "durLabel").text, "1:05")
            mouseClick(video, 20, 20)
            const videoViewer = findChild(page, "videoViewer")
            tryCompare(videoViewer, "opened", true, 10000)
            videoViewer.close()
            tryCompare(videoViewer, "visible", false, 10000)
        }

        // A row's view that leaves the list is handed to another message: it
        // keeps nothing of the first one. Parked, it is hidden and its open
        // quick bar, its player and a press still held on it go; taken again,
        // it shows its new message and no bar or player of the old one.
        function test_reusedRowKeepsNothingOfItsLastMessage() {
            const many = []
            for (let i = 1; i <= 60; ++i)
                many.push(i === 58 ? entry(i, false, { type: "voice", text: "", voiceUrl: "file:///nowhere/clip.mp4",
                                                       durationMs: 5000 })
                                   : entry(i, i % 3 === 0))
            page = openPage(many)
            const list = findChild(page, "messageList")
            tryVerify(() => atEnd(list), 10000)
            const voiceRow = list.itemAtIndex(57)
            const barRow = list.itemAtIndex(58)
            const heldRow = list.itemAtIndex(59)
            tryVerify(() => voiceRow.bubble.voiceContent !== null, 10000)
            voiceRow.bubble.voiceContent.toggle()
            verify(voiceRow.bubble.voiceContent.player !== null)
            barRow.openReactionBar()
            const bar = barRow.reactionBar
            tryCompare(bar, "opened", true, 10000)
            mousePress(findChild(heldRow, "holdArea"), 10, 10)

            list.positionViewAtBeginning()
            tryVerify(() => list.itemAtIndex(0) !== null, 10000)
            for (const parked of [voiceRow, barRow, heldRow])
                verify(!parked.visible, "a parked row is hidden")
            verify(bar === null || !bar.opened, "the parked row's bar closed")
            compare(barRow.reactionBar, null)
            verify(voiceRow.bubble.voiceContent.player === null, "the parked row's player went")
            // The press held on a parked row ends: no bar opens for whatever
            // message the view shows next.
            wait(Qt.styleHints.mousePressAndHoldInterval + 300)
            compare(heldRow.reactionBar, null)
            mouseRelease(findChild(heldRow, "holdArea"), 10, 10)

            list.positionViewAtEnd()
            tryVerify(() => voiceRow.visible && barRow.visible && heldRow.visible, 10000,
                      "the views are taken again")
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row === null)
                    continue
                compare(row.text, many[i].text, "row " + i + " shows its own message")
                compare(row.type, many[i].type)
                compare(row.reactionBar, null, "row " + i + " has no bar")
                const content = row.bubble.voiceContent
                verify(content === null || content.player === null, "row " + i + " has no player")
            }
        }

        // The picker reacts to the row whose "+" cell opened it.
        function test_pickerReactsToItsRow() {
            page = openPage([entry(10, false), entry(11, true)])
            const list = findChild(page, "messageList")
            tryVerify(() => list.itemAtIndex(1) !== null, 10000)
            const row = list.itemAtIndex(1)
            row.openReactionBar()
            tryCompare(row.reactionBar, "opened", true, 10000)
            mouseClick(findChildren(row.reactionBar.contentItem, "moreCell")[0])
            compare(page.pendingReactMsgId, 11)
            const sheet = findChild(page, "reactionEmojiSheet")
            tryCompare(sheet, "opened", true, 10000)
            compare(row.reactionBar.opened, false)
            fake.clearCalls()
            sheet.emojiPicked("🐶")
            compare(fake.callsNamed("reactToMessage").map(c => c.args), [["11", "🐶"]])
            compare(JSON.parse(rows()[1].reactions).map(r => r.emoji), ["🐶"])
        }

        function findChildren(item, name) {
            let out = []
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.objectName === name)
                    out.push(c)
                out = out.concat(findChildren(c, name))
            }
            return out
        }

        // --- error line --------------------------------------------------------------

        function test_errorEndsTheLoadAndStays4000MsAfterTheLatest() {
            page = openPage(null)
            compare(page.loadingMessages, true)
            const label = findChild(page, "errorLabel")
            fake.chatError("Couldn't send that friend request.")
            compare(page.loadingMessages, false, "any error ends the loading state")
            compare(label.visible, true)
            const first = Date.now()
            tryVerify(() => Date.now() - first > 1500, 10000)
            fake.chatError("Message didn't send.")
            const second = Date.now()
            compare(label.text, "Message didn't send.")
            tryCompare(label, "text", "", 10000)
            verify(Date.now() - second >= 3900, "cleared " + (Date.now() - second) + " ms after the latest")
            compare(label.visible, false)
        }

        // --- composer ------------------------------------------------------------------

        // The heartbeat goes out on a text change to a non-empty text more than
        // 800 ms after the previous one, with the page's clock.
        function test_heartbeat() {
            let now = 100000
            page = openPage([], { currentTimeMs: () => now })
            const beats = () => fake.callsNamed("sendTypingHeartbeat").length
            page.composer.text = "h"
            compare(beats(), 1, "the first change sends at once")
            compare(fake.lastCall().args, ["bob"])
            now += 400
            page.composer.text = "he"
            compare(beats(), 1)
            now = 100800
            page.composer.text = "hel"
            compare(beats(), 1, "exactly 800 ms later sends nothing")
            now = 100801
            page.composer.text = "hell"
            compare(beats(), 2)
            now += 5000
            page.composer.text = ""
            compare(beats(), 2, "an emptied text sends nothing")
            page.friendUsername = "carol"
            compare(page.lastTypingSentAt, 0)
            now += 1
            page.composer.text = "x"
            compare(beats(), 3, "the first change after a change of friend sends at once")
            compare(fake.lastCall().args, ["carol"])
        }

        function test_enterSendsTheTextAsTyped() {
            page = openPage([])
            page.composer.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(fake.callsNamed("sendChatMessage").length, 0, "Enter in an empty field sends nothing")
            compare(model().count, 0)
            page.composer.text = "  "
            keyClick(Qt.Key_Return)
            compare(fake.callsNamed("sendChatMessage")[0].args, ["bob", "  "], "spaces are not trimmed")
            const r = rows()[0]
            compare([r.msgId, r.mine, r.type, r.text, r.createdAt, r.status, r.reactions, r.durationMs],
                    [0, true, "text", "  ", "", "sent", "[]", 0])
            compare(page.composer.text, "")
            page.composer.text = "<b>x</b>"
            keyClick(Qt.Key_Enter)
            compare(rows()[1].text, "<b>x</b>")
        }

        function test_sendButtonFaces() {
            page = openPage([])
            const sendArea = findChild(page, "sendArea")
            mouseClick(sendArea)
            compare(fake.callsNamed("sendChatMessage").length, 0, "the microphone face sends no text")
            page.composer.text = "hi"
            mouseClick(sendArea)
            compare(fake.callsNamed("sendChatMessage").length, 1)
            compare(page.composer.text, "")
        }

        // The list moves to its end on the next turn, never inside the handler.
        function test_sendMovesToTheEndOnTheNextTurn() {
            const many = []
            for (let i = 1; i <= 40; ++i)
                many.push(entry(i, i % 3 === 0))
            page = openPage(many)
            const list = findChild(page, "messageList")
            tryVerify(() => atEnd(list), 10000)
            list.positionViewAtBeginning()
            verify(!atEnd(list))
            send("new")
            verify(!atEnd(list), "not at once")
            tryVerify(() => atEnd(list), 10000)
        }

        // Rows arriving batch after batch before the window draws: the list
        // moves once per frame, and ends at the newest row all the same.
        function test_batchesBeforeAFrameEndAtTheNewest() {
            const many = []
            for (let i = 1; i <= 40; ++i)
                many.push(entry(i, i % 3 === 0))
            page = openPage(many)
            const list = findChild(page, "messageList")
            tryVerify(() => atEnd(list), 10000)
            let id = 41
            for (let batch = 0; batch < 3; ++batch) {
                for (let k = 0; k < 30; ++k, ++id)
                    fake.messageReceived("bob", String(id), "text", "batch " + id, "2025-03-04 17:05:09", 0, false)
                list.jumpToEnd()
                if (batch > 0)
                    verify(!atEnd(list), "the jump waits for the frame")
            }
            compare(list.count, 130)
            tryVerify(() => atEnd(list) && list.itemAtIndex(129) !== null, 10000)
            compare(list.itemAtIndex(129).text, "batch 130")
        }

        // --- loading cover ------------------------------------------------------------

        function test_loadingCover() {
            page = openPage(null)
            const cover = findChild(page, "loadingCover")
            compare(cover.active, true)
            compare(cover.label, "Loading messages…")
            fake.messageReceived("bob", "1", "text", "x", "", 0, false)
            compare(cover.active, false, "a row before the first answer hides it")
            fake.chatCleared("bob")
            compare(cover.active, true, "emptied while still loading: shown again")
            fake.messagesLoaded("bob", [])
            compare(cover.active, false)
            fake.chatCleared("bob")
            compare(cover.active, false, "a loaded, then cleared conversation shows no cover")
        }

        // --- header -----------------------------------------------------------------

        function test_header() {
            page = openPage([])
            for (const name of ["backGlyph", "menuGlyph"])
                compare(findChild(findChild(page, name), "glyphArea").cursorShape, Qt.PointingHandCursor, name)
            compare(findChild(page, "presenceLabel").text, "Active")
            compare(String(findChild(page, "presenceDot").color), "#5ce68c")
            page.friendTyping = true
            compare(findChild(page, "presenceLabel").visible, false)
            compare(findChild(page, "nameLabel").visible, true)
            page.friendUsername = "dave"
            compare(findChild(page, "presenceLabel").text, "Offline", "a friend missing from the list")
            compare(String(findChild(page, "presenceDot").color), "#4a4a4a")
            page.friendDisplayName = "eve"
            compare(findChild(page, "avatarInitial").text, "E")
            page.friendDisplayName = ""
            compare(findChild(page, "avatarInitial").text, "?")
        }

        function test_chatDeletion() {
            page = openPage([entry(1, false)])
            compare([page.chatMenu, page.deleteChatConfirm], [null, null]) // made at their first opening
            mouseClick(findChild(page, "menuGlyph"))
            const menu = findChild(page, "chatMenu")
            tryCompare(menu, "opened", true, 10000)
            compare(menu.x, page.width - 176)
            // The item sits inside the menu's 6 px inner margin.
            const item = findChild(page, "deleteChatItem")
            compare([item.x, item.y, item.width, item.height], [6, 6, 148, 40])
            mouseClick(item)
            const confirm = findChild(page, "deleteChatConfirm")
            tryCompare(confirm, "opened", true, 10000)
            compare(findChild(page, "deleteChatBody").text, "Deletes all messages with Bob. You'll stay friends.")
            compare(confirm.width, 300)
            fake.clearCalls()
            mouseClick(findChild(page, "confirmDeleteButton"))
            compare(fake.callNames(), ["deleteChat"])
            compare(fake.lastCall().args, ["bob"])
            tryCompare(confirm, "visible", false, 10000)
            fake.chatCleared("bob")
            compare(model().count, 0)
        }
    }
}
