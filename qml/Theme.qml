pragma Singleton
import QtQuick

// The application's colours. Ten fixed palettes; the roles below follow
// `currentId`, which the main window keeps on the session's theme id.
// Palette values are kept as their upper-case texts: the icon flags compare
// those texts, and a `color` would read them back in lower case.
//
// Map of this file:
//   the ten palettes and their order
//   the current palette and its roles
//   colours of meaning, the presence colours
QtObject {
    id: theme

    readonly property var palettes: ({
        "kavlo": {
            isDark: true, name: "Kavlo",
            bg: "#0A0A0F", surface: "#141414", surfaceAlt: "#1C1C1C", border: "#2A2A2A",
            textPrimary: "#FFFFFF", textSecondary: "#B0B0B0", textDim: "#7A7A7A", textDimmer: "#5A5A5A",
            accent: "#7C6FEF", accentText: "#FFFFFF"
        },
        "midnight": {
            isDark: true, name: "Midnight",
            bg: "#0A0E1A", surface: "#121A2C", surfaceAlt: "#182339", border: "#22314E",
            textPrimary: "#FFFFFF", textSecondary: "#A8B3C7", textDim: "#6E7F99", textDimmer: "#4C5975",
            accent: "#4E8CFF", accentText: "#FFFFFF"
        },
        "forest": {
            isDark: true, name: "Forest",
            bg: "#0A130D", surface: "#101E15", surfaceAlt: "#17291C", border: "#23392A",
            textPrimary: "#FFFFFF", textSecondary: "#AEC4B4", textDim: "#7C9285", textDimmer: "#566459",
            accent: "#45C088", accentText: "#06140D"
        },
        "crimson": {
            isDark: true, name: "Crimson",
            bg: "#130A0A", surface: "#1F1212", surfaceAlt: "#2A1717", border: "#3D2020",
            textPrimary: "#FFFFFF", textSecondary: "#D2AFAF", textDim: "#9C7A7A", textDimmer: "#6B5252",
            accent: "#E5533D", accentText: "#FFFFFF"
        },
        "amber": {
            isDark: true, name: "Amber",
            bg: "#130F08", surface: "#1F1810", surfaceAlt: "#2B2013", border: "#3F2F1B",
            textPrimary: "#FFFFFF", textSecondary: "#D7C4A3", textDim: "#A38C68", textDimmer: "#6E5D45",
            accent: "#E5A03D", accentText: "#180F02"
        },
        "rose": {
            isDark: true, name: "Rose",
            bg: "#140A12", surface: "#201220", surfaceAlt: "#2B192B", border: "#3E2140",
            textPrimary: "#FFFFFF", textSecondary: "#D2AFCB", textDim: "#9C7A96", textDimmer: "#6B5266",
            accent: "#E85D9E", accentText: "#1A0512"
        },
        "neon": {
            isDark: true, name: "Neon",
            bg: "#0A0014", surface: "#150826", surfaceAlt: "#1E0F35", border: "#341A54",
            textPrimary: "#FFFFFF", textSecondary: "#C6AEE6", textDim: "#8E76AF", textDimmer: "#5D4B76",
            accent: "#FF2E9A", accentText: "#FFFFFF"
        },
        "ash": {
            isDark: true, name: "Ash",
            bg: "#101113", surface: "#191B1E", surfaceAlt: "#23262A", border: "#34383D",
            textPrimary: "#F2F2F2", textSecondary: "#B7BBC0", textDim: "#82878D", textDimmer: "#55595E",
            accent: "#4FC3C7", accentText: "#062120"
        },
        "paper": {
            isDark: false, name: "Paper",
            bg: "#F5F3EE", surface: "#FFFFFF", surfaceAlt: "#ECE8DF", border: "#DDD6C6",
            textPrimary: "#1E1B15", textSecondary: "#4A4438", textDim: "#7A7261", textDimmer: "#A69C88",
            accent: "#C1602A", accentText: "#FFFFFF"
        },
        "snow": {
            isDark: false, name: "Snow",
            bg: "#F1F3F6", surface: "#FFFFFF", surfaceAlt: "#E7EBF0", border: "#D6DCE3",
            textPrimary: "#14181D", textSecondary: "#454C56", textDim: "#78808C", textDimmer: "#A6ACB6",
            accent: "#3B6FE0", accentText: "#FFFFFF"
        }
    })

    readonly property var order: ["kavlo", "midnight", "forest", "crimson", "amber",
                                  "rose", "neon", "ash", "paper", "snow"]

    property string currentId: "kavlo"

    // Exact, case-sensitive lookup among the ten ids; anything else is "kavlo".
    readonly property var current: order.indexOf(currentId) >= 0 ? palettes[currentId]
                                                                  : palettes["kavlo"]

    readonly property bool isDark: current.isDark
    readonly property color bg: current.bg
    readonly property color surface: current.surface
    readonly property color surfaceAlt: current.surfaceAlt
    readonly property color border: current.border
    readonly property color textPrimary: current.textPrimary
    readonly property color textSecondary: current.textSecondary
    readonly property color textDim: current.textDim
    readonly property color textDimmer: current.textDimmer
    readonly property color accent: current.accent
    readonly property color accentText: current.accentText

    readonly property color bubbleMine: current.accent
    readonly property color bubbleMineText: current.accentText
    readonly property color bubbleTheirs: current.surface
    readonly property color bubbleTheirsText: current.textPrimary

    // Colours of meaning, the same in every palette: errors and destructive
    // actions (with the label drawn on them), successes, a recording under
    // way, a message read, and the dim laid over a window beneath a dialog.
    readonly property color error: "#FF6B6B"
    readonly property color textOnError: "#000000"
    readonly property color success: "#5CE68C"
    readonly property color recording: "#FF3B30"
    readonly property color readReceipt: "#4A9EFF"
    readonly property color scrim: "#80000000"

    // The presence dot of each tier (presence.js), kept as texts like the
    // palettes: presence.js hands them out as they are written here.
    readonly property var presenceColors: ({
        active: "#5CE68C", idle: "#F2C94C", disconnected: "#FF9F43", offline: "#4A4A4A"
    })
    readonly property color presenceActive: presenceColors.active
    readonly property color presenceIdle: presenceColors.idle
    readonly property color presenceDisconnected: presenceColors.disconnected
    readonly property color presenceOffline: presenceColors.offline

    readonly property bool accentNeedsDarkIcon: current.accentText !== "#FFFFFF"
    readonly property bool surfaceNeedsDarkIcon: !current.isDark
}
