import QtQuick
import QtMultimedia
import QtTest
import Kavlo
import "../../common"

// Not a test: saves pictures of the camera page in the palettes "kavlo" and
// "paper" into the working directory: without a camera, or on the stand-in
// cameras live, recording and reviewing a photo. Run by
// scripts/screenshots camera in an X server, one palette per program run.
Item {
    id: root
    width: 420
    height: 760

    FakeSession { id: fake }
    CameraCapturePage { id: page; session: fake }
    SignalSpy { id: frames; signalName: "videoFrameChanged" }

    TestCase {
        name: "CameraShots"
        when: windowShown

        function part(name) {
            return findChild(page.contentItem, name)
        }

        function save(name) {
            grabImage(root).save("camera-" + name + "-" + Theme.currentId + ".png")
        }

        // Opens the page and waits for live frames; the first frames of a
        // window's picture can take a while on a software renderer.
        function openLive() {
            frames.target = findChild(page, "preview").videoSink
            for (let attempt = 0; attempt < 3; ++attempt) {
                frames.clear()
                page.show()
                tryCompare(page, "opened", true, 10000)
                if (!page.hasCamera)
                    return false
                tryVerify(() => frames.count > 0 || page.captureError.length > 0, 10000)
                if (frames.count > 0)
                    break
                page.close()
            }
            tryVerify(() => frames.count > 10, 10000, "live frames")
            return true
        }

        function shots(theme) {
            Theme.currentId = theme
            fake.respond = ({
                requestMediaPermissions: () => fake.mediaPermissionResult(true),
                saveImageToFile: (image, path) => fixtures.saveJpeg(image, path)
            })
            if (!openLive()) {
                wait(300)
                save("none")
                page.close()
                return
            }
            save("live")

            mouseClick(part("shutter"))
            tryCompare(page, "reviewing", true, 20000)
            tryVerify(() => findChild(page, "reviewPhoto").status === Image.Ready, 10000)
            wait(200)
            save("review")
            mouseClick(part("retakeButton"))
            tryVerify(() => frames.count > 0, 10000)

            mouseClick(part("videoPill"))
            const recorder = findChild(page, "recorder")
            mouseClick(part("shutter"))
            tryCompare(recorder, "recorderState", MediaRecorder.RecordingState, 20000)
            tryVerify(() => page.elapsedMs >= 1400, 20000)
            save("recording")
            page.close()
            tryCompare(recorder, "recorderState", MediaRecorder.StoppedState, 20000)
        }

        function test_kavlo() {
            shots("kavlo")
        }

        function test_paper() {
            shots("paper")
        }
    }
}
