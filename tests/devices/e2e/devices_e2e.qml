import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtTest

// Which steps open a record stream: Alice signs in through the real main
// window, opens conversations, the camera page and recordings, and after
// each step the sound server's count of record streams is read. The
// microphone is open only while a recording runs.
Item {
    id: root
    width: 10
    height: 10

    property var window: null

    SignalSpy { id: bobLoads; target: bobSession; signalName: "messagesLoaded" }
    SignalSpy { id: bobReceived; target: bobSession; signalName: "messageReceived" }

    TestCase {
        name: "RecordStreams"
        when: windowShown

        function initTestCase() {
            verify(serviceReady, "the local chat service and the accounts are ready")
            verify(pulse.recordStreams() === 0, "the sound server answers and records nothing")
        }

        function cleanupTestCase() {
            if (root.window)
                root.window.destroy()
        }

        function find(name, from) {
            const item = findChild(from || root.window.contentItem, name)
            verify(item, "no item " + name)
            return item
        }

        function stack() {
            return find("pageStack")
        }

        function settled() {
            tryCompare(stack(), "busy", false, 10000)
        }

        function home() {
            return window.homePage()
        }

        function rowNamed(name) {
            const view = find("friendsList", home())
            let found = null
            tryVerify(() => {
                view.forceLayout()
                const kids = view.contentItem.children
                for (let i = 0; i < kids.length; ++i) {
                    if (kids[i].objectName === "convoRow" && kids[i].modelData.displayName === name)
                        found = kids[i]
                }
                return found !== null
            }, 15000, "a row for " + name)
            return found
        }

        // The record streams stay at `expected` (a stream that a step opens
        // by mistake opens at once, or within the back end's start).
        function expectStreams(expected, step) {
            let seen = -1
            tryVerify(() => (seen = pulse.recordStreams()) === expected, 20000,
                      step + ": " + expected + " record streams (last seen " + seen + ")")
        }

        function streamsStay(expected, step) {
            expectStreams(expected, step)
            for (let i = 0; i < 8; ++i) {
                wait(150)
                compare(pulse.recordStreams(), expected, step)
            }
        }

        function pane() {
            return home().chatPane
        }

        function voiceRows(page) {
            let n = 0
            for (let i = 0; i < find("messageList", page).model.count; ++i)
                n += find("messageList", page).model.get(i).type === "voice" ? 1 : 0
            return n
        }

        function startVoice(page) {
            mouseClick(find("sendArea", page))
            tryVerify(() => page.isRecordingVoice, 10000, "the recording bar shows")
        }

        function signIn() {
            const component = Qt.createComponent("qrc:/qt/qml/Kavlo/qml/Main.qml")
            verify(component.status === Component.Ready, component.errorString())
            root.window = component.createObject(null, { sessionClient: windowSession })
            verify(root.window)
            root.window.width = 1180
            tryCompare(root.window, "visible", true)
            find("usernameField").text = "alice"
            find("passwordField").text = "Devices-pass1"
            mouseClick(find("loginButton"))
            tryVerify(() => home() !== null && stack().currentItem === home(), 20000, "the home page shows")
            settled()
            tryCompare(home(), "loadingFriends", false, 20000)
            rowNamed("bob")
        }

        // The own profile, then the settings with both device boxes opened
        // and closed, then back home.
        function settingsDevices() {
            mouseClick(find("ownAvatar", home()))
            tryVerify(() => stack().currentItem.objectName === "profilePage", 10000)
            settled()
            mouseClick(find("settingsLink", stack().currentItem))
            tryVerify(() => stack().currentItem.objectName === "settingsPage", 10000)
            settled()
            for (const name of ["micBox", "cameraBox"]) {
                const box = find(name, stack().currentItem)
                mouseClick(box)
                tryCompare(box.popup, "opened", true, 10000)
                keyClick(Qt.Key_Escape)
                tryCompare(box.popup, "visible", false, 10000)
            }
            stack().currentItem.back()
            settled()
            stack().currentItem.back()
            settled()
            tryVerify(() => stack().currentItem === home(), 10000)
        }

        function openPane() {
            mouseClick(find("nameLabel", rowNamed("bob")))
            tryVerify(() => pane() !== null && pane().visible && pane().width > 300, 10000)
            tryCompare(pane(), "loadingMessages", false, 20000)
        }

        function pushedOnANarrowWindow() {
            root.window.width = 800
            tryVerify(() => !pane().visible, 10000)
            mouseClick(find("nameLabel", rowNamed("bob")))
            tryVerify(() => stack().currentItem.objectName === "chatPage", 10000)
            settled()
            stack().currentItem.back()
            settled()
            root.window.width = 1180
            tryVerify(() => pane().visible, 10000)
        }

        function groupConversation() {
            mouseClick(find("nameLabel", rowNamed("Walk")))
            tryVerify(() => stack().currentItem.objectName === "groupChatPage", 10000)
            settled()
        }

        function leaveGroup() {
            stack().currentItem.back()
            settled()
        }

        function photoTaken() {
            mouseClick(find("cameraButton", pane()))
            const camera = pane().cameraCapture
            tryCompare(camera, "opened", true, 10000)
            tryCompare(findChild(camera, "camera"), "active", true, 20000)
            tryCompare(findChild(camera, "imageCapture"), "readyForCapture", true, 20000)
            verify(camera.mode === "photo")
            compare(pulse.recordStreams(), 0, "the camera page open in photo mode")
            mouseClick(find("shutter", camera.contentItem))
            tryCompare(camera, "reviewing", true, 20000)
        }

        function closeCamera() {
            const camera = pane().cameraCapture
            mouseClick(find("closeButton", camera.contentItem))
            tryCompare(camera, "visible", false, 10000)
        }

        function voiceRecording() {
            startVoice(pane())
        }

        function voiceSent() {
            pane().voiceRecorder.tick()
            pane().voiceRecorder.tick()
            pane().voiceRecorder.tick()
            const before = voiceRows(pane())
            mouseClick(find("recordingSendButton", pane()))
            tryVerify(() => voiceRows(pane()) === before + 1, 20000, "the clip is sent")
        }

        // The clip just sent, played in its bubble (to the null sink).
        function playMessage() {
            const list = find("messageList", pane())
            let content = null
            tryVerify(() => {
                const item = list.itemAtIndex(list.count - 1)
                content = item && item.type === "voice" ? item.bubble.voiceContent : null
                return content !== null
            }, 10000, "the voice bubble shows")
            mouseClick(content.playButton)
            tryVerify(() => content.playing, 20000, "the clip plays")
        }

        function videoRecording() {
            mouseClick(find("cameraButton", pane()))
            const camera = pane().cameraCapture
            tryCompare(camera, "opened", true, 10000)
            tryCompare(findChild(camera, "camera"), "active", true, 20000)
            mouseClick(find("videoPill", camera.contentItem))
            compare(pulse.recordStreams(), 0, "video mode before the shutter")
            mouseClick(find("shutter", camera.contentItem))
            tryCompare(camera, "recording", true, 20000)
        }

        function videoEnded() {
            const camera = pane().cameraCapture
            tryVerify(() => camera.elapsedMs >= 600, 20000)
            mouseClick(find("shutter", camera.contentItem))
            tryCompare(camera, "reviewing", true, 20000)
            tryCompare(findChild(camera, "recorder"), "recorderState", MediaRecorder.StoppedState, 20000)
        }

        function paneClosedDuringVoice() {
            const page = pane()
            startVoice(page)
            expectStreams(1, "a voice recording in the pane")
            page.voiceRecorder.tick()
            page.voiceRecorder.tick()
            page.voiceRecorder.tick()
            // A press within the double-click interval of the last click
            // would be read as its second click.
            mouseClick(find("backGlyph", page), undefined, undefined, Qt.LeftButton, Qt.NoModifier,
                       Qt.styleHints.mouseDoubleClickInterval + 100)
            tryVerify(() => !page.visible, 10000)
            verify(!page.isRecordingVoice, "the recording stops with its pane")
        }

        // Nothing of a dropped clip reaches Bob: a text sent after it is the
        // last message he gets from Alice, and her only voice message is the
        // one sent with "Send".
        function nothingSent() {
            mouseClick(find("nameLabel", rowNamed("bob")))
            tryVerify(() => pane().visible, 10000)
            pane().sendText("after the dropped clip")
            // What Bob knows of his conversation with Alice, by id: loaded
            // or received while his session polls it.
            const known = {}
            const take = (id, type, text) => known[String(id)] = { type: type, text: text }
            bobLoads.clear()
            bobReceived.clear()
            bobSession.loadMessages("alice")
            tryVerify(() => {
                for (let i = 0; i < bobLoads.count; ++i) {
                    const list = bobLoads.signalArguments[i][1]
                    for (let k = 0; k < list.length; ++k)
                        take(list[k].id, list[k].type, list[k].text)
                }
                for (let i = 0; i < bobReceived.count; ++i) {
                    const a = bobReceived.signalArguments[i]
                    take(a[1], a[2], a[3])
                }
                return Object.keys(known).some(id => known[id].text === "after the dropped clip")
            }, 30000, "Bob gets the text sent after the dropped clip")
            compare(Object.keys(known).filter(id => known[id].type === "voice").length, 1,
                    "only the clip sent with Send reached Bob")
        }

        function test_recordStreamsAfterEachStep() {
            const steps = [
                { name: "signed in on the home page", act: signIn, streams: 0 },
                { name: "profile and settings, the device boxes opened", act: settingsDevices, streams: 0 },
                { name: "a direct conversation in the pane", act: openPane, streams: 0 },
                { name: "a direct conversation pushed on a narrow window", act: pushedOnANarrowWindow, streams: 0 },
                { name: "a group conversation", act: groupConversation, streams: 0 },
                { name: "back from the group", act: leaveGroup, streams: 0 },
                { name: "camera page in photo mode, a photo taken", act: photoTaken, streams: 0 },
                { name: "camera page closed", act: closeCamera, streams: 0 },
                { name: "voice recording", act: voiceRecording, streams: 1 },
                { name: "voice recording sent", act: voiceSent, streams: 0 },
                { name: "a voice message played", act: playMessage, streams: 0 },
                { name: "video take recording", act: videoRecording, streams: 1 },
                { name: "video take ended", act: videoEnded, streams: 0 },
                { name: "camera page closed after the take", act: closeCamera, streams: 0 },
                { name: "pane closed during a voice recording", act: paneClosedDuringVoice, streams: 0 },
                { name: "nothing of the dropped clip sent", act: nothingSent, streams: 0 }
            ]
            for (const step of steps) {
                step.act()
                if (step.streams > 0)
                    expectStreams(step.streams, step.name)
                else
                    streamsStay(0, step.name)
            }
        }
    }
}
