import QtQuick
import QtMultimedia
import QtTest
import Kavlo

// Bob sends Alice a photo and a video through the local chat service; Alice's
// real viewers show the photo and play the video from what her session object
// opened (a data URL of the photo, a file of the video in her media folder).
Item {
    id: root
    width: 800
    height: 600

    ImageViewer { id: imageViewer }
    VideoViewer { id: videoViewer }

    TestCase {
        id: testCase
        name: "ViewersE2e"
        when: windowShown

        // Alice's incoming messages from Bob, as the poll reported them.
        property var received: []

        Connections {
            target: aliceSession
            function onMessageReceived(withUsername, id, type, content, createdAt, durationMs, mine) {
                if (withUsername === "bob" && !mine)
                    testCase.received.push({ id: id, type: type, content: content, durationMs: durationMs })
            }
        }

        SignalSpy { id: loaded; target: aliceSession; signalName: "messagesLoaded" }
        SignalSpy { id: aliceErrors; target: aliceSession; signalName: "chatError" }
        SignalSpy { id: bobIds; target: bobSession; signalName: "ownMessageIdAssigned" }
        SignalSpy { id: bobErrors; target: bobSession; signalName: "chatError" }

        function initTestCase() {
            verify(serviceReady, "the local chat service runs with two friends signed in")
            // Alice has her conversation with Bob open: the poll runs.
            aliceSession.loadMessages("bob")
            tryVerify(() => loaded.count > 0, 20000, "Alice's conversation opened")
        }

        function cleanupTestCase() {
            aliceSession.stopMessagePolling()
            const player = findChild(videoViewer, "player")
            player.source = ""
            tryCompare(player, "mediaStatus", MediaPlayer.NoMedia, 10000)
        }

        // Bob sends one file (the send function names its kind); returns what
        // Alice's session object made of it once her poll brought it. A take
        // of the camera page goes through here the same way.
        function sendAndReceive(kind, fileUrl, durationMs) {
            const idsBefore = bobIds.count
            const before = received.length
            const nonce = kind === "image" ? bobSession.sendImageMessage("alice", fileUrl)
                                           : bobSession.sendVideoMessage("alice", fileUrl, durationMs)
            verify(nonce.length > 0, "Bob's session sent the " + kind)
            tryVerify(() => bobIds.count > idsBefore, 60000, "the service took the " + kind)
            compare(bobErrors.count, 0)
            tryVerify(() => received.length > before, 60000, "Alice's poll brought the " + kind)
            const message = received[received.length - 1]
            compare(message.type, kind)
            compare(aliceErrors.count, 0)
            return message
        }

        function colourAt(image, x, y) {
            const c = image.pixel(x, y)
            return c.r > 0.8 && c.g < 0.2 && c.b < 0.2 ? "red"
                 : c.b > 0.8 && c.r < 0.2 && c.g < 0.2 ? "blue"
                 : c.r + c.g + c.b < 0.1 ? "black" : "other"
        }

        // Share of the video area's pixels that are not black.
        function litShare() {
            const image = grabImage(root)
            let lit = 0, all = 0
            for (let x = 40; x < root.width - 40; x += 20) {
                for (let y = 40; y < root.height - 100; y += 20) {
                    const c = image.pixel(x, y)
                    ++all
                    if (c.r + c.g + c.b > 0.15)
                        ++lit
                }
            }
            return lit / all
        }

        function test_photoArrivesAndShows() {
            const sent = fixtures.halves("photo.jpg", 640, 480, "#FF0000", "#0000FF")
            const message = sendAndReceive("image", sent, 0)
            verify(message.content.indexOf("data:image/jpeg;base64,") === 0,
                   "the photo comes opened, as a data URL")

            imageViewer.show(message.content)
            const photo = findChild(imageViewer.contentItem, "photo")
            tryCompare(photo, "status", Image.Ready, 20000)
            compare(photo.sourceSize.width, 640)
            compare(photo.sourceSize.height, 480)
            // Box 752 x 480 at 24,60; the picture fits it at 640 x 480 from x 80 to 720.
            let image
            tryVerify(() => { image = grabImage(root); return colourAt(image, 240, 300) === "red" }, 20000,
                      "the left half is red")
            compare(colourAt(image, 560, 300), "blue")
            compare(colourAt(image, 50, 300), "black")
            keyClick(Qt.Key_Escape)
            tryCompare(imageViewer, "visible", false, 10000)
        }

        function test_videoArrivesAndPlays() {
            const sent = fixtures.clip("video.mp4", 3, 320, 240)
            verify(sent.toString().length > 0, "the test clip was made")
            const message = sendAndReceive("video", sent, 3000)
            compare(message.durationMs, 3000)
            const opened = message.content
            verify(opened.indexOf("file://") === 0, "the video comes as a file: " + opened)
            verify(opened !== sent.toString(), "a file of Alice's own, not Bob's")
            compare(fixtures.size(opened), fixtures.size(sent))

            videoViewer.show(opened)
            const player = findChild(videoViewer, "player")
            tryCompare(player, "playbackState", MediaPlayer.PlayingState, 20000)
            const time = findChild(videoViewer.contentItem, "timeLabel")
            tryVerify(() => player.duration > 2500, 20000, "the player knows the length")
            tryVerify(() => time.text.endsWith(" / " + videoViewer.formatTime(player.duration)), 10000)
            tryVerify(() => player.position > 300, 20000, "it plays on")
            tryVerify(() => litShare() > 0.1, 20000, "the picture shows")
            compare(findChild(videoViewer.contentItem, "playbackError").text, "")
            mouseClick(findChild(videoViewer.contentItem, "closeButton"))
            tryCompare(videoViewer, "visible", false, 10000)
            tryCompare(player, "playbackState", MediaPlayer.StoppedState, 10000)
        }
    }
}
