// Time and length texts of the conversation pages.
.pragma library

// A length in milliseconds as minutes and two-digit seconds ("1:05", "62:05").
// A missing, zero, negative or non-numeric length gives "0:00".
function formatDuration(ms) {
    const value = Number(ms)
    if (!(value > 0))
        return "0:00"
    const totalSeconds = Math.floor(value / 1000)
    const minutes = Math.floor(totalSeconds / 60)
    const seconds = totalSeconds % 60
    return minutes + ":" + (seconds < 10 ? "0" : "") + seconds
}

function twoDigits(n) {
    return (n < 10 ? "0" : "") + n
}

// A service time text ("YYYY-MM-DD HH:MM:SS", the server's local time with no
// zone) as "HH:MM". It is read and printed in device-local time, so the digits
// shown are the ones the server wrote. An empty time (a message just sent from
// this device) shows the current time; a text that is no date-time shows
// nothing.
function formatMessageTime(createdAt) {
    let when
    if (createdAt === undefined || createdAt === null || String(createdAt) === "")
        when = new Date()
    else
        when = new Date(String(createdAt).replace(" ", "T"))
    if (isNaN(when.getTime()))
        return ""
    return twoDigits(when.getHours()) + ":" + twoDigits(when.getMinutes())
}
