import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// The direct page's voice messages with the real recorder and players on
// the program's PulseAudio server, against the stand-in session (which
// answers the permission request inside the call, as on desktops).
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

    TestCase {
        name: "ChatPageVoice"
        when: windowShown

        property var fake
        property var page
        property var grant: true

        function model() {
            return findChild(page, "messageList").model
        }

        function init() {
            fake = createTemporaryObject(fakeComponent, root)
            fake.applySync({ friends: [
                { id: 2, username: "bob", displayName: "Bob", status: "online", lastSeenAt: null, avatarUrl: "", unreadCount: 0 },
                { id: 3, username: "carol", displayName: "Carol", status: "offline", lastSeenAt: null, avatarUrl: "", unreadCount: 0 }
            ] })
            fake.respond.loadMessages = u => fake.messagesLoaded(u, [])
            grant = true
            fake.respond.requestMediaPermissions = () => { if (grant !== undefined) fake.mediaPermissionResult(grant) }
            page = createTemporaryObject(pageComponent, root, { session: fake, friendUsername: "bob", friendDisplayName: "Bob" })
            fake.clearCalls()
        }

        function waitIdle() {
            tryVerify(() => !page.pendingSendVoice && page.voiceRecorder.captureSession.audioInput === null, 20000)
        }

        // The mic face, then `ticks` counted ticks (the test's own).
        function record(ticks) {
            mouseClick(findChild(page, "sendArea"))
            verify(page.isRecordingVoice)
            page.voiceRecorder.voiceTimer.stop()
            for (let i = 0; i < ticks; ++i)
                page.voiceRecorder.tick()
        }

        function test_barReplacesTheComposerAndSends() {
            record(0)
            compare(fake.callNames(), ["requestMediaPermissions"])
            const bar = findChild(page, "recordingBar")
            verify(bar.visible)
            verify(!findChild(page, "composerRow").visible)
            compare(bar.timeLabel.text, "0:00")
            for (let i = 0; i < 5; ++i)
                page.voiceRecorder.tick()
            compare(bar.timeLabel.text, "0:01")
            mouseClick(bar.sendButton)
            verify(!bar.visible)
            verify(findChild(page, "composerRow").visible)
            tryCompare(model(), "count", 1, 20000)
            const call = fake.callsNamed("sendVoiceMessage")[0]
            compare(call.args[0], "bob")
            compare(call.args[2], 1000)
            const row = model().get(0)
            compare(row.type, "voice")
            compare(row.voiceUrl, String(call.args[1]))
            compare(row.durationMs, 1000)
            compare(row.msgId, 0)
            compare(row.status, "sent")
            waitIdle()
        }

        // While a recording hides the composer its field takes no keys: no
        // text, no typing mark, no send. An emoji from the open panel is
        // still added, and sends no typing mark either.
        function test_hiddenComposerTakesNoKeys() {
            page.emojiPanelOpen = true
            page.composer.forceActiveFocus()
            record(2)
            fake.clearCalls()
            for (const key of [Qt.Key_H, Qt.Key_I, Qt.Key_Return])
                keyClick(key)
            compare(page.composer.text, "")
            page.emojiPanel.emojiPicked("😀")
            compare(page.composer.text, "😀")
            keyClick(Qt.Key_Return)
            page.sendButton.trigger()
            compare(fake.callNames(), [])
            compare(model().count, 0)

            mouseClick(findChild(page, "recordingBar").trashButton)
            waitIdle()
            keyClick(Qt.Key_Return)
            compare(fake.callsNamed("sendChatMessage").length, 1, "the composer is back")
        }

        function test_waitingAndForeignAnswers() {
            grant = undefined
            mouseClick(findChild(page, "sendArea"))
            mouseClick(findChild(page, "sendArea"))
            compare(fake.callsNamed("requestMediaPermissions").length, 1, "a tap while waiting asks nothing")
            verify(page.waitingForMicPermission)
            verify(findChild(page, "composerRow").visible, "the row stays until the answer")
            fake.mediaPermissionResult(false)
            compare(findChild(page, "errorLabel").text,
                    "Microphone permission denied -- allow it in your device settings to send voice messages.")
            verify(!page.isRecordingVoice)
            fake.mediaPermissionResult(true)
            verify(!page.isRecordingVoice, "an answer the page does not wait for starts nothing")
        }

        function test_friendSwitchedMidRecordingGetsTheClip() {
            record(2)
            page.friendUsername = "carol"
            verify(page.isRecordingVoice, "a change of friend leaves the recording alone")
            page.voiceRecorder.tick()
            mouseClick(findChild(page, "recordingBar").sendButton)
            tryCompare(model(), "count", 1, 20000)
            const call = fake.callsNamed("sendVoiceMessage")[0]
            compare(call.args[0], "carol")
            compare(call.args[2], 600)
            waitIdle()
        }

        function test_trashAndShortClipSendNothing_data() {
            return [{ tag: "trash", ticks: 6, trash: true }, { tag: "one tick", ticks: 1, trash: false }]
        }

        function test_trashAndShortClipSendNothing(data) {
            record(data.ticks)
            const bar = findChild(page, "recordingBar")
            mouseClick(data.trash ? bar.trashButton : bar.sendButton)
            verify(!bar.visible)
            waitIdle()
            compare(fake.callsNamed("sendVoiceMessage").length, 0)
            compare(model().count, 0)
        }

        function test_recorderErrorShowsTheText() {
            record(3)
            page.voiceRecorder.voiceRecorder.errorOccurred(1, "the device went away")
            compare(findChild(page, "errorLabel").text, "Couldn't record voice message: the device went away")
            verify(!findChild(page, "recordingBar").visible)
            verify(findChild(page, "composerRow").visible)
            waitIdle()
            compare(fake.callsNamed("sendVoiceMessage").length, 0)
        }

        function test_pageGoneSendsNothing() {
            record(4)
            mouseClick(findChild(page, "recordingBar").sendButton)
            page.destroy()
            wait(0)
            tryVerify(() => page === null, 10000)
            compare(fake.callsNamed("sendVoiceMessage").length, 0)
        }

        function voiceRowShown(list) {
            return Array.prototype.some.call(list.contentItem.children, c => c.type === "voice" && c.visible)
        }

        function test_rowScrolledPastTheCacheStops() {
            const clip = String(fixtures.clip("voice12.mp4", 12, 64, 48))
            verify(clip !== "")
            const rows = [{ id: 1, mine: false, type: "voice", text: "", imageUrl: "", voiceUrl: clip, videoUrl: "",
                            durationMs: 12000, createdAt: "2025-03-04 17:05:09" }]
            for (let i = 2; i < 80; ++i)
                rows.push({ id: i, mine: i % 2 === 0, type: "text", text: "line " + i, imageUrl: "", voiceUrl: "",
                            videoUrl: "", durationMs: 0, createdAt: "2025-03-04 17:05:09" })
            fake.messagesLoaded("bob", rows)
            const list = findChild(page, "messageList")
            // The page moves to the end after a load, then the test goes up.
            tryVerify(() => list.contentHeight > 2 * list.height && list.atYEnd, 10000)
            // It holds the end for the next frames while the rows settle.
            for (let f = 0; f < 3; ++f)
                waitForRendering(list, 10000)
            list.positionViewAtBeginning()
            tryVerify(() => list.itemAtIndex(0) !== null, 10000)
            // No reference to the row is kept past this block.
            {
                const content = list.itemAtIndex(0).bubble.voiceContent
                verify(content.player === null, "no player before the first press")
                mouseClick(content.playButton)
                tryVerify(() => content.playing && content.position > 0, 20000)
            }
            list.positionViewAtEnd()
            tryVerify(() => list.itemAtIndex(0) === null && !voiceRowShown(list), 10000,
                      "the row's view, and its player with it, is gone")
            list.positionViewAtBeginning()
            tryVerify(() => list.itemAtIndex(0) !== null, 10000)
            const again = list.itemAtIndex(0).bubble.voiceContent
            verify(again.player === null, "a new row, a new stopped player")
            compare(again.durationLabel.text, "0:12")
        }
    }
}
