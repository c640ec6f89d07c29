import QtQuick
import QtTest
import Kavlo

// The video viewer's pure parts; playback runs in window/tst_VideoViewer_playback.qml.
Item {
    width: 400
    height: 300

    VideoViewer { id: viewer }

    TestCase {
        name: "VideoViewerFormat"

        function test_formatTime_data() {
            return [
                { tag: "0", ms: 0, text: "0:00" },
                { tag: "negative", ms: -5000, text: "0:00" },
                { tag: "absent", ms: undefined, text: "0:00" },
                { tag: "not a number", ms: NaN, text: "0:00" },
                { tag: "999 ms", ms: 999, text: "0:00" },
                { tag: "1000 ms", ms: 1000, text: "0:01" },
                { tag: "59999 ms", ms: 59999, text: "0:59" },
                { tag: "60000 ms", ms: 60000, text: "1:00" },
                { tag: "10:05", ms: (10 * 60 + 5) * 1000, text: "10:05" },
                { tag: "one hour", ms: 3600 * 1000, text: "60:00" },
                { tag: "1 h 5 min 3 s", ms: (3600 + 5 * 60 + 3) * 1000, text: "65:03" }
            ]
        }

        function test_formatTime(data) {
            compare(viewer.formatTime(data.ms), data.text)
        }
    }
}
