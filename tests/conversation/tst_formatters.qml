import QtQuick
import QtTest
import "qrc:/qt/qml/Kavlo/qml/conversation/formatters.js" as Formatters

// The conversation pages' length and time texts. ctest runs this file twice,
// in the machine's zone and in a zone 13:45 ahead of UTC.
TestCase {
    name: "Formatters"

    function test_duration_data() {
        return [
            { tag: "zero", ms: 0, text: "0:00" },
            { tag: "negative", ms: -5000, text: "0:00" },
            { tag: "missing", ms: undefined, text: "0:00" },
            { tag: "null", ms: null, text: "0:00" },
            { tag: "not a number", ms: "abc", text: "0:00" },
            { tag: "under a second", ms: 999, text: "0:00" },
            { tag: "one second", ms: 1000, text: "0:01" },
            { tag: "last of a minute", ms: 59999, text: "0:59" },
            { tag: "a minute", ms: 60000, text: "1:00" },
            { tag: "61 s", ms: 61000, text: "1:01" },
            { tag: "65 s", ms: 65000, text: "1:05" },
            { tag: "ten minutes", ms: 600000, text: "10:00" },
            { tag: "an hour has no hour field", ms: 3600000, text: "60:00" },
            { tag: "62:05", ms: 3725000, text: "62:05" }
        ]
    }

    function test_duration(data) {
        compare(Formatters.formatDuration(data.ms), data.text)
    }

    function test_time_data() {
        return [
            { tag: "afternoon", createdAt: "2025-03-04 17:05:09", text: "17:05" },
            { tag: "leading zeros", createdAt: "2025-03-04 09:07:00", text: "09:07" },
            { tag: "midnight", createdAt: "2024-12-31 00:00:59", text: "00:00" },
            { tag: "an earlier year shows no date", createdAt: "2019-07-01 23:59:00", text: "23:59" },
            { tag: "no date-time", createdAt: "yesterday", text: "" },
            { tag: "half a time", createdAt: "2025-03-04 25:99", text: "" }
        ]
    }

    function test_time(data) {
        compare(Formatters.formatMessageTime(data.createdAt), data.text)
    }

    // An empty time is a message just sent from this device: the time now.
    function test_emptyTimeIsNow_data() {
        return [{ tag: "empty", value: "" }, { tag: "null", value: null }, { tag: "missing", value: undefined }]
    }

    function test_emptyTimeIsNow(data) {
        const pad = n => (n < 10 ? "0" : "") + n
        const text = d => pad(d.getHours()) + ":" + pad(d.getMinutes())
        const before = text(new Date())
        const shown = Formatters.formatMessageTime(data.value)
        const after = text(new Date())
        verify(shown === before || shown === after, shown + " is neither " + before + " nor " + after)
    }
}
