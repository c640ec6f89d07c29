// The rows of a conversation page's message model (a ListModel), shared by
// the direct and the group page. A row sent from this page carries the
// clientNonce its send returned (empty when the send returned none) beside
// its roles, so the id the service assigns lands on that very row.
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

// Index of the first row whose msgId equals id (both read as numbers), or -1.
function indexForMsgId(model, id) {
    const wanted = Number(id)
    for (let i = 0; i < model.count; ++i) {
        if (Number(model.get(i).msgId) === wanted)
            return i
    }
    return -1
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
}

// Gives the own row still at id 0 that was sent with clientNonce the
// service's id. An answer without a nonce names no row.
function assignOwnId(model, id, clientNonce) {
    if (!clientNonce)
        return
    for (let i = model.count - 1; i >= 0; --i) {
        const r = model.get(i)
        if (r.mine && Number(r.msgId) === 0 && r.clientNonce === clientNonce) {
            const newId = numberOf(id)
            // A row kept over a rebuild whose message has been loaded
            // meanwhile: the loaded row stands for it.
            if (indexForMsgId(model, newId) >= 0)
                model.remove(i)
            else
                model.setProperty(i, "msgId", newId)
            return
        }
    }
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
