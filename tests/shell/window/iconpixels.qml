import QtQuick
import QtTest
import Kavlo

// Needs a real window (run under Xvfb): the colour effect draws nothing in
// the software renderer of the offscreen platform.
Rectangle {
    id: root
    width: 200
    height: 100
    color: "#000000"

    // A white shape and a half-transparent grey one, drawn in the same colour.
    ThemedIcon {
        id: whiteIcon
        x: 0; y: 0; width: 48; height: 48
        sourceSize: Qt.size(96, 96)
        source: Qt.resolvedUrl("white-square.svg")
        color: "#3B6FE0"
    }
    ThemedIcon {
        id: greyIcon
        x: 50; y: 0; width: 48; height: 24
        sourceSize: Qt.size(96, 48)
        source: Qt.resolvedUrl("grey-bar.svg")
        color: "#3B6FE0"
    }
    // A 2:1 icon in a square box: drawn whole, centred, undistorted.
    ThemedIcon {
        id: wideInSquare
        x: 100; y: 0; width: 48; height: 48
        source: Qt.resolvedUrl("grey-bar.svg")
        color: "#FFFFFF"
    }
    // A file that cannot be loaded draws nothing.
    ThemedIcon {
        id: missingIcon
        x: 0; y: 50; width: 48; height: 48
        source: Qt.resolvedUrl("no-such-icon.svg")
        color: "#FFFFFF"
    }
    // Default colour: the palette's main text.
    ThemedIcon {
        id: defaultIcon
        x: 150; y: 0; width: 48; height: 48
        source: Qt.resolvedUrl("white-square.svg")
    }

    TestCase {
        name: "ThemedIconPixels"
        when: windowShown

        function cleanup() { Theme.currentId = "kavlo" }

        function px(image, x, y) {
            var c = image.pixel(x, y)
            return [Math.round(c.r * 255), Math.round(c.g * 255), Math.round(c.b * 255)]
        }
        function near(a, b, tolerance) {
            for (var i = 0; i < 3; ++i)
                if (Math.abs(a[i] - b[i]) > tolerance)
                    return false
            return true
        }
        // The pictures load in the background, each in its own time: waits
        // until every icon that has a file draws something on the ground.
        function settle() {
            tryVerify(function () {
                var img = grabImage(root)
                return near(px(img, 24, 24), [0x3B, 0x6F, 0xE0], 2)
                    && !near(px(img, 74, 12), [0, 0, 0], 2)
                    && !near(px(img, 124, 24), [0, 0, 0], 2)
                    && !near(px(img, 174, 24), [0, 0, 0], 2)
            }, 3000)
        }

        function test_shapeKeptColourReplaced() {
            settle()
            var img = grabImage(root)
            // Inside the white square: wholly the requested colour.
            verify(near(px(img, 24, 24), [0x3B, 0x6F, 0xE0], 2), px(img, 24, 24))
            // Outside its outline: still the ground.
            verify(near(px(img, 4, 4), [0, 0, 0], 2), px(img, 4, 4))
            // A missing file: nothing drawn.
            compare(missingIcon.visible, true)
            verify(near(px(img, 24, 74), [0, 0, 0], 2), px(img, 24, 74))
            // The grey, half-transparent bar: the colour at half alpha over black.
            verify(near(px(img, 74, 12), [0x1D, 0x37, 0x70], 4), px(img, 74, 12))
        }

        function test_aspectKept() {
            settle()
            var img = grabImage(root)
            // The 2:1 bar fills the box's width and the middle half of its height.
            verify(near(px(img, 124, 24), [0x80, 0x80, 0x80], 6), px(img, 124, 24))
            verify(near(px(img, 102, 14), [0x80, 0x80, 0x80], 6), px(img, 102, 14))
            verify(near(px(img, 124, 6), [0, 0, 0], 2), px(img, 124, 6))
            verify(near(px(img, 124, 42), [0, 0, 0], 2), px(img, 124, 42))
        }

        function test_defaultColourFollowsPalette() {
            settle()
            verify(near(px(grabImage(root), 174, 24), [0xFF, 0xFF, 0xFF], 2))
            Theme.currentId = "snow"
            tryVerify(function () { return near(px(grabImage(root), 174, 24), [0x14, 0x18, 0x1D], 2) }, 2000)
        }
    }
}
