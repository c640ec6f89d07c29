import QtQuick
import QtTest
import Kavlo

// The viewer's picture as drawn: letterboxed on black, zoomed about its centre.
Item {
    id: root
    width: 800
    height: 600

    ImageViewer { id: viewer }

    TestCase {
        name: "ImageViewerPixels"
        when: windowShown

        function colourAt(image, x, y) {
            const c = image.pixel(x, y)
            return c.r > 0.8 && c.g < 0.2 && c.b < 0.2 ? "red"
                 : c.b > 0.8 && c.r < 0.2 && c.g < 0.2 ? "blue"
                 : c.r + c.g + c.b < 0.1 ? "black" : "other"
        }

        function test_photoPixels() {
            viewer.show(fixtures.halves("pixels.png", 640, 480, "#FF0000", "#0000FF"))
            const photo = findChild(viewer.contentItem, "photo")
            tryCompare(photo, "status", Image.Ready, 20000)
            // Box 752 x 480 at 24,60; the picture fits it at 640 x 480 from x 80 to 720.
            let image
            tryVerify(() => { image = grabImage(root); return colourAt(image, 240, 300) === "red" }, 20000)
            compare(colourAt(image, 560, 300), "blue")
            compare(colourAt(image, 50, 300), "black")
            compare(colourAt(image, 400, 20), "black")

            photo.scale = 2 // 1280 x 960 about the centre: from -240 to 1040
            wait(50)
            tryVerify(() => { image = grabImage(root); return colourAt(image, 50, 300) === "red" }, 20000)
            compare(colourAt(image, 750, 300), "blue")
            viewer.close()
        }
    }
}
