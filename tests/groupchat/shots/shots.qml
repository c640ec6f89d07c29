import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the group conversation page (several
// members' text, photo, voice and video rows and own rows with chips; the
// quick bar; the emoji panel; the recording bar; the loading cover; the
// error line) in two palettes into the working directory. Run by
// scripts/screenshots groupchat in an X server with a sound server of its own.
Item {
    id: root
    width: 420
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
        GroupChatPage {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "GroupChatShots"
        when: windowShown

        property var fake
        property var page

        function save(name) {
            wait(400)
            grabImage(root).save("groupchat-" + name + "-" + Theme.currentId + ".png")
        }

        function msg(id, senderId, name, type, extra) {
            const e = { id: String(id), mine: senderId === 1, senderId: senderId, senderDisplayName: name,
                        senderAvatarUrl: "", type: type, text: "", imageUrl: "", voiceUrl: "", videoUrl: "",
                        durationMs: 0, createdAt: "2025-03-04 17:0" + (id % 10) + ":00" }
            for (const key in extra)
                e[key] = extra[key]
            return e
        }

        function messages() {
            return [
                msg(1, 2, "Ben", "text", { text: "Who is bringing the projector on Friday?" }),
                msg(2, 3, "Cleo Marchetti", "text", { text: "I can, and the long cable too." }),
                msg(3, 1, "Ann", "text", { text: "Great, thanks! I'll book the room." }),
                msg(4, 2, "Ben", "image", { imageUrl: "qrc:/qt/qml/Kavlo/assets/logo-512.png" }),
                msg(5, 3, "Cleo Marchetti", "voice", { voiceUrl: "file:///tmp/none.m4a", durationMs: 14000 }),
                msg(6, 2, "Ben", "video", { videoUrl: "file:///tmp/none.mp4", durationMs: 83000 }),
                msg(7, 1, "Ann", "voice", { voiceUrl: "file:///tmp/none2.m4a", durationMs: 5000 })
            ]
        }

        function reactions() {
            return [{ messageId: "2", reactions: [
                          { userId: 1, displayName: "Ann", avatarUrl: "", emoji: "👍", createdAt: "2025-03-04 17:03:00", mine: true },
                          { userId: 2, displayName: "Ben", avatarUrl: "", emoji: "👍", createdAt: "2025-03-04 17:04:00", mine: false },
                          { userId: 4, displayName: "Zed", avatarUrl: "", emoji: "😂", createdAt: "2025-03-04 17:05:00", mine: false }] },
                    { messageId: "3", reactions: [
                          { userId: 2, displayName: "Ben", avatarUrl: "", emoji: "❤️", createdAt: "2025-03-04 17:04:00", mine: false }] }]
        }

        function openPage(cached) {
            // One page at a time: the last one goes before the next comes.
            if (page) {
                page.visible = false
                page.destroy()
            }
            fake = createTemporaryObject(fakeComponent, root)
            fake.applySync("group-info")
            fake.myDisplayName = "Ann"
            if (cached)
                fake.respond.loadGroupMessages = gid => {
                    fake.groupMessagesLoaded(gid, messages())
                    fake.groupReactionsUpdated(gid, reactions())
                }
            fake.respond.requestMediaPermissions = () => fake.mediaPermissionResult(true)
            page = createTemporaryObject(pageComponent, root, { session: fake, groupId: 7, groupName: "Friday Crew" })
            return page
        }

        function test_shots() {
            for (const theme of ["kavlo", "paper"]) {
                Theme.currentId = theme
                openPage(true)
                page.sendText("See you all there 🎉")
                tryVerify(() => page.messageList.atYEnd, 10000)
                save("conversation")

                // The quick bar on Cleo's message.
                page.messageList.positionViewAtIndex(1, ListView.Beginning)
                let item = null
                tryVerify(() => {
                    const items = page.messageList.contentItem.children
                    for (let k = 0; k < items.length; ++k) {
                        if (items[k].objectName === "messageDelegate" && Number(items[k].msgId) === 2)
                            item = items[k]
                    }
                    return item !== null
                }, 10000)
                item.openReactionBar()
                tryVerify(() => item.reactionBar && item.reactionBar.opened, 10000)
                save("quickbar")
                item.reactionBar.close()

                page.emojiPanelOpen = true
                page.composer.text = "On my way "
                save("emoji")
                page.emojiPanelOpen = false
                page.composer.text = ""

                page.startVoiceRecording()
                if (page.isRecordingVoice) {
                    page.voiceRecorder.voiceTimer.stop()
                    for (let i = 0; i < 37; ++i)
                        page.voiceRecorder.tick()
                    save("recording")
                    page.cancelVoiceRecording()
                }

                fake.groupChatError("Couldn't decrypt a message in this group.")
                save("error")

                openPage(false)
                save("cover")
            }
            Theme.currentId = "kavlo"
        }
    }
}
