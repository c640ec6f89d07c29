.pragma library

// The text to draw for an emoji: a U+FE0F that stands right before a
// zero-width joiner is left out, because the text engine then draws the
// joined sequence (heart on fire, mending heart) as two pictures instead of
// one. Only what is drawn changes; the emoji itself is kept as it is.
function displayText(emoji) {
    return String(emoji).replace(/\uFE0F\u200D/g, "\u200D")
}

// The family that draws emojis in colour.
const fontFamily = "Noto Color Emoji"
