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
    BobToAlice { id: mail }

    TestCase {
        id: testCase
        name: "ViewersE2e"
        when: windowShown

        function initTestCase() {
            mail.openAlicesConversation(testCase)
        }

        function cleanupTestCase() {
            aliceSession.stopMessagePolling()
            const player = findChild(videoViewer, "player")
            player.source = ""
            tryCompare(player, "mediaStatus", MediaPlayer.NoMedia, 10000)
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
            const message = mail.sendAndReceive(testCase, "image", sent, 0)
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
            const message = mail.sendAndReceive(testCase, "video", sent, 3000)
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
