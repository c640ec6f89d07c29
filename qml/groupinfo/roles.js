.pragma library

// The group panel's reading of the session's lists. Ids are compared as
// numbers (64-bit ids fit exactly), user names as texts.

// The entry of `groups` whose id is `id`, or null.
function findGroup(groups, id) {
    var list = groups || []
    for (var i = 0; i < list.length; ++i) {
        if (Number(list[i].id) === id)
            return list[i]
    }
    return null
}

// The id of the member of `group` named `username`, or -1.
function ownIdIn(group, username) {
    if (group === null)
        return -1
    var members = group.members || []
    for (var i = 0; i < members.length; ++i) {
        if (members[i].username === username)
            return Number(members[i].id)
    }
    return -1
}

// The entries of `friends`, in their order, that are not members of `group`.
function friendsOutside(group, friends) {
    if (group === null)
        return []
    var memberIds = new Set()
    var members = group.members || []
    for (var i = 0; i < members.length; ++i)
        memberIds.add(Number(members[i].id))
    return (friends || []).filter(f => !memberIds.has(Number(f.id)))
}
