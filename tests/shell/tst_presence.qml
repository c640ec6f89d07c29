import QtQuick
import QtTest
import "qrc:/qt/qml/Kavlo/qml/presence.js" as Presence

TestCase {
    name: "Presence"

    // A fixed clock: 5 March 2024, 12:00:00.500 local time.
    readonly property real base: new Date(2024, 2, 5, 12, 0, 0).getTime()
    readonly property real now: base + 500

    function pad(n) { return n < 10 ? "0" + n : String(n) }
    // The service's text form of the local time `secs` seconds before `base`.
    function stamp(secs) {
        var d = new Date(base - secs * 1000)
        return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
    }

    function test_presenceInfo_data() {
        // `ago` is seconds before `base`; the clock stands at `base` for the
        // exact rows and 0.5 s later for the others.
        return [
            { tag: "online, never seen", status: "online", seen: null, tier: "offline", text: "Offline" },
            { tag: "online, empty time", status: "online", seen: "", tier: "offline", text: "Offline" },
            { tag: "unreadable time", status: "online", seen: "yesterday", tier: "offline", text: "Offline" },
            { tag: "away 30 s", status: "away", ago: 30, tier: "idle", text: "Idle" },
            { tag: "offline 10 s", status: "offline", ago: 10, tier: "active", text: "Active" },
            { tag: "empty status 10 s", status: "", ago: 10, tier: "active", text: "Active" },
            { tag: "Away is not away", status: "Away", ago: 10, tier: "active", text: "Active" },
            { tag: "exactly 45 s", status: "away", ago: 45, exact: true, tier: "idle", text: "Idle" },
            { tag: "45.5 s", status: "away", ago: 45, tier: "disconnected", text: "Disconnected" },
            { tag: "exactly 90 s", status: "online", ago: 90, exact: true, tier: "disconnected", text: "Disconnected" },
            { tag: "91 s", status: "online", ago: 90.5, tier: "lastSeen", text: "Last seen: a few minutes ago" },
            { tag: "59 min", status: "online", ago: 59 * 60, tier: "lastSeen", text: "Last seen: a few minutes ago" },
            { tag: "1 h", status: "online", ago: 3600, exact: true, tier: "lastSeen", text: "Last seen: 1 hour ago" },
            { tag: "1 h 59 min", status: "away", ago: 119 * 60, tier: "lastSeen", text: "Last seen: 1 hour ago" },
            { tag: "2 h", status: "online", ago: 7200, tier: "lastSeen", text: "Last seen: 2 hours ago" },
            { tag: "23 h 59 min", status: "online", ago: 86340, tier: "lastSeen", text: "Last seen: 23 hours ago" },
            { tag: "1 day", status: "online", ago: 86400, exact: true, tier: "lastSeen", text: "Last seen: 1 day ago" },
            { tag: "2 days", status: "online", ago: 2 * 86400, tier: "lastSeen", text: "Last seen: 2 days ago" },
            { tag: "exactly 7 days", status: "online", ago: 604800, exact: true, tier: "lastSeen", text: "Last seen: 7 days ago" },
            { tag: "7 days and 1 s", status: "online", ago: 604800.5, tier: "offline", text: "Offline" },
            { tag: "future", status: "online", ago: -3600, tier: "active", text: "Active" },
            { tag: "future, away", status: "away", ago: -3600, tier: "idle", text: "Idle" }
        ]
    }

    function test_presenceInfo(data) {
        var seen = data.ago === undefined ? data.seen : stamp(data.ago)
        var info = Presence.presenceInfo(data.status, seen, data.exact ? base : now)
        compare(info.tier, data.tier)
        compare(info.text, data.text)
    }

    function test_secsSince() {
        compare(Presence.secsSince(null, now), Infinity)
        compare(Presence.secsSince(undefined, now), Infinity)
        compare(Presence.secsSince("", now), Infinity)
        compare(Presence.secsSince(stamp(45), now), 45.5)
        compare(Presence.secsSince(stamp(-10), now), -9.5)
        verify(isNaN(Presence.secsSince("not a time", now)))
        // Without a clock argument the device clock is used.
        var d = new Date(Date.now() - 120000)
        var text = d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
        var secs = Presence.secsSince(text)
        verify(secs >= 120 && secs < 125, secs)
    }

    function test_relativeTime_data() {
        return [
            { tag: "0", secs: 0, text: "a few minutes ago" },
            { tag: "3599", secs: 3599.9, text: "a few minutes ago" },
            { tag: "3600", secs: 3600, text: "1 hour ago" },
            { tag: "5 h", secs: 5 * 3600 + 59, text: "5 hours ago" },
            { tag: "86399", secs: 86399, text: "23 hours ago" },
            { tag: "86400", secs: 86400, text: "1 day ago" },
            { tag: "10 days", secs: 10 * 86400 + 5, text: "10 days ago" }
        ]
    }

    function test_relativeTime(data) {
        compare(Presence.relativeTime(data.secs), data.text)
    }

    function test_tierColor_data() {
        return [
            { tag: "active", tier: "active", colour: "#5CE68C" },
            { tag: "idle", tier: "idle", colour: "#F2C94C" },
            { tag: "disconnected", tier: "disconnected", colour: "#FF9F43" },
            { tag: "lastSeen", tier: "lastSeen", colour: "#4A4A4A" },
            { tag: "offline", tier: "offline", colour: "#4A4A4A" },
            { tag: "empty", tier: "", colour: "#4A4A4A" },
            { tag: "other", tier: "Active", colour: "#4A4A4A" }
        ]
    }

    function test_tierColor(data) {
        compare(Presence.tierColor(data.tier), data.colour)
    }

    function test_formatConversationTime_data() {
        var todayMorning = new Date(2024, 2, 5, 9, 5, 0)
        var midnight10 = new Date(2024, 2, 5, 0, 10, 0).getTime()
        return [
            { tag: "null", dt: null, text: "" },
            { tag: "empty", dt: "", text: "" },
            { tag: "earlier today", dt: "2024-03-05 09:05:00", text: "09:05" },
            { tag: "just after midnight", dt: "2024-03-05 00:01:59", text: "00:01" },
            { tag: "later today", dt: "2024-03-05 23:59:00", text: "23:59" },
            { tag: "yesterday, under 24 h", dt: "2024-03-04 23:30:00", now: midnight10, text: "Mon" },
            { tag: "6 days 23 h", dt: "2024-02-27 13:00:00", text: "Tue" },
            { tag: "exactly 7 days", dt: "2024-02-27 12:00:00", now: base, text: "27 Feb" },
            { tag: "last year", dt: "2023-12-25 08:00:00", text: "25 Dec" },
            { tag: "later day", dt: "2024-03-06 08:00:00", text: "6 Mar" }
        ]
    }

    function test_formatConversationTime(data) {
        compare(Presence.formatConversationTime(data.dt, data.now === undefined ? now : data.now), data.text)
    }
}
