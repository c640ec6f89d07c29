.pragma library
.import Kavlo 1.0 as Kavlo

// Turns a friend's presence status and last-seen time into what the screens
// show, and formats the time of a conversation row.
//
// Every function reads the device clock; the optional last argument `now`
// (a Date or milliseconds since the epoch) stands in for it.

var ACTIVE_WINDOW_SEC = 45
var DISCONNECTED_WINDOW_SEC = 90
var SEVEN_DAYS_SEC = 7 * 24 * 3600

function nowMs(now) {
    if (now === undefined || now === null)
        return Date.now()
    return now instanceof Date ? now.getTime() : Number(now)
}

function isBlank(text) {
    return text === undefined || text === null || text === ""
}

// The service's times carry no zone: read them as device-local time.
function parseServerTime(text) {
    return new Date(String(text).replace(" ", "T"))
}

// Seconds from `lastSeenAt` to now; +Infinity when there is no time, NaN when
// the text is not a time, negative for a time in the future.
function secsSince(lastSeenAt, now) {
    if (isBlank(lastSeenAt))
        return Infinity
    return (nowMs(now) - parseServerTime(lastSeenAt).getTime()) / 1000
}

function relativeTime(secs) {
    var hours = secs / 3600
    if (hours < 1)
        return qsTr("a few minutes ago")
    if (hours < 24) {
        var h = Math.floor(hours)
        return h === 1 ? qsTr("1 hour ago") : qsTr("%1 hours ago").arg(h)
    }
    var d = Math.floor(secs / 86400)
    return d === 1 ? qsTr("1 day ago") : qsTr("%1 days ago").arg(d)
}

function presenceInfo(status, lastSeenAt, now) {
    var secs = secsSince(lastSeenAt, now)
    if (secs <= ACTIVE_WINDOW_SEC) {
        if (status === "away")
            return { tier: "idle", text: qsTr("Idle") }
        return { tier: "active", text: qsTr("Active") }
    }
    if (secs <= DISCONNECTED_WINDOW_SEC)
        return { tier: "disconnected", text: qsTr("Disconnected") }
    if (secs <= SEVEN_DAYS_SEC)
        return { tier: "lastSeen", text: qsTr("Last seen: %1").arg(relativeTime(secs)) }
    return { tier: "offline", text: qsTr("Offline") }
}

// The colour of a tier's dot, one of the theme's presence colours; every
// tier but the three recent ones shows the offline colour.
function tierColor(tier) {
    var colours = Kavlo.Theme.presenceColors
    switch (tier) {
    case "active":
        return colours.active
    case "idle":
        return colours.idle
    case "disconnected":
        return colours.disconnected
    default:
        return colours.offline
    }
}

function twoDigits(n) {
    return n < 10 ? "0" + n : String(n)
}

function formatConversationTime(dt, now) {
    if (isBlank(dt))
        return ""
    var then = parseServerTime(dt)
    if (isNaN(then.getTime()))
        return ""
    var current = new Date(nowMs(now))
    if (then.getFullYear() === current.getFullYear() && then.getMonth() === current.getMonth()
            && then.getDate() === current.getDate())
        return twoDigits(then.getHours()) + ":" + twoDigits(then.getMinutes())
    var daysAgo = Math.floor((current.getTime() - then.getTime()) / 86400000)
    if (daysAgo >= 0 && daysAgo < 7)
        return then.toLocaleDateString(Qt.locale(), "ddd")
    return then.toLocaleDateString(Qt.locale(), "d MMM")
}
