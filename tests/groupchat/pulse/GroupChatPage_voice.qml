import QtQuick
import QtMultimedia
import QtTest
import Kavlo
import "../../common"

// The group page's voice path on the program's own PulseAudio server (a
// virtual microphone "VirtualMic"): the microphone face asks the session for
// permission, the bar replaces the composer, and a finished clip goes out
// through the group sender as an own voice row. The recorder's own rules
// (ticks, files, errors) are the shared recorder's tests.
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
        name: "GroupVoice"
        when: windowShown

        property var fake
        property var page

        function init() {
            fake = createTemporaryObject(fakeComponent, root)
            fake.applySync("group-info")
            fake.respond.loadGroupMessages = gid => fake.groupMessagesLoaded(gid, [])
            // The desktop session answers inside the request.
            fake.respond.requestMediaPermissions = () => fake.mediaPermissionResult(true)
            page = createTemporaryObject(pageComponent, root, { session: fake, groupId: 7, groupName: "Team" })
            tryVerify(() => page.part("voiceRecorder").chatMediaDevices.defaultAudioInput.description === "VirtualMic",
                      20000)
        }

        function waitStopped() {
            tryVerify(() => page.voiceRecorder.voiceRecorder.recorderState === MediaRecorder.StoppedState
                      && !page.pendingSendVoice, 20000)
        }

        // Taps the microphone face and stops the counter: the test ticks.
        function startWithTicks(ticks) {
            mouseClick(findChild(page, "sendArea"))
            compare(fake.callsNamed("requestMediaPermissions").length, 1)
            verify(page.isRecordingVoice)
            verify(!findChild(page, "composerRow").visible)
            verify(findChild(page, "recordingBar").visible)
            page.voiceRecorder.voiceTimer.stop()
            for (let i = 0; i < ticks; ++i)
                page.voiceRecorder.tick()
        }

        function test_finishOrDiscard_data() {
            return [
                { tag: "two ticks are sent", ticks: 2, button: "recordingSendButton", sent: true },
                { tag: "one tick is dropped", ticks: 1, button: "recordingSendButton", sent: false },
                { tag: "trash", ticks: 3, button: "trashButton", sent: false }
            ]
        }

        function test_finishOrDiscard(data) {
            startWithTicks(data.ticks)
            mouseClick(findChild(page, data.button))
            verify(!page.isRecordingVoice)
            verify(findChild(page, "composerRow").visible)
            waitStopped()
            const sends = fake.callsNamed("sendGroupVoiceMessage")
            if (!data.sent) {
                compare(sends.length, 0)
                compare(page.messageModel.count, 0)
                return
            }
            compare(sends.length, 1, "error line: " + findChild(page, "errorLabel").text)
            compare(sends[0].args[0], 7)
            compare(sends[0].args[2], 400)
            compare(page.messageModel.count, 1)
            const row = page.messageModel.get(0)
            compare([row.type, row.mine, row.durationMs, Number(row.msgId)], ["voice", true, 400, 0])
            compare(row.voiceUrl, String(sends[0].args[1]))
            verify(row.voiceUrl.startsWith("file://"))
        }

        // Keys typed while the recording hides the composer go nowhere and
        // send nothing; an emoji from the open panel is still added.
        function test_hiddenComposerTakesNoKeys() {
            page.emojiPanelOpen = true
            page.composer.forceActiveFocus()
            startWithTicks(2)
            fake.clearCalls()
            for (const key of [Qt.Key_H, Qt.Key_I, Qt.Key_Return])
                keyClick(key)
            compare(page.composer.text, "")
            page.emojiPanel.emojiPicked("😀")
            compare(page.composer.text, "😀")
            page.sendButton.trigger()
            compare(fake.callNames(), [])
            compare(page.messageModel.count, 0)
            mouseClick(findChild(page, "trashButton"))
            waitStopped()
        }

        function test_permissionAnswers() {
            // An answer nobody here asked for (the camera's) starts nothing.
            fake.mediaPermissionResult(true)
            verify(!page.isRecordingVoice)
            // A denial shows why and leaves the composer.
            fake.respond.requestMediaPermissions = () => fake.mediaPermissionResult(false)
            mouseClick(findChild(page, "sendArea"))
            verify(!page.isRecordingVoice)
            verify(findChild(page, "errorLabel").text.indexOf("Microphone permission denied") === 0)
            verify(findChild(page, "composerRow").visible)
            // After the group refused the user, the microphone does nothing.
            fake.groupAccessLost(7)
            fake.clearCalls()
            mouseClick(findChild(page, "sendArea"))
            compare(fake.callsNamed("requestMediaPermissions").length, 0)
        }
    }
}
