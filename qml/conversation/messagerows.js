// The rows of a conversation page's message model (a ListModel), shared by
// the direct and the group page. A row sent from this page carries the
// clientNonce its send returned (empty when the send returned none) beside
// its roles, so the id the service assigns lands on that very row.
//
// Map of this file:
//   the voice bubbles' bar heights
//   reading a role's value
//   finding a row by id
//   the own rows' ticks: newTicks, noteOwnRow, resetTicks, applyTicks
//   copying and rebuilding the rows
//   own rows: the service's id, the first status, a failed send
//   what a picked file is
.pragma library

// The bar heights (0..1) of every voice bubble: a fixed, stylised shape, the
// same for every clip (nothing is sampled from the sound). 18 bars fit beside
// the play control and the length in the 220 px bubble.
var voiceWaveformPattern = Object.freeze([0.35, 0.7, 0.45, 0.9, 0.55, 0.3, 0.8, 0.5, 0.65, 0.4, 0.95,
                                          0.6, 0.3, 0.75, 0.45, 0.85, 0.6, 0.4])

function textOf(value) {
    return value === undefined || value === null ? "" : String(value)
}

function numberOf(value) {
    const n = Number(value)
    return isNaN(n) ? 0 : n
}

// Index of the row whose msgId equals id (both read as numbers), or -1.
// Rows hold each id once, in ascending order but for own rows still at id 0
// and rows kept over a reload, which come last: a binary search finds most
// rows in a few steps; where it meets a row at 0 or misses, a scan from the
// newest row decides.
function indexForMsgId(model, id) {
    const wanted = Number(id)
    if (wanted === 0 || isNaN(wanted)) {
        for (let j = 0; j < model.count; ++j) {
            if (Number(model.get(j).msgId) === wanted)
                return j
        }
        return -1
    }
    let low = 0, high = model.count - 1
    while (low <= high) {
        const middle = (low + high) >> 1
        const found = Number(model.get(middle).msgId)
        if (found === wanted)
            return middle
        if (found === 0 || isNaN(found))
            break
        if (found < wanted)
            low = middle + 1
        else
            high = middle - 1
    }
    for (let i = model.count - 1; i >= 0; --i) {
        if (Number(model.get(i).msgId) === wanted)
            return i
    }
    return -1
}

// The ticks of the own rows, kept beside the model so that a status update
// touches only the rows whose tick changes: `ids` holds the own rows' ids
// (not 0) in ascending order, `shown` their ticks by id, `fresh` the ids
// not yet held against an update, and `delivered` and `read` the marks of
// the last update (-1 before any, when every own row is held against it).
function newTicks() {
    return { ids: [], shown: new Map(), fresh: [], delivered: -1, read: -1 }
}

// Place of the first id in the ascending `ids` that is >= id.
function lowerBound(ids, id) {
    let low = 0, high = ids.length
    while (low < high) {
        const middle = (low + high) >> 1
        if (ids[middle] < id)
            low = middle + 1
        else
            high = middle
    }
    return low
}

// An own row now carries `id` with the tick `status`.
function noteOwnRow(ticks, id, status) {
    const n = Number(id)
    if (!(n > 0) || ticks.shown.has(n))
        return
    ticks.ids.splice(lowerBound(ticks.ids, n), 0, n)
    ticks.shown.set(n, status)
    ticks.fresh.push(n)
}

// Starts again from the model's rows (`rows`, plain copies, in row order).
function resetTicks(ticks, rows) {
    ticks.ids = []
    ticks.shown = new Map()
    ticks.fresh = []
    ticks.delivered = -1
    ticks.read = -1
    for (let i = 0; i < rows.length; ++i) {
        const n = Number(rows[i].msgId)
        if (rows[i].mine && n > 0 && !ticks.shown.has(n)) {
            ticks.ids.push(n)
            ticks.shown.set(n, rows[i].status)
        }
    }
    ticks.ids.sort(function (a, b) { return a - b })
}

// Own rows up to `deliveredUpTo` show "delivered", up to `readUpTo` "read",
// the others "sent". Only rows whose tick changes are looked up and set.
function applyTicks(model, ticks, deliveredUpTo, readUpTo) {
    const delivered = Number(deliveredUpTo)
    const read = Number(readUpTo)
    let candidates
    if (ticks.delivered < 0 || ticks.read < 0 || isNaN(delivered) || isNaN(read)) {
        candidates = ticks.ids
    } else {
        candidates = ticks.fresh
        const ranges = [[ticks.delivered, delivered], [ticks.read, read]]
        for (let r = 0; r < ranges.length; ++r) {
            const low = Math.min(ranges[r][0], ranges[r][1])
            const high = Math.max(ranges[r][0], ranges[r][1])
            if (low === high)
                continue
            for (let k = lowerBound(ticks.ids, low + 1); k < ticks.ids.length && ticks.ids[k] <= high; ++k)
                candidates.push(ticks.ids[k])
        }
    }
    for (let i = 0; i < candidates.length; ++i) {
        const id = candidates[i]
        const status = id <= read ? "read" : id <= delivered ? "delivered" : "sent"
        if (ticks.shown.get(id) === status)
            continue
        const index = indexForMsgId(model, id)
        if (index >= 0 && model.get(index).mine) {
            model.setProperty(index, "status", status)
            ticks.shown.set(id, status)
        }
    }
    ticks.fresh = []
    ticks.delivered = isNaN(delivered) ? -1 : delivered
    ticks.read = isNaN(read) ? -1 : read
}

// A plain copy of row `index`: the given roles, in their order.
function copyRow(model, index, roles) {
    const r = model.get(index)
    const copy = {}
    for (let i = 0; i < roles.length; ++i)
        copy[roles[i]] = r[roles[i]]
    return copy
}

// Replaces the rows with `rows` (a load's answer, oldest first). Own rows
// sent from this page whose message the answer does not hold stay, after
// the loaded rows: the session skips their echo later, so dropping them
// would lose them until the next opening. A row whose send failed goes.
function rebuild(model, rows, roles) {
    const loadedIds = {}
    for (let i = 0; i < rows.length; ++i)
        loadedIds[Number(rows[i].msgId)] = true
    const kept = []
    for (let j = 0; j < model.count; ++j) {
        const r = model.get(j)
        if (r.mine && r.clientNonce !== "" && r.status !== "failed"
                && !(Number(r.msgId) !== 0 && loadedIds[Number(r.msgId)]))
            kept.push(copyRow(model, j, roles))
    }
    model.clear()
    if (rows.length > 0)
        model.append(rows)
    if (kept.length > 0)
        model.append(kept)
    return kept.length > 0 ? rows.concat(kept) : rows
}

// Gives the own row still at id 0 that was sent with clientNonce the
// service's id. An answer without a nonce names no row.
// Returns the tick of the row that took the id, or "" when no row did.
function assignOwnId(model, id, clientNonce) {
    if (!clientNonce)
        return ""
    for (let i = model.count - 1; i >= 0; --i) {
        const r = model.get(i)
        if (r.mine && Number(r.msgId) === 0 && r.clientNonce === clientNonce) {
            const newId = numberOf(id)
            // A row kept over a rebuild whose message has been loaded
            // meanwhile: the loaded row stands for it.
            if (indexForMsgId(model, newId) >= 0) {
                model.remove(i)
                return ""
            }
            model.setProperty(i, "msgId", newId)
            return textOf(r.status)
        }
    }
    return ""
}

// The status of an own row just appended: a send the session refused at
// once returns no nonce and never leaves.
function ownStatus(clientNonce) {
    return textOf(clientNonce) === "" ? "failed" : "sent"
}

// Marks the own row still at id 0 that was sent with clientNonce as not sent.
function markFailed(model, clientNonce) {
    if (!clientNonce)
        return
    for (let i = model.count - 1; i >= 0; --i) {
        const r = model.get(i)
        if (r.mine && Number(r.msgId) === 0 && r.clientNonce === clientNonce) {
            model.setProperty(i, "status", "failed")
            return
        }
    }
}

// Whether a picked file is a video: its URL text, lower-cased, ends in one
// of the video endings; anything else is sent as a photo.
function isVideoFile(fileUrl) {
    const name = String(fileUrl).toLowerCase()
    const endings = [".mp4", ".mov", ".mkv", ".webm", ".avi"]
    for (let i = 0; i < endings.length; ++i) {
        if (name.endsWith(endings[i]))
            return true
    }
    return false
}
