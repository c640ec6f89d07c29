import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// The direct page's photo and video hand-offs (file picker, camera) and its
// emoji panel, against the stand-in session.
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
        name: "ChatPageAttachments"
        when: windowShown

        property var fake
        property var page
        // Rows in the model when each send call came.
        property var rowsAtCall: []

        function model() {
            return findChild(page, "messageList").model
        }

        function lastRow() {
            const m = model()
            return m.count > 0 ? m.get(m.count - 1) : null
        }

        function codePoints(text) {
            const list = []
            for (let i = 0; i < text.length; ) {
                const cp = text.codePointAt(i)
                list.push(cp)
                i += cp > 0xFFFF ? 2 : 1
            }
            return list
        }

        function init() {
            fake = createTemporaryObject(fakeComponent, root)
            fake.applySync({ friends: [
                { id: 2, username: "bob", displayName: "Bob", status: "online", lastSeenAt: null, avatarUrl: "", unreadCount: 0 },
                { id: 3, username: "carol", displayName: "Carol", status: "offline", lastSeenAt: null, avatarUrl: "", unreadCount: 0 }
            ] })
            fake.respond.loadMessages = u => fake.messagesLoaded(u, [])
            rowsAtCall = []
            const note = name => function () { rowsAtCall = rowsAtCall.concat([model().count]); return "nonce-" + name }
            fake.respond.sendImageMessage = note("image")
            fake.respond.sendVideoMessage = note("video")
            page = createTemporaryObject(pageComponent, root, { session: fake, friendUsername: "bob", friendDisplayName: "Bob" })
            fake.clearCalls()
        }

        // --- the file picker ----------------------------------------------

        function test_pickedFile_data() {
            return [
                { tag: "upper-case video ending", name: "Clip.MP4", type: "video" },
                { tag: "mixed-case .MoV", name: "a.MoV", type: "video" },
                { tag: "another video ending", name: "a.webm", type: "video" },
                { tag: "video ending inside the name", name: "clip.mp4.png", type: "image" },
                { tag: "no extension", name: "clip", type: "image" },
                { tag: "a photo", name: "my photo.JPG", type: "image" }
            ]
        }

        // An existing file (the dialog takes no other) and its URL text.
        function pickable(name) {
            verify(voice.writeFile(fixtures.folder + "/" + name, "bytes"))
            return String(Qt.url("file://" + encodeURI(fixtures.folder + "/" + name)))
        }

        function test_pickedFile(data) {
            data.url = pickable(data.name)
            const dialog = page.part("fileDialog")
            compare(dialog.title, "Choose a photo or video")
            compare(dialog.nameFilters, ["Photos and videos (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.mp4 *.mov *.mkv *.webm *.avi)"])
            dialog.selectedFile = data.url
            dialog.accepted()
            const calls = fake.calls.filter(c => c.name.startsWith("send"))
            compare(calls.length, 1)
            compare(rowsAtCall, [0], "the session call comes before the append")
            const row = lastRow()
            compare(row.type, data.type)
            compare(row.msgId, 0)
            compare(row.mine, true)
            compare(row.status, "sent")
            compare(row.reactions, "[]")
            compare(row.durationMs, 0)
            compare(row.clientNonce, "nonce-" + data.type)
            if (data.type === "video") {
                compare(calls[0].name, "sendVideoMessage")
                compare(calls[0].args[0], "bob")
                compare(String(calls[0].args[1]), data.url)
                compare(calls[0].args[2], 0)
                compare(row.videoUrl, data.url, "the row keeps the URL in its own case")
                compare(row.imageUrl, "")
            } else {
                compare(calls[0].name, "sendImageMessage")
                compare(String(calls[0].args[1]), data.url)
                compare(row.imageUrl, data.url)
                compare(row.videoUrl, "")
            }
        }

        function test_attachButtonOpensThePickerAndCancelSendsNothing() {
            compare(page.fileDialog, null, "the picker is made when first needed")
            mouseClick(findChild(page, "attachButton"))
            const dialog = page.fileDialog
            tryCompare(dialog, "visible", true, 10000)
            dialog.reject()
            tryCompare(dialog, "visible", false, 10000)
            compare(fake.calls.filter(c => c.name.startsWith("send")).length, 0)
            compare(model().count, 0)
        }

        // --- the camera -----------------------------------------------------

        function test_cameraHandOffs() {
            const camera = page.part("cameraCapture")
            verify(camera.session === fake)
            camera.photoTaken("file:///tmp/kavlo-takes-0/kavlo_photo_1.jpg")
            camera.videoRecorded("file:///tmp/kavlo-takes-0/kavlo_video_2.mp4", 2400)
            const calls = fake.calls.filter(c => c.name.startsWith("send"))
            compare(calls.map(c => c.name), ["sendImageMessage", "sendVideoMessage"])
            compare(calls[1].args[2], 2400)
            compare(rowsAtCall, [0, 1])
            const m = model()
            compare(m.count, 2)
            compare(m.get(0).type, "image")
            compare(m.get(0).imageUrl, "file:///tmp/kavlo-takes-0/kavlo_photo_1.jpg")
            compare(m.get(1).type, "video")
            compare(m.get(1).videoUrl, "file:///tmp/kavlo-takes-0/kavlo_video_2.mp4")
            compare(m.get(1).durationMs, 2400, "a camera video carries its counted length")
        }

        function test_cameraButtonShowsTheCamera() {
            mouseClick(findChild(page, "cameraButton"))
            tryCompare(page.cameraCapture, "opened", true, 10000)
            compare(fake.callNames().indexOf("requestMediaPermissions") >= 0, true)
            verify(!page.isRecordingVoice, "the camera's permission answer starts no recording")
            page.cameraCapture.close()
            tryCompare(page.cameraCapture, "opened", false, 10000)
            compare(model().count, 0)
        }

        function test_refusedAtOnceStillAppends() {
            fake.respond.sendVideoMessage = () => { fake.chatError("That video is too large to send (max 40MB)."); return "" }
            page.part("fileDialog").selectedFile = pickable("big.mkv")
            page.part("fileDialog").accepted()
            compare(findChild(page, "errorLabel").text, "That video is too large to send (max 40MB).")
            compare(model().count, 1)
            compare(lastRow().msgId, 0)
        }

        // --- the emoji panel ------------------------------------------------

        function openPanel() {
            page.emojiPanelOpen = true
            tryVerify(() => page.emojiPanel.width > 0 && tabs().length === 8 && tabs()[7].x > 0, 10000)
        }

        function tabs() {
            return Array.prototype.filter.call(page.emojiPanel.categoryTabs.children, c => c.objectName === "tabCell")
        }

        function test_panelTakesAndGivesBackItsRoom() {
            const list = findChild(page, "messageList")
            compare(page.emojiPanel, null) // made at its first opening, so nothing shows
            const closedHeight = list.height
            mouseClick(findChild(page, "emojiButton"))
            verify(page.emojiPanelOpen)
            const panel = page.emojiPanel
            verify(panel !== null)
            tryCompare(panel, "height", 256, 10000)
            tryCompare(panel, "width", Math.min(page.width, 720) - 32, 10000)
            tryCompare(list, "height", closedHeight - 256, 10000)
            compare(panel.emojiGrid.height, 188)
            compare(panel.categoryNameLabel.text, "Smileys & Emotion")
            verify(Qt.colorEqual(tabs()[0].color, Theme.surfaceAlt))
            mouseClick(findChild(page, "emojiButton"))
            tryCompare(list, "height", closedHeight, 10000)
            verify(!panel.visible)
            // Opened again: the same panel, kept.
            mouseClick(findChild(page, "emojiButton"))
            compare(page.emojiPanel, panel)
            tryCompare(list, "height", closedHeight - 256, 10000)
        }

        function test_categoryKeptAcrossClosingAndAFriendChange() {
            openPanel()
            mouseClick(tabs()[7])
            compare(page.emojiCategoryIndex, 7)
            compare(page.emojiPanel.categoryNameLabel.text, "Symbols")
            page.emojiPanelOpen = false
            openPanel()
            compare(page.emojiPanel.categoryNameLabel.text, "Symbols")
            page.friendUsername = "carol"
            verify(!page.emojiPanelOpen, "a friend change closes the panel")
            openPanel()
            compare(page.emojiCategoryIndex, 7)
            verify(Qt.colorEqual(tabs()[7].color, Theme.surfaceAlt))
            verify(Qt.colorEqual(tabs()[0].color, "transparent"))
        }

        function test_tappedEmojiAppendsAndCountsForTheHeartbeat() {
            openPanel()
            mouseClick(tabs()[7])
            const grid = page.emojiPanel.emojiGrid
            const heart = "\u2764\uFE0F\u200D\uD83D\uDD25"
            const index = page.emojiCategories[7].emojis.indexOf(heart)
            verify(index >= 0)
            grid.positionViewAtIndex(index, GridView.Contain)
            let cell = null
            tryVerify(() => {
                cell = Array.prototype.find.call(grid.contentItem.children, c => c.objectName === "emojiCell" && c.modelData === heart)
                return cell !== undefined && cell !== null
            }, 10000)
            page.composer.text = "hi "
            fake.clearCalls()
            page.lastTypingSentAt = 0
            mouseClick(cell)
            compare(codePoints(page.composer.text), [0x68, 0x69, 0x20, 0x2764, 0xFE0F, 0x200D, 0x1F525])
            verify(page.emojiPanelOpen, "the panel stays open")
            compare(fake.callsNamed("sendTypingHeartbeat").length, 1)
            page.composer.text = ""
            mouseClick(cell)
            verify(findChild(page, "sendButton").hasText, "an emoji in an empty field makes it \"Send\"")
        }
    }
}
