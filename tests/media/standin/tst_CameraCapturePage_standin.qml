import QtQuick
import QtMultimedia
import QtTest
import Kavlo
import "../../common"

// The camera page on the stand-in cameras "Kavlo Test Camera A" and "B"
// (test patterns), with a virtual microphone; offscreen (see the note on
// the live picture in a window in the CMake file).
Item {
    id: root
    width: 800
    height: 600

    FakeSession { id: fake }
    CameraCapturePage { id: page; session: fake }

    SignalSpy { id: photos; target: page; signalName: "photoTaken" }
    SignalSpy { id: videos; target: page; signalName: "videoRecorded" }
    // Frames reaching the live picture.
    SignalSpy { id: frames; signalName: "videoFrameChanged" }

    TestCase {
        name: "CameraStandIn"
        when: windowShown

        property var camera: null
        property var recorder: null

        function part(name) {
            return findChild(page.contentItem, name)
        }

        function initTestCase() {
            camera = findChild(page, "camera")
            recorder = findChild(page, "recorder")
            frames.target = findChild(page, "preview").videoSink
        }

        function init() {
            photos.clear()
            videos.clear()
            fake.clearCalls()
            fake.respond = ({
                requestMediaPermissions: () => fake.mediaPermissionResult(true),
                saveImageToFile: (image, path) => fixtures.saveJpeg(image, path)
            })
        }

        function cleanup() {
            page.close()
            tryCompare(page, "visible", false, 10000)
            tryCompare(recorder, "recorderState", MediaRecorder.StoppedState, 20000)
            fixtures.setSetting("camera/preferredDescription", "")
        }

        function openLive() {
            frames.clear()
            page.show()
            tryCompare(page, "opened", true, 10000)
            tryCompare(camera, "active", true, 20000)
            tryVerify(() => frames.count > 0, 20000, "a live frame reaches the picture")
            tryCompare(findChild(page, "imageCapture"), "readyForCapture", true, 20000)
        }

        function takeFolder() {
            return TakeFolder.folderPath()
        }

        function test_liveCameraAndFormat() {
            openLive()
            compare(camera.cameraDevice.description, "Kavlo Test Camera A")
            // The stand-in lists YUY2 first: the other pixel format at 640 px.
            const formats = camera.cameraDevice.videoFormats
            compare(camera.cameraFormat.resolution.width, 640)
            verify(camera.cameraFormat.pixelFormat !== formats[0].pixelFormat)
            verify(part("flipButton").visible, "two cameras: the flip button shows")
            verify(!part("recordingIndicator").visible)
        }

        // In a window the live picture shows camera A's colour bars and keeps
        // receiving frames (Qt 6.4 could leave it frozen or black there).
        function test_livePixelsInAWindow() {
            if (Qt.platform.pluginName !== "xcb")
                skip("pixels need a real window")
            openLive()
            const start = frames.count
            tryVerify(() => frames.count > start + 10, 20000, "the live picture keeps receiving frames")
            tryVerify(() => {
                const image = grabImage(root)
                const bar = i => image.pixel(Math.round((i + 0.5) * root.width / 7), root.height / 4)
                const yellow = bar(1), green = bar(3), blue = bar(6)
                return yellow.r > 0.7 && yellow.g > 0.7 && yellow.b < 0.3
                        && green.g > 0.7 && green.r < 0.3 && green.b < 0.3
                        && blue.b > 0.7 && blue.r < 0.3 && blue.g < 0.3
            }, 20000, "camera A's colour bars")
        }

        function test_flipWithoutPositionsKeepsTheCamera() {
            openLive()
            mouseClick(part("flipButton"))
            verify(page.wantFrontCamera)
            compare(camera.cameraDevice.description, "Kavlo Test Camera A")
            tryCompare(camera, "active", true, 20000)
        }

        function test_savedCameraB() {
            fixtures.setSetting("camera/preferredDescription", "Kavlo Test Camera B")
            openLive()
            compare(camera.cameraDevice.description, "Kavlo Test Camera B")
        }

        function test_photoToReviewAndSend() {
            openLive()
            mouseClick(part("shutter"))
            tryCompare(page, "reviewing", true, 20000)
            tryCompare(camera, "active", false, 10000)
            const url = page.capturedUrl
            const path = fixtures.localFile(url)
            verify(path.indexOf("/tmp #1 é%20/") > 0, "taken under the temporary location: " + path)
            verify(/\/kavlo_photo_\d+\.jpg$/.test(path), path)
            verify(fixtures.exists(path), "the photo is where its URL points")
            compare(fixtures.mode(path), 0o600)
            compare(fixtures.mode(takeFolder()), 0o700)
            compare(fixtures.imageSize(path), Qt.size(640, 480))
            verify(part("reviewPhoto").visible)
            verify(!part("shutter").visible && !part("flipButton").visible)
            mouseClick(part("sendButton"))
            tryCompare(page, "visible", false, 10000)
            compare(photos.count, 1)
            compare(videos.count, 0)
            compare(photos.signalArguments[0][0], url)
            verify(fixtures.exists(path), "a sent take is left to its owner")
        }

        function test_saveFailureStaysLive() {
            fake.respond.saveImageToFile = () => false
            openLive()
            mouseClick(part("shutter"))
            tryVerify(() => fake.callNames().indexOf("saveImageToFile") >= 0, 20000)
            wait(0)
            verify(!page.reviewing)
            compare(page.captureError, "")
            verify(camera.active)
        }

        function test_photoRetakeDeletesTheTake() {
            openLive()
            mouseClick(part("shutter"))
            tryCompare(page, "reviewing", true, 20000)
            const path = fixtures.localFile(page.capturedUrl)
            mouseClick(part("retakeButton"))
            verify(!page.reviewing)
            compare(page.mode, "photo")
            verify(!fixtures.exists(path))
            tryCompare(camera, "active", true, 20000)
        }


        function record(ms) {
            mouseClick(part("videoPill"))
            compare(page.mode, "video")
            mouseClick(part("shutter"))
            tryCompare(recorder, "recorderState", MediaRecorder.RecordingState, 20000)
            verify(part("recordingIndicator").visible)
            verify(!part("modeSwitch").visible)
            tryVerify(() => page.elapsedMs >= ms, 20000)
            mouseClick(part("shutter"))
        }

        function test_videoToReviewAndSend() {
            openLive()
            record(1400)
            tryCompare(page, "reviewing", true, 20000)
            const url = page.capturedUrl
            const path = fixtures.localFile(url)
            verify(/\/kavlo_video_\d+\.mp4$/.test(path), path)
            verify(fixtures.exists(path), "the video is where its URL points: " + path)
            compare(fixtures.mode(path), 0o600)
            compare(fixtures.mode(path.substring(0, path.lastIndexOf("/"))), 0o700)
            const duration = page.capturedDurationMs
            verify(duration >= 1400 && duration % 200 === 0, "duration " + duration)
            const review = findChild(page, "reviewPlayer")
            tryCompare(review, "playbackState", MediaPlayer.PlayingState, 20000)
            tryVerify(() => review.hasVideo, 20000, "the take holds a picture track")

            mouseClick(part("sendButton"))
            tryCompare(page, "visible", false, 10000)
            compare(videos.count, 1)
            compare(photos.count, 0)
            compare(videos.signalArguments[0][0], url)
            compare(videos.signalArguments[0][1], duration)
            verify(fixtures.exists(path), "a sent take is left to its owner")
        }

        function test_stopBefore200ms() {
            openLive()
            mouseClick(part("videoPill"))
            mouseClick(part("shutter"))
            mouseClick(part("shutter"))
            tryCompare(recorder, "recorderState", MediaRecorder.StoppedState, 20000)
            tryVerify(() => String(recorder.actualLocation).length === 0
                            || !fixtures.exists(recorder.actualLocation), 20000, "the short take is deleted")
            verify(!page.reviewing)
            compare(page.mode, "video")
            compare(videos.count, 0)
            tryCompare(camera, "active", true, 20000)
        }

        function test_closeWhileRecording() {
            openLive()
            mouseClick(part("videoPill"))
            mouseClick(part("shutter"))
            tryCompare(recorder, "recorderState", MediaRecorder.RecordingState, 20000)
            tryVerify(() => page.elapsedMs >= 400, 20000)
            keyClick(Qt.Key_Escape)
            tryCompare(page, "visible", false, 10000)
            tryCompare(recorder, "recorderState", MediaRecorder.StoppedState, 20000)
            const written = recorder.actualLocation
            tryVerify(() => !fixtures.exists(written), 20000, "the dropped take is deleted")
            compare(videos.count, 0)
            page.show()
            compare(page.mode, "photo")
            compare(page.captureError, "")
        }

        function test_videoRetake() {
            openLive()
            record(400)
            tryCompare(page, "reviewing", true, 20000)
            const path = fixtures.localFile(page.capturedUrl)
            verify(fixtures.exists(path))
            mouseClick(part("retakeButton"))
            verify(!page.reviewing)
            compare(page.mode, "video")
            compare(page.elapsedMs, 0)
            compare(page.capturedDurationMs, 0)
            verify(!fixtures.exists(path))
            tryCompare(camera, "active", true, 20000)
        }
    }
}
