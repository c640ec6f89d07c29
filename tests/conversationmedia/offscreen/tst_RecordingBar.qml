import QtQuick
import QtTest
import Kavlo
import "qrc:/qt/qml/Kavlo/qml/conversation"

// The recording bar: its time text, its two buttons and the pulsing dot.
Item {
    id: root
    width: 720
    height: 100

    RecordingBar {
        id: bar
        property int discards: 0
        property int sends: 0
        width: 720
        height: implicitHeight
        onDiscardClicked: discards += 1
        onSendClicked: sends += 1
    }

    TestCase {
        name: "RecordingBar"
        when: windowShown

        function test_timeText_data() {
            return [
                { ms: 0, text: "0:00" }, { ms: 800, text: "0:00" }, { ms: 1000, text: "0:01" },
                { ms: 7000, text: "0:07" }, { ms: 60000, text: "1:00" }, { ms: 754000, text: "12:34" },
                { ms: 3665000, text: "61:05" }
            ]
        }

        function test_timeText(data) {
            bar.elapsedMs = data.ms
            compare(bar.timeLabel.text, data.text)
        }

        function test_layoutAndButtons() {
            compare(bar.height, 76)
            compare(bar.trashButton.width, 42)
            compare(bar.sendButton.width, 64)
            compare(bar.sendButton.height, 44)
            const box = bar.trashButton.parent.children[1]
            compare(box.width, 720 - 32 - 42 - 64 - 24)
            compare(box.mapToItem(bar, 0, 0).y + 22, bar.trashButton.mapToItem(bar, 0, 0).y + 21)
            mouseClick(bar.trashButton)
            mouseClick(bar.sendButton)
            compare(bar.discards, 1)
            compare(bar.sends, 1)
        }

        function test_dotPulsesFromFullOpacity() {
            bar.recording = true
            tryVerify(() => bar.recordingDot.opacity < 0.8, 10000)
            bar.recording = false
            const stoppedAt = bar.recordingDot.opacity
            wait(0) // let a frame pass
            compare(bar.recordingDot.opacity, stoppedAt, "stops where it is")
            bar.recording = true
            verify(bar.recordingDot.opacity > 0.95, "starts again at 1")
            bar.recording = false
        }
    }
}
