import QtQuick
import QtMultimedia
import QtTest
import Kavlo
import "../e2e"

// Bob takes a photo and records a video on his real camera page (stand-in
// camera A, colour bars) and sends each take; Alice's session object opens
// them and her real viewers show the bars and play the picture. Offscreen:
// a window's capture session is not dependable under load.
Item {
    id: root
    width: 800
    height: 600

    CameraCapturePage { id: page; session: bobSession }
    ImageViewer { id: imageViewer }
    VideoViewer { id: videoViewer }
    BobToAlice { id: mail }

    SignalSpy { id: photos; target: page; signalName: "photoTaken" }
    SignalSpy { id: videos; target: page; signalName: "videoRecorded" }
    // Frames reaching Bob's live picture.
    SignalSpy { id: liveFrames; signalName: "videoFrameChanged" }

    TestCase {
        id: testCase
        name: "TakeE2e"
        when: windowShown

        property var recorder: null

        function part(name) {
            return findChild(page.contentItem, name)
        }

        function initTestCase() {
            mail.openAlicesConversation(testCase)
            recorder = findChild(page, "recorder")
            liveFrames.target = findChild(page, "preview").videoSink
        }

        function cleanupTestCase() {
            aliceSession.stopMessagePolling()
            const player = findChild(videoViewer, "player")
            player.source = ""
            tryCompare(player, "mediaStatus", MediaPlayer.NoMedia, 10000)
        }

        function cleanup() {
            page.close()
            tryCompare(page, "visible", false, 10000)
            tryCompare(recorder, "recorderState", MediaRecorder.StoppedState, 20000)
        }

        function openLive() {
            liveFrames.clear()
            page.show()
            tryCompare(page, "opened", true, 10000)
            tryCompare(findChild(page, "camera"), "active", true, 20000)
            tryVerify(() => liveFrames.count > 0, 20000, "a live frame reaches Bob's picture")
            tryCompare(findChild(page, "imageCapture"), "readyForCapture", true, 20000)
            compare(findChild(page, "camera").cameraDevice.description, "Kavlo Test Camera A")
        }

        function test_photoTake() {
            openLive()
            mouseClick(part("shutter"))
            tryCompare(page, "reviewing", true, 20000)
            mouseClick(part("sendButton"))
            tryCompare(photos, "count", 1, 10000)
            const message = mail.sendAndReceive(testCase, "image", photos.signalArguments[0][0], 0)
            verify(message.content.indexOf("data:image/jpeg;base64,") === 0,
                   "the photo comes opened, as a data URL")

            imageViewer.show(message.content)
            const photo = findChild(imageViewer.contentItem, "photo")
            tryCompare(photo, "status", Image.Ready, 20000)
            compare(photo.sourceSize, Qt.size(640, 480))
            // The viewer fits it at 640 x 480 from x 80, y 60: the bars'
            // upper part, yellow second, green fourth, blue last of seven.
            let image
            const bar = i => image.pixel(Math.round(80 + (i + 0.5) * 640 / 7), 60 + 120)
            tryVerify(() => {
                image = grabImage(root)
                const yellow = bar(1), green = bar(3), blue = bar(6)
                return yellow.r > 0.7 && yellow.g > 0.7 && yellow.b < 0.3
                        && green.g > 0.7 && green.r < 0.3 && green.b < 0.3
                        && blue.b > 0.7 && blue.r < 0.3 && blue.g < 0.3
            }, 20000, "camera A's colour bars at Alice's side")
            keyClick(Qt.Key_Escape)
            tryCompare(imageViewer, "visible", false, 10000)
        }

        function test_videoTake() {
            openLive()
            mouseClick(part("videoPill"))
            mouseClick(part("shutter"))
            tryCompare(recorder, "recorderState", MediaRecorder.RecordingState, 20000)
            tryVerify(() => page.elapsedMs >= 1400, 20000)
            mouseClick(part("shutter"))
            tryCompare(page, "reviewing", true, 20000)
            mouseClick(part("sendButton"))
            tryCompare(videos, "count", 1, 10000)
            const duration = videos.signalArguments[0][1]
            const message = mail.sendAndReceive(testCase, "video", videos.signalArguments[0][0], duration)
            compare(message.durationMs, duration)
            verify(message.content.indexOf("file://") === 0, "the video comes as a file: " + message.content)

            videoViewer.show(message.content)
            const player = findChild(videoViewer, "player")
            tryCompare(player, "playbackState", MediaPlayer.PlayingState, 20000)
            // The file Alice's session wrote holds the camera's picture track,
            // read from the file's own boxes. (Not from the player: Qt 6.4
            // gives its video sink a fixed 1 s to start with the GUI thread's
            // help, which a busy machine can miss; the player then ends at
            // once, knowing neither track nor size. Frames in the viewer are
            // checked in a window by the viewers' own end-to-end test.)
            compare(fixtures.mp4VideoSize(message.content), Qt.size(640, 480), "the take holds a 640 x 480 picture track")
            compare(findChild(videoViewer.contentItem, "playbackError").text, "")
            mouseClick(findChild(videoViewer.contentItem, "closeButton"))
            tryCompare(videoViewer, "visible", false, 10000)
            tryCompare(player, "playbackState", MediaPlayer.StoppedState, 10000)
        }
    }
}
