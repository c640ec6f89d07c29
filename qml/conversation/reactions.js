// Reactions of a message row, held as the JSON text of a list of entries
// ({ userId, emoji, createdAt, mine } plus, in groups, displayName and
// avatarUrl). Shared by the conversation pages.
.pragma library

// The row's list; an empty or unreadable text is an empty list.
function parse(text) {
    if (text === undefined || text === null || text === "")
        return []
    try {
        const list = JSON.parse(text)
        return Array.isArray(list) ? list : []
    } catch (e) {
        return []
    }
}

// One chip per distinct emoji, in order of first occurrence:
// { emoji, count, mine } with mine true when one of them is the user's own.
function group(text) {
    const chips = []
    const at = {}
    const list = parse(text)
    for (let i = 0; i < list.length; ++i) {
        const entry = list[i]
        const emoji = String(entry.emoji)
        if (at[emoji] === undefined) {
            at[emoji] = chips.length
            chips.push({ emoji: emoji, count: 0, mine: false })
        }
        const chip = chips[at[emoji]]
        chip.count += 1
        if (entry.mine === true)
            chip.mine = true
    }
    return chips
}

// The list after the user picks `emoji`: one reaction per user, so the same
// emoji again takes the own reaction back, another one replaces it in place,
// and with none the optimistic `entry` is appended. Returns the JSON text.
function toggle(text, emoji, entry) {
    const list = parse(text)
    let own = -1
    for (let i = 0; i < list.length; ++i) {
        if (list[i].mine === true) {
            own = i
            break
        }
    }
    if (own >= 0 && list[own].emoji === emoji)
        list.splice(own, 1)
    else if (own >= 0)
        list[own] = entry
    else
        list.push(entry)
    return JSON.stringify(list)
}
