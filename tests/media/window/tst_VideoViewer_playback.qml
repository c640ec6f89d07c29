import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtTest
import Kavlo

// Playback in a real window with sound going to a null sink.
Item {
    id: root
    width: 800
    height: 600

    VideoViewer { id: viewer }

    TestCase {
        name: "VideoViewerPlayback"
        when: windowShown

        property url clip: fixtures.clip("clip.mp4", 8, 320, 240)
        property var player: null

        function part(name) {
            return findChild(viewer.contentItem, name)
        }

        function initTestCase() {
            verify(clip.toString().length > 0, "the test clip was made")
            player = findChild(viewer, "player")
            verify(player)
        }

        function cleanup() {
            viewer.close()
            tryCompare(viewer, "visible", false, 10000)
        }

        // Leave the back end idle before the program ends.
        function cleanupTestCase() {
            player.source = ""
            tryCompare(player, "mediaStatus", MediaPlayer.NoMedia, 10000)
        }

        function playClip() {
            viewer.show(clip)
            tryCompare(viewer, "opened", true, 10000)
            tryCompare(player, "playbackState", MediaPlayer.PlayingState, 20000)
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

        function test_playsAtOnceWithPicture() {
            viewer.show(clip)
            compare(part("timeLabel").text.indexOf("0:00 / "), 0)
            tryCompare(player, "playbackState", MediaPlayer.PlayingState, 20000)
            tryCompare(part("timeLabel"), "text", "0:00 / 0:08", 20000)
            compare(part("playButton").accessibleName, "Pause")
            tryVerify(() => player.position > 300, 20000)
            tryVerify(() => litShare() > 0.1, 20000, "the picture shows in the video area")
            compare(part("playbackError").text, "")
        }

        function test_tapsToggle() {
            playClip()
            mouseClick(root, root.width / 2, 200)
            tryCompare(player, "playbackState", MediaPlayer.PausedState, 10000)
            compare(part("playButton").accessibleName, "Play")
            mouseClick(part("playButton"))
            tryCompare(player, "playbackState", MediaPlayer.PlayingState, 10000)
            // A quick double tap toggles twice: still playing.
            fixtures.quickClicks(root, root.width / 2, 200, 2)
            wait(50)
            tryCompare(player, "playbackState", MediaPlayer.PlayingState, 10000)
        }

        function test_heldSliderSeeksLive() {
            playClip()
            tryVerify(() => player.duration > 0, 20000)
            const slider = part("seekSlider")
            const y = slider.height / 2
            mousePress(slider, slider.leftPadding + 2, y)
            const held = slider.value
            tryVerify(() => player.position > held + 400, 20000, "the player moves on")
            compare(slider.value, held, "a held slider does not follow the player")
            const target = slider.leftPadding + slider.availableWidth * 0.75
            mouseMove(slider, target, y)
            tryVerify(() => Math.abs(player.position - slider.value) < 600, 20000,
                      "moving the handle seeks at once, before the release")
            verify(slider.value > player.duration * 0.6)
            mouseRelease(slider, target, y)
        }

        function test_closeStopsAndShowRestarts() {
            playClip()
            tryVerify(() => player.position > 500, 20000)
            keyClick(Qt.Key_Escape)
            tryCompare(viewer, "visible", false, 10000)
            tryCompare(player, "playbackState", MediaPlayer.StoppedState, 10000)
            viewer.show(clip)
            tryCompare(player, "playbackState", MediaPlayer.PlayingState, 20000)
            verify(player.position < 500, "starts again from the beginning")
        }

        function test_onlyCloseButtonAndEscapeClose() {
            playClip()
            mouseClick(root, root.width / 2, root.height - 66) // the band above the controls
            keyClick(Qt.Key_A)
            wait(100)
            verify(viewer.opened)
            compare(player.playbackState, MediaPlayer.PlayingState,
                    "a click below the video area does not toggle (position " + player.position + ")")
            mouseClick(part("closeButton"))
            tryCompare(viewer, "visible", false, 10000)
            tryCompare(player, "playbackState", MediaPlayer.StoppedState, 10000)
        }

        function test_errorLineUntilNextShow() {
            viewer.show(fixtures.junk("junk.mp4"))
            const line = part("playbackError")
            tryVerify(() => line.text.length > 0, 20000, "the back end's error shows")
            verify(line.visible)
            compare(line.color, Qt.color("#FF6B6B"))
            fuzzyCompare(line.x + line.width / 2, root.width / 2, 1)
            fuzzyCompare(line.y + line.height / 2, (root.height - 72) / 2, 1)
            tryCompare(part("playButton"), "accessibleName", "Play", 10000)
            compare(part("timeLabel").text, "0:00 / 0:00")
            verify(viewer.opened)
            viewer.show(clip)
            compare(line.text, "")
            verify(!line.visible)
            tryCompare(player, "playbackState", MediaPlayer.PlayingState, 20000)
        }
    }
}
