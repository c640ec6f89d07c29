.pragma library
.import "presence.js" as Presence

// The home page's conversation list: every friend and group chat as one
// ConversationEntry, most recent activity first, then the others by name in
// the locale's order. Plain functions, so that building a list of a thousand
// entries makes no call into the page.

// A name as the screens show it: a missing name is the empty text.
function nameText(value) {
    return value === undefined || value === null ? "" : String(value)
}

// Milliseconds of a service time, read as presence.js reads it; NaN for no
// time and for a text that is no readable time.
function timeValue(text) {
    if (text === undefined || text === null || text === "")
        return NaN
    var value = parsedTimes.get(text)
    if (value === undefined) {
        if (parsedTimes.size > 8192)
            parsedTimes.clear()
        value = Presence.parseServerTime(text).getTime()
        parsedTimes.set(text, value)
    }
    return value
}

// Times already read, by their text: most come back unchanged at every sync.
var parsedTimes = new Map()

// A fresh, sorted array of ConversationEntry from the session's friends and
// group chats. Entries that compare equal keep the assembled order (friends,
// then groups, each in the session's order): the sort need not be stable.
function build(friends, groups) {
    friends = friends || []
    groups = groups || []
    var items = []
    var i, t
    for (i = 0; i < friends.length; ++i) {
        var f = friends[i]
        t = timeValue(f.lastMessageAt)
        items.push({
            time: t,
            index: items.length,
            entry: {
                kind: "dm",
                key: "dm-" + f.id,
                username: f.username,
                displayName: nameText(f.displayName),
                avatarUrl: f.avatarUrl,
                status: f.status,
                lastSeenAt: f.lastSeenAt,
                lastMessageAt: isNaN(t) ? null : f.lastMessageAt,
                unreadCount: f.unreadCount ? f.unreadCount : 0
            }
        })
    }
    for (i = 0; i < groups.length; ++i) {
        var g = groups[i]
        t = timeValue(g.lastMessageAt)
        items.push({
            time: t,
            index: items.length,
            entry: {
                kind: "group",
                key: "group-" + g.id,
                groupId: g.id,
                displayName: nameText(g.name),
                memberCount: g.members ? g.members.length : 0,
                lastMessageAt: isNaN(t) ? null : g.lastMessageAt,
                unreadCount: g.unread ? g.unread : 0
            }
        })
    }
    items.sort(function (a, b) {
        var aTimed = !isNaN(a.time)
        var bTimed = !isNaN(b.time)
        var order = 0
        if (aTimed && bTimed)
            order = b.time - a.time
        else if (aTimed !== bTimed)
            order = aTimed ? -1 : 1
        else
            order = a.entry.displayName.localeCompare(b.entry.displayName)
        return order !== 0 ? order : a.index - b.index
    })
    var list = new Array(items.length)
    for (i = 0; i < items.length; ++i)
        list[i] = items[i].entry
    return list
}

var dmFields = ["username", "displayName", "avatarUrl", "status", "lastSeenAt", "lastMessageAt",
                "unreadCount"]
var groupFields = ["groupId", "displayName", "memberCount", "lastMessageAt", "unreadCount"]

// Whether two entries of one conversation show the same.
function sameEntry(a, b) {
    var fields = b.kind === "group" ? groupFields : dmFields
    for (var i = 0; i < fields.length; ++i) {
        if (a[fields[i]] !== b[fields[i]])
            return false
    }
    return true
}

var friendSourceFields = ["id", "username", "displayName", "avatarUrl", "status", "lastSeenAt",
                          "lastMessageAt", "unreadCount"]
var groupSourceFields = ["id", "name", "lastMessageAt", "unread"]

function sameRecords(before, after, fields, countMembers) {
    if (!before || !after || before.length !== after.length)
        return false
    for (var i = 0; i < after.length; ++i) {
        var a = before[i]
        var b = after[i]
        for (var k = 0; k < fields.length; ++k) {
            if (a[fields[k]] !== b[fields[k]])
                return false
        }
        if (countMembers && (a.members ? a.members.length : 0) !== (b.members ? b.members.length : 0))
            return false
    }
    return true
}

// Whether the session's lists hold, in the same order, what the list was
// last built from (only the fields that the list shows are compared).
function sameSources(before, friends, groups) {
    return before !== null && sameRecords(before.friends, friends || [], friendSourceFields, false)
            && sameRecords(before.groups, groups || [], groupSourceFields, true)
}

// Brings `model` (a ListModel with the roles key and modelData) to the order
// of `list`, in place. `keys` and `shown` mirror the model's keys and entries
// in row order and are kept up to date. Rows of entries that stay keep their
// delegates; an entry that changed is replaced whole.
function apply(model, keys, shown, list) {
    for (var i = 0; i < list.length; ++i) {
        var entry = list[i]
        if (i < keys.length && keys[i] === entry.key) {
            if (!sameEntry(shown[i], entry))
                model.set(i, { modelData: entry })
            shown[i] = entry
            continue
        }
        var from = keys.indexOf(entry.key, i + 1)
        if (from < 0) {
            model.insert(i, { key: entry.key, modelData: entry })
            keys.splice(i, 0, entry.key)
            shown.splice(i, 0, entry)
        } else {
            model.move(from, i, 1)
            keys.splice(i, 0, keys.splice(from, 1)[0])
            var before = shown.splice(from, 1)[0]
            shown.splice(i, 0, entry)
            if (!sameEntry(before, entry))
                model.set(i, { modelData: entry })
        }
    }
    if (keys.length > list.length) {
        model.remove(list.length, keys.length - list.length)
        keys.length = list.length
        shown.length = list.length
    }
}
