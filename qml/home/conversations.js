.pragma library
.import "../presence.js" as Presence

// The home page's conversation list: every friend and group chat as one
// ConversationEntry, most recent activity first, then the others by name in
// the locale's order. Plain functions, so that building a list of a thousand
// entries makes no call into the page.
//
// Map of this file:
//   reading names, counts and times
//   the list items and their order
//   build(): a fresh sorted list
//   comparing two entries of one conversation
//   what a page's list was last brought to, and its lookups
//   update(): bring the rows to what changed; reposition() of one item
//   apply(): bring the rows to a whole new order

// A name as the screens show it: a missing name is the empty text.
function nameText(value) {
    return value === undefined || value === null ? "" : String(value)
}

// An unread count as its badge shows it: "99+" past 99.
function unreadText(count) {
    return count > 99 ? "99+" : String(count)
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

// One list item: the entry, its time value and its place in the assembled
// order (friends, then groups, each in the session's order).
function friendItem(f, index) {
    var t = timeValue(f.lastMessageAt)
    return {
        time: t,
        index: index,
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
    }
}

// A group's item, from a GroupChatEntry or from the short form the session
// hands the list (memberCount in place of members).
function groupItem(g, index) {
    var t = timeValue(g.lastMessageAt)
    return {
        time: t,
        index: index,
        entry: {
            kind: "group",
            key: "group-" + g.id,
            groupId: g.id,
            displayName: nameText(g.name),
            memberCount: g.memberCount !== undefined ? g.memberCount : (g.members ? g.members.length : 0),
            lastMessageAt: isNaN(t) ? null : g.lastMessageAt,
            unreadCount: g.unread ? g.unread : 0
        }
    }
}

// Most recent activity first, then the others by name in the locale's
// order, then the assembled order: a total order.
function compareItems(a, b) {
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
}

function sortedItems(friends, groups) {
    friends = friends || []
    groups = groups || []
    var items = []
    var i
    for (i = 0; i < friends.length; ++i)
        items.push(friendItem(friends[i], items.length))
    for (i = 0; i < groups.length; ++i)
        items.push(groupItem(groups[i], items.length))
    items.sort(compareItems)
    return items
}

function entriesOf(items) {
    var list = new Array(items.length)
    for (var i = 0; i < items.length; ++i)
        list[i] = items[i].entry
    return list
}

// A fresh, sorted array of ConversationEntry from the session's friends and
// group chats.
function build(friends, groups) {
    return entriesOf(sortedItems(friends, groups))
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

// What a page's list was last brought to: the session's records by id, the
// ids in the session's order, the place of each id, the sorted items (in
// row order) and the session's revision. After a first fill the records
// are kept as they came (friendRecords, groupRecords) and the three
// lookups by id are null until a later change makes them.
function newState() {
    return { revision: 0, friends: new Map(), friendIds: [], friendPlace: new Map(),
             groups: new Map(), groupIds: [], groupPlace: new Map(), items: [],
             friendRecords: [], groupRecords: [] }
}

// Whether `records` are the records of `ids`, one each, in that order.
function inOrder(records, ids) {
    if (records === undefined || ids === undefined || records.length !== ids.length)
        return false
    for (var i = 0; i < ids.length; ++i) {
        if (String(records[i].id) !== String(ids[i]))
            return false
    }
    return true
}

// Whether a first fill left lookups by id to be made.
function lookupsPending(state) {
    return state.friends === null || state.groups === null || state.friendPlace === null
            || state.groupPlace === null
}

// Makes the lookups by id that a first fill left out (see update()).
function madeLookups(state) {
    var i
    if (state.friends === null) {
        state.friends = new Map()
        for (i = 0; i < state.friendRecords.length; ++i)
            state.friends.set(String(state.friendRecords[i].id), state.friendRecords[i])
        state.friendRecords = []
    }
    if (state.groups === null) {
        state.groups = new Map()
        for (i = 0; i < state.groupRecords.length; ++i)
            state.groups.set(String(state.groupRecords[i].id), state.groupRecords[i])
        state.groupRecords = []
    }
    if (state.friendPlace === null)
        state.friendPlace = placesOf(state.friendIds)
    if (state.groupPlace === null)
        state.groupPlace = placesOf(state.groupIds)
}

function placesOf(ids) {
    var places = new Map()
    for (var i = 0; i < ids.length; ++i)
        places.set(String(ids[i]), i)
    return places
}

// Brings `model` to the session's lists, given what changed since
// state.revision (the session's conversationChanges). Only the rows of
// changed records are touched; a change of the order or of the set of
// conversations brings the whole list to the new order, still keeping the
// rows that stay.
function update(model, keys, shown, state, changes) {
    var i, id
    if (changes.full && inOrder(changes.friends, changes.friendIds) && inOrder(changes.groups, changes.groupIds)) {
        // A first fill (or a reset) hands every record in the session's
        // order: the list is built from them as they come, and the lookups
        // by id that later changes need are made at the first such change.
        state.revision = changes.revision
        state.friendIds = Array.prototype.slice.call(changes.friendIds)
        state.groupIds = Array.prototype.slice.call(changes.groupIds)
        state.friendRecords = Array.prototype.slice.call(changes.friends)
        state.groupRecords = Array.prototype.slice.call(changes.groups)
        state.friends = null
        state.friendPlace = null
        state.groups = null
        state.groupPlace = null
        state.items = sortedItems(state.friendRecords, state.groupRecords)
        apply(model, keys, shown, entriesOf(state.items))
        return
    }
    madeLookups(state)
    if (changes.full) {
        state.friends = new Map()
        state.groups = new Map()
    }
    var reorder = !!changes.full || changes.friendIds !== undefined || changes.groupIds !== undefined
    if (changes.friendIds !== undefined) {
        state.friendIds = Array.prototype.slice.call(changes.friendIds)
        state.friendPlace = placesOf(state.friendIds)
    }
    if (changes.groupIds !== undefined) {
        state.groupIds = Array.prototype.slice.call(changes.groupIds)
        state.groupPlace = placesOf(state.groupIds)
    }
    var friends = changes.friends || []
    var groups = changes.groups || []
    for (i = 0; i < friends.length; ++i)
        state.friends.set(String(friends[i].id), friends[i])
    for (i = 0; i < groups.length; ++i)
        state.groups.set(String(groups[i].id), groups[i])
    state.revision = changes.revision

    if (!reorder) {
        var done = true
        for (i = 0; i < friends.length && done; ++i) {
            id = String(friends[i].id)
            done = state.friendPlace.has(id)
                    && reposition(model, keys, shown, state.items,
                                  friendItem(friends[i], state.friendPlace.get(id)))
        }
        for (i = 0; i < groups.length && done; ++i) {
            id = String(groups[i].id)
            done = state.groupPlace.has(id)
                    && reposition(model, keys, shown, state.items,
                                  groupItem(groups[i], state.friendIds.length + state.groupPlace.get(id)))
        }
        if (done)
            return
    }

    // The whole list in the new order, from the records kept by id.
    var ordered = [], kept = new Map()
    for (i = 0; i < state.friendIds.length; ++i) {
        id = String(state.friendIds[i])
        if (state.friends.has(id)) {
            ordered.push(state.friends.get(id))
            kept.set(id, state.friends.get(id))
        }
    }
    state.friends = kept
    var orderedGroups = []
    kept = new Map()
    for (i = 0; i < state.groupIds.length; ++i) {
        id = String(state.groupIds[i])
        if (state.groups.has(id)) {
            orderedGroups.push(state.groups.get(id))
            kept.set(id, state.groups.get(id))
        }
    }
    state.groups = kept
    state.items = sortedItems(ordered, orderedGroups)
    apply(model, keys, shown, entriesOf(state.items))
}

// Moves one changed item to its place in `items` (the rows' order) and
// brings its row along; false when its row is not there.
function reposition(model, keys, shown, items, item) {
    var key = item.entry.key
    var from = keys.indexOf(key)
    if (from < 0 || items[from].entry.key !== key)
        return false
    var before = shown[from]
    items.splice(from, 1)
    var low = 0, high = items.length
    while (low < high) {
        var middle = (low + high) >> 1
        if (compareItems(items[middle], item) < 0)
            low = middle + 1
        else
            high = middle
    }
    items.splice(low, 0, item)
    if (low !== from) {
        model.move(from, low, 1)
        keys.splice(low, 0, keys.splice(from, 1)[0])
        shown.splice(from, 1)
        shown.splice(low, 0, item.entry)
    } else {
        shown[low] = item.entry
    }
    if (!sameEntry(before, item.entry))
        model.set(low, { modelData: item.entry })
    return true
}

// Brings `model` (a ListModel with the roles key and modelData) to the order
// of `list`, in place. `keys` and `shown` mirror the model's keys and entries
// in row order and are kept up to date. Rows of entries that stay keep their
// delegates; an entry that changed is replaced whole.
function apply(model, keys, shown, list) {
    var i
    if (keys.length === 0 && list.length > 0) {
        // An empty list (the first fill) takes all its rows in one append.
        var rows = new Array(list.length)
        for (i = 0; i < list.length; ++i) {
            rows[i] = { key: list[i].key, modelData: list[i] }
            keys.push(list[i].key)
            shown.push(list[i])
        }
        model.append(rows)
        return
    }
    for (i = 0; i < list.length; ++i) {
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
