import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The group conversation page and its handling of the session's group
// signals, driven by the stand-in session (which answers inside the calls,
// as the real one does with cached rows and refused sends).
Item {
    id: root
    width: 420
    height: 760

    Component {
        id: fakeComponent
        FakeSession {}
    }

    Component {
        id: pageComponent
        GroupChatPage {
            anchors.fill: parent
        }
    }

    TestCase {
        id: tc
        name: "GroupChatPage"
        when: windowShown

        property var fake
        property var page
        property int backs: 0

        // A GroupMessageEntry as the session hands it over.
        function entry(id, senderId, extra) {
            const e = { id: String(id), mine: senderId === 1, senderId: senderId,
                        senderDisplayName: senderId === 1 ? "Ann" : "Ben", senderAvatarUrl: "",
                        type: "text", text: "m" + id, imageUrl: "", voiceUrl: "", videoUrl: "",
                        durationMs: 0, createdAt: "2025-03-04 17:05:09" }
            for (const key in extra || {})
                e[key] = extra[key]
            return e
        }

        function ids() {
            const out = []
            for (let i = 0; i < page.messageModel.count; ++i)
                out.push(Number(page.messageModel.get(i).msgId))
            return out
        }

        function row(i) {
            return page.messageModel.get(i)
        }

        function open(groupId, cached) {
            fake = createTemporaryObject(fakeComponent, root)
            fake.applySync("group-info")
            if (cached !== undefined)
                fake.respond.loadGroupMessages = gid => fake.groupMessagesLoaded(gid, cached)
            page = createTemporaryObject(pageComponent, root,
                                         { session: fake, groupId: groupId, groupName: "Team" })
            backs = 0
            page.back.connect(() => { tc.backs += 1 })
            return page
        }

        function delegateAt(i) {
            const list = page.messageList
            list.positionViewAtIndex(i, ListView.Contain)
            let found = null
            tryVerify(() => {
                const items = list.contentItem.children
                for (let k = 0; k < items.length; ++k) {
                    if (items[k].objectName === "messageDelegate" && items[k].msgId === row(i).msgId
                            && items[k].text === row(i).text && items[k].type === row(i).type) {
                        found = items[k]
                        return true
                    }
                }
                return false
            }, 10000)
            return found
        }

        // --- lifecycle and handlers -----------------------------------------
        function test_openCachedAndUncached() {
            open(7, [entry(1, 2), entry(2, 1)])
            compare(fake.callNames().filter(n => n === "loadGroupMessages").length, 1)
            compare(ids(), [1, 2])
            verify(!page.loadingMessages)
            const cover = findChild(page, "loadingCover")
            compare(cover.active, false, "a cached open shows no cover")
            compare(cover.opacity, 0)
            compare(findChild(page, "memberCountLabel").text, "3 members")

            open(7)
            verify(page.loadingMessages)
            tryCompare(findChild(page, "loadingCover"), "opacity", 1, 10000)
            // Any group's error ends the loading (the signal names no group).
            fake.groupChatError("Couldn't load messages.")
            verify(!page.loadingMessages)
            compare(findChild(page, "errorLabel").text, "Couldn't load messages.")
            verify(!findChild(page, "loadingCover").active)

            open(99)
            compare(findChild(page, "memberCountLabel").text, "0 members")
        }

        // The group page's rows carry more roles: the row view made ahead of
        // an empty group's first message is made with them.
        function test_emptyListMakesARowAhead() {
            failOnWarning(/MessageList|Required property|TypeError|initial propert/)
            open(7, [])
            tryVerify(() => page.messageList.rowMadeAhead, 10000)
            compare(page.messageList.count, 0)
        }

        function test_nonceMatchesOwnRows() {
            open(7, [])
            let n = 0
            fake.respond.sendGroupTextMessage = (gid, text) => {
                if (text === "refused") {
                    fake.groupChatError("Don't have this group's key yet.")
                    return ""
                }
                return "nonce-" + (++n)
            }
            page.sendText("first")
            page.sendText("second")
            page.sendText("refused")
            compare(page.messageModel.count, 3, "a refused send keeps its row")
            compare(findChild(page, "errorLabel").text, "Don't have this group's key yet.")
            // Answered in the order of sending: each id lands on its own row.
            fake.ownGroupMessageIdAssigned(7, "41", "nonce-1")
            fake.ownGroupMessageIdAssigned(8, "99", "nonce-2")
            fake.ownGroupMessageIdAssigned(7, "77", "")
            fake.ownGroupMessageIdAssigned(7, "42", "nonce-2")
            compare(ids(), [41, 42, 0])
            compare(row(0).text, "first")
            compare(row(1).text, "second")
            compare(row(2).text, "refused")
            compare(fake.callsNamed("sendGroupTextMessage").map(c => c.args[0]), [7, 7, 7])
        }

        // A send the service refused ("nonce-1" by the signal) and one
        // refused at once say "Not sent"; the next load drops both and keeps
        // the row still outstanding.
        function test_refusedSendsShowNotSentAndGo() {
            open(7, [entry(1, 2)])
            page.sendText("refused later")               // nonce-1
            page.sendText("outstanding")                 // nonce-2
            fake.respond.sendGroupTextMessage = () => ""
            page.sendText("refused at once")
            fake.groupMessageSendFailed(8, "nonce-1")    // another group's
            compare(row(1).status, "sent")
            fake.groupMessageSendFailed(7, "nonce-1")
            compare([1, 2, 3].map(i => row(i).status), ["failed", "sent", "failed"])
            for (const i of [1, 3]) {
                const label = findChild(delegateAt(i), "notSentLabel")
                verify(label.visible)
                compare(label.text, "Not sent")
            }
            verify(!findChild(delegateAt(2), "notSentLabel").visible)

            fake.groupMessagesLoaded(7, [entry(1, 2)])
            compare([0, 1].map(i => row(i).text), ["m1", "outstanding"])
            compare(page.messageModel.count, 2)
        }

        function test_rebuildKeepsOwnRows() {
            open(7, [entry(1, 2)])
            page.sendText("mine")
            // A fresh answer without the own message rebuilds the list: the
            // own row stays, after the loaded rows.
            fake.groupMessagesLoaded(7, [entry(1, 2), entry(2, 2)])
            compare(ids(), [1, 2, 0])
            compare(row(2).text, "mine")
            // Once loaded itself, the id assignment drops the kept copy.
            fake.groupMessagesLoaded(7, [entry(1, 2), entry(2, 2), entry(3, 1, { text: "mine" })])
            compare(ids(), [1, 2, 3, 0])
            fake.ownGroupMessageIdAssigned(7, "3", "nonce-1")
            compare(ids(), [1, 2, 3])
            // Another group's answer changes nothing.
            fake.groupMessagesLoaded(8, [])
            compare(ids(), [1, 2, 3])
        }

        function test_leavingSignals_data() {
            return [
                { tag: "own removal, id from the list", run: f => f.groupMemberRemoved(7, 1), backs: 1 },
                { tag: "own removal after a sync dropped the group", run: f => {
                    f.applySync({ groupChats: [] })
                    f.groupMemberRemoved(7, 1)
                }, backs: 1 },
                { tag: "another member's removal (64-bit id)", run: f => f.groupMemberRemoved(7, 1099511627781),
                  backs: 0 },
                { tag: "removal in another group", run: f => f.groupMemberRemoved(8, 1), backs: 0 },
                { tag: "deletion", run: f => f.groupChatDeleted(7), backs: 1 },
                { tag: "another group's deletion", run: f => f.groupChatDeleted(8), backs: 0 }
            ]
        }

        function test_leavingSignals(data) {
            open(7, [entry(1, 2)])
            data.run(fake)
            compare(backs, data.backs)
        }

        function test_ownIdFromRows() {
            // A message sent from another device names the own id.
            open(7, [entry(1, 2)])
            fake.groupMessageReceived(7, "5", 1099511627781, "Zed", "", "text", "hi", "2025-03-04 17:06:00",
                                      0, true)
            compare(page.myUserIdGuess(), 1099511627781)
            fake.groupMemberRemoved(7, 1099511627781)
            compare(backs, 1)
        }

        function test_rename() {
            open(7, [])
            fake.groupChatRenamed(8, "Other")
            compare(findChild(page, "titleLabel").text, "Team")
            fake.groupChatRenamed(7, "Crew")
            compare(findChild(page, "titleLabel").text, "Crew")
        }

        function test_accessLost() {
            open(7, [entry(1, 2)])
            fake.clearCalls()
            fake.groupAccessLost(8)
            verify(!page.accessLost)
            fake.groupAccessLost(7)
            compare(findChild(page, "errorLabel").text, "You no longer have access to this group.")
            compare(backs, 0, "the page stays while the notice shows")
            fake.groupChatError("Something else")
            compare(findChild(page, "errorLabel").text, "You no longer have access to this group.")
            page.sendText("late")
            page.sendPickedFile("file:///tmp/a.png")
            page.sendCameraVideo("file:///tmp/b.mp4", 1200)
            page.sendReaction(1, "👍")
            compare(fake.calls.length, 0, "nothing is sent any more")
            compare(page.messageModel.count, 1)
            tryCompare(tc, "backs", 1, 10000)
            compare(backs, 1)

            // "‹" leaves at once, and the timer no more.
            open(7, [])
            fake.groupAccessLost(7)
            mouseClick(findChild(page, "backGlyph"))
            compare(backs, 1)
            verify(!findChild(page, "leaveTimer").running)
        }

        function test_headerOpensInformationPanel_data() {
            return [{ tag: "badge", name: "groupBadge" }, { tag: "title", name: "titleLabel" },
                    { tag: "more", name: "moreGlyph" }]
        }

        function test_headerOpensInformationPanel(data) {
            open(7, [])
            for (const name of ["backGlyph", "moreGlyph"])
                compare(findChild(findChild(page, name), "tapArea").cursorShape, Qt.PointingHandCursor, name)
            mouseClick(findChild(page, data.name))
            tryCompare(page.groupInfoPanel, "opened", true, 10000)
            compare(page.groupInfoPanel.groupId, 7)
            let asked = ""
            page.openUserProfile.connect(u => { asked = u })
            page.groupInfoPanel.openUserProfile("ben")
            compare(asked, "ben")
            page.groupInfoPanel.close()
        }

        function test_destructionStopsPolling() {
            open(7, [])
            const f = fake
            page.destroy()
            tryVerify(() => f.callNames().indexOf("stopGroupMessagePolling") >= 0, 10000)
        }

        // --- delegate -------------------------------------------------------
        // Blanks at a text's start count in its bubble's width: short texts
        // keep to their lines, far from the 75 % cap.
        function test_leadingBlanksDoNotWrap() {
            const texts = ["hello club", "  hello club  ", "two lines\n      indented", "\u3000\u3000wide blanks"]
            open(7, texts.map((t, i) => entry(i + 1, i % 2 === 0 ? 1 : 2, { text: t })))
            const widths = []
            for (let i = 0; i < texts.length; ++i) {
                const bubble = delegateAt(i).bubble
                const label = findChild(bubble, "bubbleText")
                compare(label.text, texts[i])
                compare(label.lineCount, texts[i].split("\n").length, JSON.stringify(texts[i]))
                verify(bubble.width < bubble.maxWidth)
                widths.push(bubble.width)
            }
            verify(widths[1] > widths[0], "the blanks take room: " + widths)
        }

        function test_delegate() {
            open(7, [entry(1, 2), entry(2, 1), entry(3, 2, { text: "x".repeat(400) }),
                     entry(4, 2, { type: "sticker", text: "hidden", createdAt: "garbage" }),
                     entry(5, 2, { senderDisplayName: "" }),
                     entry(6, 2, { type: "voice", text: "", voiceUrl: "file:///tmp/v.m4a", durationMs: 65000 }),
                     entry(7, 2, { type: "video", text: "", videoUrl: "file:///tmp/v.mp4", durationMs: 0 })])
            const list = page.messageList
            const theirs = delegateAt(0)
            const sender = findChild(theirs, "senderLabel")
            verify(sender.visible)
            compare(sender.text, "Ben")
            compare(theirs.bubble.x, 0)
            const mine = delegateAt(1)
            verify(!findChild(mine, "senderLabel").visible)
            compare(mine.bubble.x + mine.bubble.width, mine.width)
            compare(mine.bubble.y, 0)
            verify(!findChild(mine, "tick").visible, "no ticks on group rows")
            const longRow = delegateAt(2)
            compare(longRow.bubble.width, 0.75 * list.width)
            const odd = delegateAt(3)
            compare(odd.bubble.height, 208)
            verify(!findChild(odd, "bubbleText").visible)
            compare(findChild(odd, "timeLabel").text, "",
                    "an unreadable time shows nothing")
            const unnamed = delegateAt(4)
            verify(findChild(unnamed, "senderLabel").height > 0, "an empty name keeps its line")
            // A voice row makes no player before its first press and shows
            // the row's length.
            const voiceRow = delegateAt(5)
            compare(voiceRow.bubble.height, 52)
            tryVerify(() => voiceRow.bubble.voiceContent !== null, 10000)
            compare(voiceRow.bubble.voiceContent.player, null)
            compare(voiceRow.bubble.voiceContent.waveform, page.voiceWaveformPattern)
            compare(page.voiceWaveformPattern.length, 18)
            compare(findChild(voiceRow, "voiceDuration").text, "1:05")
            // A picked video carries no length: no badge.
            verify(!findChild(delegateAt(6), "durationBadge").visible)
        }

        // --- composer -------------------------------------------------------
        function test_composer() {
            open(7, [])
            const composer = page.composer
            composer.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(fake.callsNamed("sendGroupTextMessage").length, 0, "an empty field sends nothing")
            composer.text = "  "
            keyClick(Qt.Key_Return)
            compare(fake.callsNamed("sendGroupTextMessage")[0].args[1], "  ", "blanks are sent as typed")
            compare(row(0).text, "  ")
            compare(composer.text, "")

            // The session call comes before the row.
            let rowsAtCall = -1
            fake.respond.sendGroupImageMessage = () => {
                rowsAtCall = page.messageModel.count
                return "nonce-img"
            }
            page.sendPickedFile("file:///home/u/Clip.MOV")
            page.sendPickedFile("file:///home/u/Photo.heic")
            const camera = page.part("cameraCapture")
            camera.videoRecorded("file:///tmp/cam.mp4", 3400)
            camera.photoTaken("file:///tmp/cam.jpg")
            compare(rowsAtCall, 4)
            const kinds = []
            for (let i = 1; i < page.messageModel.count; ++i)
                kinds.push([row(i).type, row(i).imageUrl + row(i).videoUrl, row(i).durationMs])
            compare(kinds, [["video", "file:///home/u/Clip.MOV", 0], ["image", "file:///home/u/Photo.heic", 0],
                            ["video", "file:///tmp/cam.mp4", 3400], ["image", "file:///tmp/cam.jpg", 0]])
            compare(fake.callsNamed("sendGroupVideoMessage").map(c => c.args[2]), [0, 3400])
        }

        function test_emojiTable() {
            open(7, [])
            const cats = page.emojiCategories
            compare(cats.length, 8)
            compare(cats.reduce((n, c) => n + c.emojis.length, 0), 259)
            const last = cats[7].emojis[cats[7].emojis.length - 1]
            const points = []
            for (const ch of last)
                points.push(ch.codePointAt(0))
            compare(points, [0x2764, 0xFE0F, 0x200D, 0x1F525])
        }

        function test_emojiPanel() {
            open(7, [])
            compare(page.emojiPanel, null) // made at its first opening, so nothing shows
            mouseClick(findChild(page, "emojiButton"))
            verify(page.emojiPanelOpen)
            const panel = page.emojiPanel
            tryCompare(panel, "visible", true, 10000)
            // Laid out in the column: the list gave up its height.
            tryCompare(panel, "height", 256, 10000)
            tryVerify(() => panel.mapToItem(page, 0, 0).y > 100, 10000)
            page.composer.text = "hi "
            // The last tab ("Symbols"), then its last cell: the heart on fire.
            const tabs = findChild(panel, "categoryTabs")
            let tabCells = []
            tryVerify(() => {
                tabCells = Array.prototype.filter.call(tabs.children, c => c.objectName === "tabCell")
                return tabCells.length === 8
            }, 10000)
            mouseClick(tabCells[7])
            compare(page.emojiCategoryIndex, 7)
            compare(findChild(panel, "categoryNameLabel").text, "Symbols")
            const grid = findChild(panel, "emojiGrid")
            grid.positionViewAtEnd()
            let cell = null
            tryVerify(() => {
                cell = grid.itemAtIndex(10)
                return cell !== null
            }, 10000)
            mouseClick(cell)
            compare(page.composer.text, "hi \u2764\uFE0F\u200D\uD83D\uDD25")
            verify(page.emojiPanelOpen, "the panel stays open")
            // A change of group empties the field and closes the panel; the
            // category stays.
            page.groupId = 8
            compare(page.composer.text, "")
            verify(!page.emojiPanelOpen)
            compare(page.emojiCategoryIndex, 7)
            compare(fake.callsNamed("loadGroupMessages").map(c => c.args[0]), [7, 8])
        }

        // --- reactions ------------------------------------------------------
        function test_reactionToggle() {
            open(7, [entry(10, 2), entry(11, 2)])
            fake.myDisplayName = "Ann"
            page.messageModel.setProperty(0, "reactions",
                                          JSON.stringify([{ userId: 2, emoji: "👍", createdAt: "x", mine: false }]))
            const steps = [["👍", ["👍", "👍"]], ["❤️", ["👍", "❤️"]], ["❤️", ["👍"]]]
            for (let i = 0; i < steps.length; ++i) {
                page.sendReaction(10, steps[i][0])
                compare(JSON.parse(row(0).reactions).map(e => e.emoji), steps[i][1], "step " + i)
            }
            const own = JSON.parse(row(0).reactions)
            compare(fake.callsNamed("reactToGroupMessage").map(c => c.args),
                    [[7, "10", "👍"], [7, "10", "❤️"], [7, "10", "❤️"]])
            page.sendReaction(12, "👍")
            page.sendReaction(0, "👍")
            compare(fake.callsNamed("reactToGroupMessage").length, 3, "no row, or no id yet: nothing sent")
            // The optimistic entry carries the own name.
            page.sendReaction(11, "😂")
            compare(JSON.parse(row(1).reactions)[0].displayName, "Ann")
        }

        function test_snapshots() {
            open(7, [entry(10, 2), entry(11, 2)])
            page.sendReaction(10, "👍")
            const theirs = [{ userId: 2, displayName: "Ben", emoji: "😮", createdAt: "2025-03-04 17:00:00", mine: false }]
            fake.groupReactionsUpdated(7, [{ messageId: "11", reactions: theirs }, { messageId: "10", reactions: [] },
                                           { messageId: "999", reactions: theirs }])
            compare(row(0).reactions, "[]", "an empty list removes the optimistic entry")
            compare(JSON.parse(row(1).reactions)[0].emoji, "😮")
            compare(page.messageModel.count, 2, "an unknown id makes no row")
            fake.groupReactionsUpdated(8, [{ messageId: "11", reactions: [] }])
            compare(JSON.parse(row(1).reactions).length, 1, "another group's snapshot changes nothing")
        }

        function test_chipsAndBar() {
            open(7, [entry(10, 2)])
            page.sendText("unconfirmed")
            const list = [{ userId: 2, displayName: "Ben", emoji: "😮", createdAt: "2025-03-04 17:00:00", mine: false },
                          { userId: 3, displayName: "Cleo", emoji: "👍", createdAt: "2025-03-04 17:01:00", mine: false }]
            fake.groupReactionsUpdated(7, [{ messageId: "10", reactions: list }])
            const item = delegateAt(0)
            // A chip lists everyone, whatever the chip's emoji.
            tryVerify(() => item.reactionRow.height > 0, 10000)
            item.chipClicked("😮")
            tryCompare(page.reactionDetails, "opened", true, 10000)
            compare(page.reactionDetails.reactions.map(e => e.displayName), ["Cleo", "Ben"])
            page.reactionDetails.close()
            // The bar keeps 4 px inside the row for the others' row (badge at right).
            item.openReactionBar()
            tryCompare(item.reactionBar, "opened", true, 10000)
            verify(item.reactionBar.x >= 4)
            verify(item.reactionBar.x + item.reactionBar.width <= item.width - 4)
            item.reactionBar.close()
            // The row still at id 0 offers no "+" and no bar.
            const pending = delegateAt(1)
            verify(!pending.addReactionButton.visible)
            pending.openReactionBar()
            verify(pending.reactionBar === null || !pending.reactionBar.opened)
            // The picker reacts to the row it was opened for.
            page.openReactionPicker(10)
            tryCompare(page.reactionEmojiSheet, "opened", true, 10000)
            page.reactionEmojiSheet.emojiPicked("🐶")
            compare(fake.callsNamed("reactToGroupMessage").map(c => c.args), [[7, "10", "🐶"]])
        }
    }
}
