import QtQuick
import QtMultimedia
import QtTest
import Kavlo
import "../../common"

// The camera page on a machine without any camera, in a real window.
Item {
    id: root
    width: 800
    height: 600

    FakeSession { id: fake }
    CameraCapturePage { id: page; session: fake }
    MediaDevices { id: devices }

    SignalSpy { id: photos; target: page; signalName: "photoTaken" }
    SignalSpy { id: videos; target: page; signalName: "videoRecorded" }

    TestCase {
        name: "CameraNone"
        when: windowShown

        function part(name) {
            return findChild(page.contentItem, name)
        }

        function test_blackInertPage() {
            if (devices.videoInputs.length > 0)
                skip("this machine has a camera")
            fake.respond.requestMediaPermissions = () => fake.mediaPermissionResult(true)
            fake.respond.saveImageToFile = (image, path) => fixtures.saveJpeg(image, path)
            page.show()
            tryCompare(page, "opened", true, 10000)
            verify(!page.waitingForCameraPermission)
            verify(!part("flipButton").visible)
            const camera = findChild(page, "camera")
            const recorder = findChild(page, "recorder")

            // Both shutters start nothing and report nothing.
            mouseClick(part("shutter"))
            mouseClick(part("videoPill"))
            mouseClick(part("shutter"))
            wait(1500) // give a wrongly started capture or recording time to show
            compare(recorder.recorderState, MediaRecorder.StoppedState)
            verify(!page.reviewing)
            compare(page.captureError, "")
            compare(fake.callNames().indexOf("saveImageToFile"), -1)
            compare(photos.count + videos.count, 0)
            verify(!camera.active)
            compare(fixtures.entries(TakeFolder.folderPath()).length, 0, "nothing written")

            // Black: no test pattern of the back end.
            const image = grabImage(root)
            for (let x = 50; x < 750; x += 50)
                for (let y = 80; y < 440; y += 40) {
                    const c = image.pixel(x, y)
                    verify(c.r + c.g + c.b < 0.05, "black at " + x + "," + y)
                }
            page.close()
        }
    }
}
