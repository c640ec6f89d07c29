// The rows of a conversation page's message model (a ListModel), shared by
// the direct and the group page. A row sent from this page carries the
// clientNonce its send returned (empty when the send returned none) beside
// its roles, so the id the service assigns lands on that very row.
.pragma library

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
// would lose them until the next opening.
function rebuild(model, rows, roles) {
    const loadedIds = {}
    for (let i = 0; i < rows.length; ++i)
        loadedIds[Number(rows[i].msgId)] = true
    const kept = []
    for (let j = 0; j < model.count; ++j) {
        const r = model.get(j)
        if (r.mine && r.clientNonce !== "" && !(Number(r.msgId) !== 0 && loadedIds[Number(r.msgId)]))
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
