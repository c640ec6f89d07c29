import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the direct page's media parts (the recording
// bar, the emoji panel on its first tab and on "Symbols", own and friend's
// voice bubbles with the friend's playing, an own photo row just picked, the
// friend's photo received and open in the viewer, the file picker) in two
// palettes into the working directory. Run by scripts/screenshots chatmedia
// in an X server with a sound server of its own.
Item {
    id: root
    width: 720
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
        name: "ChatMediaShots"
        when: windowShown

        property var fake
        property var page
        property string clip: ""

        function serverTime(minutesAgo) {
            const d = new Date(Date.now() - minutesAgo * 60000)
            const pad = n => (n < 10 ? "0" : "") + n
            return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                    + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
        }

        function entry(id, mine, type, extra) {
            const e = { id: id, mine: mine, type: type, text: "", imageUrl: "", voiceUrl: "", videoUrl: "",
                        durationMs: 0, createdAt: serverTime(30 - id) }
            for (const key in extra)
                e[key] = extra[key]
            return e
        }

        function conversation() {
            return [
                entry(1, true, "text", { text: "Did you hear the band last night?" }),
                entry(2, false, "text", { text: "I recorded a bit of the encore, listen 🎶" }),
                entry(3, false, "voice", { voiceUrl: clip, durationMs: 12000 }),
                entry(4, true, "voice", { voiceUrl: clip, durationMs: 7000 }),
                entry(5, false, "text", { text: "Send me the photo from the front row!" })
            ]
        }

        function open() {
            if (page)
                page.destroy()
            fake = createTemporaryObject(fakeComponent, root)
            fake.applySync({ friends: [{ id: 2, username: "mia", displayName: "Mia Novak", status: "online",
                                         lastSeenAt: serverTime(0), avatarUrl: "", unreadCount: 0 }] })
            fake.respond.loadMessages = u => fake.messagesLoaded(u, conversation())
            fake.respond.requestMediaPermissions = () => fake.mediaPermissionResult(true)
            page = createTemporaryObject(pageComponent, root, { session: fake, friendUsername: "mia",
                                                                friendDisplayName: "Mia Novak" })
            const list = findChild(page, "messageList")
            tryVerify(() => list.count === 5 && list.atYEnd, 10000)
            return list
        }

        function save(name) {
            wait(400)
            grabImage(root).save("chatmedia-" + name + "-" + Theme.currentId + ".png")
        }

        function voiceRow(list, id) {
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item && Number(item.msgId) === id)
                    return item
            }
            return null
        }

        function initTestCase() {
            clip = String(fixtures.clip("encore.mp4", 12, 64, 48))
            verify(clip !== "")
        }

        function test_shots() {
            const photo = fixtures.halves("front-row.png", 640, 420, "#2B6CB0", "#F6AD55")
            for (const theme of ["kavlo", "paper"]) {
                Theme.currentId = theme

                // Both voice bubbles, the friend's playing.
                let list = open()
                tryVerify(() => voiceRow(list, 3) !== null, 10000)
                const friends = voiceRow(list, 3).bubble.voiceContent
                mouseClick(friends.playButton)
                tryVerify(() => friends.playing && friends.position > 5200, 20000)
                save("voice")
                friends.toggle()

                // The emoji panel on its first tab and on "Symbols".
                page.emojiPanelOpen = true
                page.composer.text = "Front row "
                save("emoji")
                page.emojiCategoryIndex = 7
                save("emoji-symbols")
                page.emojiCategoryIndex = 0
                page.emojiPanelOpen = false
                page.composer.text = ""

                // The recording bar at 0:07.
                page.startVoiceRecording()
                if (page.isRecordingVoice) {
                    page.voiceRecorder.voiceTimer.stop()
                    for (let i = 0; i < 37; ++i)
                        page.voiceRecorder.tick()
                    save("recording")
                    page.cancelVoiceRecording()
                    tryVerify(() => page.voiceRecorder.captureSession.audioInput === null, 20000)
                }

                // A photo picked and sent: the own row shows the local file.
                list = open()
                page.part("fileDialog").selectedFile = photo
                page.part("fileDialog").accepted()
                tryVerify(() => list.count === 6, 10000)
                wait(200)
                list.positionViewAtEnd()
                save("photo")

                // The friend's photo arrives (a data URL, as received ones
                // come) and opens in the viewer.
                fake.messageReceived("mia", "7", "image", "data:image/png;base64," + voice.base64(photo),
                                     serverTime(0), 0, false)
                tryVerify(() => list.count === 7, 10000)
                list.positionViewAtEnd()
                let received = null
                tryVerify(() => {
                    const row = voiceRow(list, 7)
                    received = row ? findChild(row, "bubbleImage") : null
                    return received !== null && received.status === Image.Ready
                }, 10000)
                save("photo-received")
                mouseClick(received)
                tryVerify(() => page.imageViewer !== null && page.imageViewer.opened, 10000)
                tryCompare(findChild(page.imageViewer.contentItem, "photo"), "status", Image.Ready, 10000)
                save("photo-viewer")
                page.imageViewer.close()
                tryCompare(page.imageViewer, "visible", false, 10000)

                // The picker itself.
                page.part("fileDialog").open()
                tryCompare(page.fileDialog, "visible", true, 10000)
                save("picker")
                page.fileDialog.reject()
                tryCompare(page.fileDialog, "visible", false, 10000)
            }
            Theme.currentId = "kavlo"
        }
    }
}
