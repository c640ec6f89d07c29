import QtQuick
import QtTest
import Kavlo

// The TestCase itself is invisible and gets no input: the items under test
// live in a visible root item beside it.
Item {
    id: root
    width: 300
    height: 200

    ThemedIcon {
        id: defaultIcon
        width: 20; height: 20
        source: "qrc:/qt/qml/Kavlo/assets/icons/mic.svg"
    }

    ThemedIcon {
        id: sizedIcon
        width: 20; height: 20
        sourceSize: Qt.size(40, 40)
        color: "#FF0000"
        source: "qrc:/qt/qml/Kavlo/assets/icons/mic.svg"
    }

    Item {
        id: area
        anchors.fill: parent

        MouseArea {
            id: beneath
            anchors.fill: parent
            property int clicks: 0
            onClicked: ++clicks
        }

        LoadingOverlay { id: overlay }
    }

    Component {
        id: overlayComponent
        Item {
            width: 100; height: 100
            property alias overlay: made
            LoadingOverlay { id: made; active: true }
        }
    }

    TestCase {
        name: "SharedComponents"
        when: windowShown

        function init() {
            beneath.clicks = 0
        }

        function cleanup() {
            Theme.currentId = "kavlo"
            overlay.active = false
            tryCompare(overlay, "visible", false)
        }

        function test_iconColourFollowsPalette() {
            verify(Qt.colorEqual(defaultIcon.color, "#FFFFFF"))
            Theme.currentId = "snow"
            verify(Qt.colorEqual(defaultIcon.color, "#14181D"))
            // An explicit colour stays.
            verify(Qt.colorEqual(sizedIcon.color, "#FF0000"))
        }

        function test_iconSourceSize() {
            // Unset, the file's own size; set, the requested render size.
            tryCompare(defaultIcon.sourceSize, "width", 24)
            compare(defaultIcon.sourceSize.height, 24)
            compare(sizedIcon.sourceSize.width, 40)
            compare(sizedIcon.sourceSize.height, 40)
        }

        function test_overlayInactiveNeverShows() {
            compare(overlay.opacity, 0)
            compare(overlay.visible, false)
            compare(overlay.label, "Loading…")
            mouseClick(area, 150, 100)
            compare(beneath.clicks, 1)
        }

        function test_overlayFades() {
            overlay.active = true
            tryCompare(overlay, "visible", true)
            // The page beneath keeps receiving input through the cover.
            mouseClick(area, 150, 100)
            compare(beneath.clicks, 1)
            tryCompare(overlay, "opacity", 1)
            overlay.active = false
            verify(overlay.visible)
            tryCompare(overlay, "visible", false)
            compare(overlay.opacity, 0)
        }

        // The fade-out starts from the opacity the fade-in had reached: it
        // neither climbs to full cover first nor vanishes at once. The turn
        // is taken on the first frame between the ends; a frame late enough
        // to land on full cover (a loaded machine) leaves nothing to test,
        // so the fade is tried again.
        function test_overlayReversesMidFade() {
            let reached = -1
            let reversedAt = 0
            let highest = 0
            let visibleThroughout = true
            const follow = function () {
                if (reached < 0) {
                    if (overlay.opacity > 0 && overlay.opacity < 1) {
                        reached = overlay.opacity
                        reversedAt = Date.now()
                        overlay.active = false
                    }
                    return
                }
                highest = Math.max(highest, overlay.opacity)
                if (overlay.opacity > 0 && !overlay.visible)
                    visibleThroughout = false
            }
            overlay.opacityChanged.connect(follow)
            for (let attempt = 0; attempt < 5 && reached < 0; ++attempt) {
                overlay.active = true
                tryVerify(function () { return reached >= 0 || overlay.opacity === 1 }, 1000)
                if (reached < 0) {
                    overlay.active = false
                    tryCompare(overlay, "visible", false)
                }
            }
            verify(reached > 0 && reached < 1, "no frame inside the fade-in")
            verify(overlay.visible)
            tryCompare(overlay, "visible", false)
            const fadeMs = Date.now() - reversedAt
            overlay.opacityChanged.disconnect(follow)
            verify(highest <= reached, "climbed to " + highest + " from " + reached)
            verify(visibleThroughout)
            // The fade-out takes its full time from wherever it starts.
            verify(fadeMs >= 130, "faded out in " + fadeMs + " ms")
        }

        function test_overlayCreatedActiveShowsAtOnce() {
            var holder = createTemporaryObject(overlayComponent, root)
            compare(holder.overlay.opacity, 1)
            verify(holder.overlay.visible)
            compare(holder.overlay.width, 100)
        }

        function test_overlayFollowsPalette() {
            overlay.active = true
            overlay.label = "Loading messages…"
            var cover = overlay.children[0]
            verify(Qt.colorEqual(cover.color, "#0A0A0F"))
            Theme.currentId = "paper"
            verify(Qt.colorEqual(cover.color, "#F5F3EE"))
            overlay.label = "Loading…"
        }
    }
}
