.pragma library

// The camera page's choices among the present devices and formats, and the
// recording length as the indicator writes it. Devices and formats are read
// only by their properties (description, position, pixelFormat, resolution,
// maxFrameRate), so tests can hand in plain objects.

// The camera at position `wanted` first (with several cameras), then the one
// described as `preferred`, then `fallback`.
function chooseCamera(inputs, wanted, preferred, fallback) {
    const list = inputs || []
    if (list.length > 1) {
        for (let i = 0; i < list.length; ++i)
            if (list[i].position === wanted)
                return list[i]
    }
    return byDescription(list, preferred, fallback)
}

function chooseAudioInput(inputs, preferred, fallback) {
    return byDescription(inputs || [], preferred, fallback)
}

// The entry of `list` described as `preferred`, else `fallback`.
function byDescription(list, preferred, fallback) {
    for (let i = 0; i < list.length; ++i)
        if (preferred.length > 0 && list[i].description === preferred)
            return list[i]
    return fallback
}

// Another pixel format than the first listed one (webcams list their
// compressed formats first, which the encoder cannot record from), at the
// width nearest to 640 px; null for a device without formats.
function chooseFormat(formats) {
    const list = formats || []
    if (list.length === 0)
        return null
    const first = list[0].pixelFormat
    let candidates = []
    for (let i = 0; i < list.length; ++i)
        if (list[i].pixelFormat !== first)
            candidates.push(list[i])
    if (candidates.length === 0)
        candidates = list
    let best = candidates[0]
    for (let i = 1; i < candidates.length; ++i)
        if (Math.abs(candidates[i].resolution.width - 640) < Math.abs(best.resolution.width - 640))
            best = candidates[i]
    return best
}

function sameFormat(a, b) {
    return a.pixelFormat === b.pixelFormat && a.resolution.width === b.resolution.width
            && a.resolution.height === b.resolution.height && a.maxFrameRate === b.maxFrameRate
}

// "m:ss" of `ms` milliseconds; nothing below 0.
function formatElapsed(ms) {
    const totalSeconds = Math.floor(Math.max(0, Number(ms) || 0) / 1000)
    const seconds = totalSeconds % 60
    return Math.floor(totalSeconds / 60) + ":" + (seconds < 10 ? "0" : "") + seconds
}
