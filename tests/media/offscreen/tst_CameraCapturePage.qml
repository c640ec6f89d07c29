import QtQuick
import QtMultimedia
import QtTest
import Kavlo
import "../../common"

// The camera page's choices and its permission wait, without a camera.
Item {
    id: root
    width: 640
    height: 480

    FakeSession { id: fake }
    CameraCapturePage { id: page; session: fake }

    function cam(description, position) {
        return { description: description, position: position === undefined ? CameraDevice.UnspecifiedPosition : position }
    }
    function fmt(pixelFormat, width) {
        return { pixelFormat: pixelFormat, resolution: Qt.size(width, width * 3 / 4) }
    }

    TestCase {
        name: "CameraChoices"
        when: windowShown

        function cleanup() {
            page.close()
            tryCompare(page, "visible", false, 10000)
            fake.respond = ({})
            fake.clearCalls()
            page.session = fake
        }

        function test_chooseCamera_data() {
            const front = cam("Front", CameraDevice.FrontFace)
            const back = cam("Back", CameraDevice.BackFace)
            const a = cam("A"), b = cam("B"), fallback = cam("Default")
            return [
                { tag: "front and back: back, whatever is saved", inputs: [front, back], front: false,
                  saved: "Front", expected: "Back" },
                { tag: "front and back: flipped to front", inputs: [front, back], front: true,
                  saved: "", expected: "Front" },
                { tag: "no positions: the saved camera", inputs: [a, b], front: false, saved: "B", expected: "B" },
                { tag: "no positions, flipped: still the saved camera", inputs: [a, b], front: true,
                  saved: "B", expected: "B" },
                { tag: "no positions, nothing saved: the default", inputs: [a, b], front: true, saved: "",
                  expected: "Default" },
                { tag: "one camera, saved", inputs: [a], front: false, saved: "A", expected: "A" },
                { tag: "one front camera is not forced by a back wish", inputs: [front], front: false,
                  saved: "", expected: "Default" },
                { tag: "saved camera absent: the default", inputs: [a, b], front: false, saved: "C",
                  expected: "Default" },
                { tag: "no cameras", inputs: [], front: false, saved: "A", expected: "Default" }
            ].map(row => Object.assign(row, { fallback: fallback }))
        }

        function test_chooseCamera(data) {
            const chosen = page.chooseCamera(data.inputs, data.front, data.saved, data.fallback)
            compare(chosen.description, data.expected)
        }

        function test_chooseAudioInput_data() {
            const fallback = { description: "Default" }
            return [
                { tag: "saved present", inputs: [{ description: "USB" }, { description: "Mic" }], saved: "Mic", expected: "Mic" },
                { tag: "saved absent", inputs: [{ description: "USB" }], saved: "Mic", expected: "Default" },
                { tag: "nothing saved", inputs: [{ description: "" }], saved: "", expected: "Default" }
            ].map(row => Object.assign(row, { fallback: fallback }))
        }

        function test_chooseAudioInput(data) {
            compare(page.chooseAudioInput(data.inputs, data.saved, data.fallback).description, data.expected)
        }

        function test_chooseFormat_data() {
            return [
                { tag: "first pixel format left out", formats: [fmt(1, 640), fmt(2, 320), fmt(2, 1280), fmt(2, 800)],
                  expected: [2, 800] },
                { tag: "nearest 640 of the others", formats: [fmt(1, 1920), fmt(2, 320), fmt(2, 960), fmt(1, 640)],
                  expected: [2, 320] },
                { tag: "one pixel format: all are candidates", formats: [fmt(1, 1920), fmt(1, 800), fmt(1, 1280)],
                  expected: [1, 800] },
                { tag: "one format", formats: [fmt(3, 1920)], expected: [3, 1920] }
            ]
        }

        function test_chooseFormat(data) {
            const chosen = page.chooseFormat(data.formats)
            compare([chosen.pixelFormat, chosen.resolution.width], data.expected)
        }

        function test_noFormats() {
            compare(page.chooseFormat([]), null)
            compare(page.pickCameraFormat(null), null)
        }

        function test_formatElapsed_data() {
            return [
                { tag: "nothing", ms: 0, text: "0:00" },
                { tag: "59 s", ms: 59000, text: "0:59" },
                { tag: "61 s", ms: 61000, text: "1:01" },
                { tag: "one hour", ms: 3600000, text: "60:00" }
            ]
        }

        function test_formatElapsed(data) {
            compare(page.formatElapsed(data.ms), data.text)
        }

        function test_answerInsideTheCall() {
            fake.respond.requestMediaPermissions = () => fake.mediaPermissionResult(true)
            page.show()
            compare(fake.callNames().filter(n => n === "requestMediaPermissions").length, 1)
            compare(page.waitingForCameraPermission, false)
            compare(page.captureError, "")
            compare(page.mode, "photo")
        }

        function test_denialStaysUntilTheShutter() {
            fake.respond.requestMediaPermissions = () => fake.mediaPermissionResult(false)
            page.show()
            compare(page.waitingForCameraPermission, false)
            compare(page.captureError,
                    "Camera/microphone permission denied -- allow it in your device settings to use the camera.")
            verify(findChild(page.contentItem, "errorLine").visible)
            // A later answer for another screen's request changes nothing.
            fake.mediaPermissionResult(true)
            verify(page.captureError.length > 0)
            page.close()
            tryCompare(page, "visible", false, 10000)
            compare(page.captureError, "", "closing clears the line")
        }

        function test_foreignAnswersWhileWaiting() {
            // No answer from the session: the page waits; the first answer
            // that comes is taken, later ones are not.
            page.show()
            verify(page.waitingForCameraPermission)
            fake.mediaPermissionResult(false)
            verify(!page.waitingForCameraPermission)
            verify(page.captureError.length > 0)
            page.close()
            tryCompare(page, "visible", false, 10000)
            fake.mediaPermissionResult(false)
            compare(page.captureError, "", "an answer while closed is another screen's")
        }

        function test_noSession() {
            page.session = null
            page.show()
            tryCompare(page, "opened", true, 10000)
            verify(page.waitingForCameraPermission)
            verify(!findChild(page, "camera").active)
            verify(findChild(page.contentItem, "shutter").visible)
            verify(findChild(page.contentItem, "closeButton").visible)
        }

        function test_escapeAndOutsideTap() {
            fake.respond.requestMediaPermissions = () => fake.mediaPermissionResult(true)
            page.show()
            tryCompare(page, "opened", true, 10000)
            mouseClick(root, 300, 200)
            verify(page.opened)
            keyClick(Qt.Key_Escape)
            tryCompare(page, "visible", false, 10000)
        }

        function test_takePaths() {
            const path = page.tempMediaPath("kavlo_photo_1.jpg")
            verify(path.indexOf("tmp #1 é%20/") > 0, path)
            verify(path.endsWith("/kavlo_photo_1.jpg"))
            compare(fixtures.mode(path.substring(0, path.lastIndexOf("/"))), 0o700)
            const url = page.toFileUrl(path)
            compare(fixtures.localFile(url), path, "the URL maps back to the same path")
            compare(page.tempMediaPath("../escape.jpg"), "")
        }
    }
}
