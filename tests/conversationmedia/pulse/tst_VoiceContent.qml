import QtQuick
import QtMultimedia
import QtTest
import Kavlo
import "qrc:/qt/qml/Kavlo/qml/conversation"

// The voice bubble's content: the waveform's fill, the label, the player
// made on the first press, several clips at once. Plays into the test's
// PulseAudio null sink.
Item {
    id: root
    width: 460
    height: 200

    Component {
        id: contentComponent
        VoiceContent {
            property int holds: 0
            width: 200
            height: 32
            mine: true
            onReactionBarRequested: holds += 1
        }
    }

    TestCase {
        id: tc
        name: "VoiceContent"
        when: windowShown

        property string clip12: ""

        function initTestCase() {
            clip12 = String(fixtures.clip("voice12.mp4", 12, 64, 48))
            verify(clip12 !== "")
        }

        function barColors(content) {
            const list = []
            for (let i = 0; i < content.bars.children.length; ++i) {
                const bar = content.bars.children[i]
                if (bar.width === 3)
                    list.push(bar.color)
            }
            return list
        }

        function test_fill_data() {
            return [
                { tag: "nothing played", progress: 0, lit: 0 },
                { tag: "just past the start", progress: 0.001, lit: 1 },
                { tag: "one half", progress: 0.5, lit: 9 },
                { tag: "just above one half", progress: 0.5001, lit: 10 },
                { tag: "exactly 17/18", progress: 17 / 18, lit: 17 },
                { tag: "past 17/18", progress: 17 / 18 + 0.0001, lit: 18 },
                { tag: "the end", progress: 1, lit: 18 }
            ]
        }

        function test_fill(data) {
            const content = createTemporaryObject(contentComponent, root, { progress: data.progress })
            compare(content.playedBars, data.lit)
            const colors = barColors(content)
            compare(colors.length, 18)
            const text = Theme.bubbleMineText
            for (let i = 0; i < 18; ++i) {
                const c = colors[i]
                compare(Qt.colorEqual(Qt.rgba(c.r, c.g, c.b, 1), Qt.rgba(text.r, text.g, text.b, 1)), true)
                fuzzyCompare(c.a, i < data.lit ? 1 : 0.33, 0.01)
            }
        }

        function test_barGeometry() {
            const content = createTemporaryObject(contentComponent, root)
            compare(content.bars.width, 18 * 3 + 17 * 3)
            const heights = []
            for (let i = 0; i < content.bars.children.length; ++i) {
                if (content.bars.children[i].width === 3)
                    heights.push(Math.round(content.bars.children[i].height * 10) / 10)
            }
            compare(heights, [9.1, 18.2, 11.7, 23.4, 14.3, 7.8, 20.8, 13, 16.9, 10.4, 24.7, 15.6, 7.8, 19.5,
                              11.7, 22.1, 15.6, 10.4])
        }

        function test_noPlayerBeforeTheFirstPress() {
            const content = createTemporaryObject(contentComponent, root, { voiceUrl: clip12, durationMs: 12000 })
            verify(content.player === null)
            compare(content.durationLabel.text, "0:12")
            const empty = createTemporaryObject(contentComponent, root, { voiceUrl: "", durationMs: 3000 })
            mouseClick(empty.playButton)
            verify(empty.player === null, "no clip, no player")
            verify(!empty.playing)
            compare(empty.durationLabel.text, "0:03")
        }

        function test_pauseAtSevenOfTwelveSeconds() {
            const content = createTemporaryObject(contentComponent, root, { voiceUrl: clip12, durationMs: 12000 })
            mouseClick(content.playButton)
            verify(content.player !== null)
            tryVerify(() => content.playing && content.position > 0, 20000)
            mouseClick(content.playButton)
            tryVerify(() => content.player.playbackState === MediaPlayer.PausedState, 20000)
            content.player.position = 7000
            tryVerify(() => Math.abs(content.player.position - 7000) < 100, 20000)
            verify(content.player.duration > 11500)
            compare(content.durationLabel.text, "0:12", "paused: the whole length")
            compare(content.playedBars, 11)
            mouseClick(content.playButton)
            tryVerify(() => content.playing, 20000)
            verify(content.player.position >= 6900, "goes on from the pause")
            tryVerify(() => content.durationLabel.text === "0:07" || content.durationLabel.text === "0:08", 20000)
        }

        function test_twoClipsPlayAtOnce() {
            const a = createTemporaryObject(contentComponent, root, { voiceUrl: clip12, durationMs: 12000 })
            const b = createTemporaryObject(contentComponent, root, { voiceUrl: clip12, durationMs: 12000, y: 40 })
            mouseClick(a.playButton)
            tryVerify(() => a.playing, 20000)
            mouseClick(b.playButton)
            tryVerify(() => b.playing && b.position > 0, 20000)
            verify(a.playing, "starting one does not pause the other")
        }

        function test_longPressOpensTheBarAndLeavesPlayback() {
            const content = createTemporaryObject(contentComponent, root, { voiceUrl: clip12, durationMs: 12000 })
            mousePress(content.playButton)
            tryCompare(content, "holds", 1, 10000)
            mouseRelease(content.playButton)
            verify(content.player === null, "a long press plays nothing")
        }
    }
}
