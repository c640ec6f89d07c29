.pragma library

// The first whole character of a name, upper-cased, for avatar squares; "?"
// for an empty name. A character is a code point with what belongs to it:
// combining marks, variation selectors, skin tones, tag sequences, a second
// regional indicator (flags) and code points joined by U+200D. Cutting at
// the first UTF-16 code unit would leave half of a surrogate pair.

function isRegionalIndicator(cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF
}

function belongsToPrevious(cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF)
            || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF)
            || (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0xFE00 && cp <= 0xFE0F)
            || (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x1F3FB && cp <= 0x1F3FF)
            || (cp >= 0xE0020 && cp <= 0xE007F)
}

function initial(name) {
    const text = (name === undefined || name === null) ? "" : String(name)
    if (text.length === 0)
        return "?"
    // Walks code points by hand (Array.from splits into code units here).
    const width = i => text.codePointAt(i) > 0xFFFF ? 2 : 1
    let end = width(0)
    if (isRegionalIndicator(text.codePointAt(0)) && end < text.length
            && isRegionalIndicator(text.codePointAt(end)))
        end += width(end)
    while (end < text.length) {
        const cp = text.codePointAt(end)
        if (belongsToPrevious(cp)) {
            end += width(end)
        } else if (cp === 0x200D && end + 1 < text.length) {
            end += 1
            end += width(end)
        } else {
            break
        }
    }
    return text.slice(0, end).toUpperCase()
}
