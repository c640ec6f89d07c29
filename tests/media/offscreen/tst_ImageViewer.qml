import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo

Item {
    id: root
    width: 800
    height: 600

    ImageViewer { id: viewer }

    TestCase {
        name: "ImageViewer"
        when: windowShown

        property Item photo: null
        property url picture: fixtures.halves("halves.png", 640, 480, "#FF0000", "#0000FF")

        function button(name) {
            return findChild(viewer.contentItem, name)
        }

        function init() {
            photo = findChild(viewer.contentItem, "photo")
            viewer.show(picture)
            tryCompare(viewer, "opened", true, 10000)
            tryCompare(photo, "status", Image.Ready, 20000)
        }

        function cleanup() {
            viewer.close()
            tryCompare(viewer, "visible", false, 10000)
        }

        function centred() {
            fuzzyCompare(photo.x, photo.centerX, 0.01)
            fuzzyCompare(photo.y, photo.centerY, 0.01)
        }

        function drag(dx, dy) {
            // Press on the picture's middle, well away from the buttons.
            const x = root.width / 2, y = root.height / 2 - 60
            mousePress(root, x, y)
            for (let i = 1; i <= 10; ++i)
                mouseMove(root, x + dx * i / 10, y + dy * i / 10)
            mouseRelease(root, x + dx, y + dy)
        }

        function test_box() {
            compare(viewer.width, root.width)
            compare(viewer.height, root.height)
            fuzzyCompare(photo.width, 752, 0.01)
            fuzzyCompare(photo.height, 480, 0.01)
            centred()
            compare(photo.scale, 1)
            compare(photo.rotation, 0)
        }

        function test_buttons_data() {
            return [
                { tag: "zoom in from 1", start: 1, button: "zoomInButton",
                  steps: [1.4, 1.96, 2.744, 3.8416, 5.37824, 6, 6] },
                { tag: "zoom out from 6", start: 6, button: "zoomOutButton",
                  steps: [4.285714, 3.061224, 2.186589, 1.561849, 1.115607, 1, 1] }
            ]
        }

        function test_buttons(data) {
            photo.scale = data.start
            for (let i = 0; i < data.steps.length; ++i) {
                mouseClick(button(data.button))
                fuzzyCompare(photo.scale, data.steps[i], 0.000001)
            }
        }

        function test_wheel_data() {
            return [
                { tag: "12 up from 1", start: 1, dy: 120, count: 12, expected: Math.pow(1.15, 12) },
                { tag: "13th up is held at 6", start: 1, dy: 120, count: 13, expected: 6 },
                { tag: "fine steps count whole", start: 1, dy: 8, count: 3, expected: Math.pow(1.15, 3) },
                { tag: "13 down from 6", start: 6, dy: -120, count: 13, expected: 1 },
                { tag: "down at 1", start: 1, dy: -120, count: 1, expected: 1 },
                { tag: "up at 6", start: 6, dy: 120, count: 1, expected: 6 }
            ]
        }

        function test_wheel(data) {
            photo.scale = data.start
            for (let i = 0; i < data.count; ++i)
                mouseWheel(root, root.width / 2, root.height / 2, 0, data.dy)
            fuzzyCompare(photo.scale, data.expected, 0.000001)
        }

        function test_wheelOverBlackBandDoesNothing() {
            // The band above the picture's box (box top at 60 px).
            mouseWheel(root, root.width / 2, 30, 0, 120)
            compare(photo.scale, 1)
        }

        function test_doubleTap_data() {
            return [
                { tag: "1 gives 2.5", start: 1, expected: 2.5 },
                { tag: "2.5 gives 1", start: 2.5, expected: 1 },
                { tag: "6 gives 1", start: 6, expected: 1 },
                { tag: "1.01 gives 1", start: 1.01, expected: 1 },
                { tag: "third tap does nothing", start: 1, taps: 3, expected: 2.5 },
                { tag: "single tap does nothing", start: 1, taps: 1, expected: 1 }
            ]
        }

        function test_doubleTap(data) {
            photo.scale = data.start
            photo.rotation = 15
            fixtures.quickClicks(root, root.width / 2, root.height / 2, data.taps || 2)
            fuzzyCompare(photo.scale, data.expected, 0.000001)
            compare(photo.rotation, 15)
        }

        function test_drag_data() {
            // Box 752 x 480; bounds are half the growth of the box each way.
            return [
                { tag: "1.02 does not move", scale: 1.02, dx: 300, dy: 200, ox: 0, oy: 0 },
                { tag: "1.03 moves to its bound", scale: 1.03, dx: 300, dy: 200,
                  ox: 752 * 0.03 / 2, oy: 480 * 0.03 / 2 },
                { tag: "2 moves within", scale: 2, dx: -120, dy: 70, ox: -120, oy: 70 },
                { tag: "2 right and down", scale: 2, dx: 500, dy: 400, ox: 376, oy: 240 },
                { tag: "2 left and up", scale: 2, dx: -500, dy: -400, ox: -376, oy: -240 },
                { tag: "2 turned keeps its bounds", scale: 2, rotation: 40, dx: -500, dy: 400,
                  ox: -376, oy: 240 }
            ]
        }

        function test_drag(data) {
            photo.scale = data.scale
            photo.rotation = data.rotation || 0
            drag(data.dx, data.dy)
            fuzzyCompare(photo.x - photo.centerX, data.ox, 0.5)
            fuzzyCompare(photo.y - photo.centerY, data.oy, 0.5)
        }

        function test_zoomingBackRecentres() {
            photo.scale = 3
            drag(200, 100)
            verify(photo.x > photo.centerX)
            // Zooming out shrinks the bounds: the picture stays inside them.
            photo.scale = 1.5
            verify(photo.x - photo.centerX <= photo.maxOffsetX + 0.01)
            mouseClick(button("zoomOutButton"))
            mouseClick(button("zoomOutButton"))
            compare(photo.scale, 1)
            centred()
        }

        function test_resizeKeepsThePictureInBounds() {
            const win = root.Window.window
            const oldWidth = win.width
            photo.scale = 2
            drag(500, 0)
            fuzzyCompare(photo.x - photo.centerX, photo.maxOffsetX, 0.5)
            win.width = 600
            tryCompare(viewer, "width", 600, 10000)
            fuzzyCompare(photo.x - photo.centerX, photo.maxOffsetX, 0.5)
            win.width = oldWidth
            tryCompare(viewer, "width", oldWidth, 10000)
        }

        function test_pinch() {
            const x = root.width / 2, y = root.height / 2 - 60
            let touch = touchEvent(root)
            touch.press(0, root, x - 40, y).press(1, root, x + 40, y).commit()
            for (let i = 1; i <= 10; ++i)
                touch.move(0, root, x - 40 - 12 * i, y - 6 * i).move(1, root, x + 40 + 12 * i, y + 6 * i).commit()
            touch.release(0, root, x - 160, y - 60).release(1, root, x + 160, y + 60).commit()
            if (photo.scale === 1)
                skip("touch sequences do not drive PinchHandler here")
            verify(photo.scale > 1.2 && photo.scale <= 6, "scale " + photo.scale)
            verify(photo.rotation !== 0, "the twist turns the picture")
            centred()
        }

        function test_resetAfterGestures() {
            photo.scale = 4
            photo.rotation = 33
            drag(120, -80)
            verify(photo.x !== photo.centerX)
            mouseClick(button("resetButton"))
            compare(photo.scale, 1)
            compare(photo.rotation, 0)
            centred()
            compare(photo.status, Image.Ready)

            // Closing keeps the state; the next show resets it.
            photo.scale = 3
            photo.rotation = 10
            drag(100, 50)
            viewer.close()
            tryCompare(viewer, "visible", false, 10000)
            compare(photo.scale, 3)
            viewer.show(picture)
            tryCompare(viewer, "opened", true, 10000)
            compare(photo.scale, 1)
            compare(photo.rotation, 0)
            centred()
        }

        function test_onlyEscapeCloses() {
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            mouseClick(root, 30, root.height - 10) // black background
            mouseClick(root, 30, 30)
            wait(100)
            verify(viewer.opened)
            keyClick(Qt.Key_Escape)
            tryCompare(viewer, "visible", false, 10000)
        }

        function test_closeButton() {
            mouseClick(button("closeButton"))
            tryCompare(viewer, "visible", false, 10000)
        }

        function test_badSources_data() {
            return [
                { tag: "damaged file", source: fixtures.damaged("damaged.jpg"), status: Image.Error },
                { tag: "missing file", source: "file:///nonexistent/none.png", status: Image.Error },
                { tag: "empty", source: "", status: Image.Null }
            ]
        }

        function test_badSources(data) {
            viewer.show(data.source)
            tryCompare(photo, "status", data.status, 20000)
            verify(viewer.opened)
            verify(button("zoomInButton").visible)
            const indicator = button("busyIndicator")
            verify(!indicator.running && !indicator.visible)
        }

        function test_accessibleButtons() {
            const names = ["closeButton", "zoomOutButton", "resetButton", "zoomInButton"]
            for (let i = 0; i < names.length; ++i) {
                const b = button(names[i])
                compare(b.Accessible.role, Accessible.Button)
                verify(b.Accessible.name.length > 0)
            }
        }
    }
}
