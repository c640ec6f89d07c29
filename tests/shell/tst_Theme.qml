import QtQuick
import QtTest
import Kavlo

TestCase {
    id: testCase
    name: "Theme"

    // id, name, isDark, bg, surface, surfaceAlt, border, textPrimary,
    // textSecondary, textDim, textDimmer, accent, accentText,
    // accentNeedsDarkIcon, surfaceNeedsDarkIcon
    readonly property var table: [
        ["kavlo", "Kavlo", true, "#0A0A0F", "#141414", "#1C1C1C", "#2A2A2A",
         "#FFFFFF", "#B0B0B0", "#7A7A7A", "#5A5A5A", "#7C6FEF", "#FFFFFF", false, false],
        ["midnight", "Midnight", true, "#0A0E1A", "#121A2C", "#182339", "#22314E",
         "#FFFFFF", "#A8B3C7", "#6E7F99", "#4C5975", "#4E8CFF", "#FFFFFF", false, false],
        ["forest", "Forest", true, "#0A130D", "#101E15", "#17291C", "#23392A",
         "#FFFFFF", "#AEC4B4", "#7C9285", "#566459", "#45C088", "#06140D", true, false],
        ["crimson", "Crimson", true, "#130A0A", "#1F1212", "#2A1717", "#3D2020",
         "#FFFFFF", "#D2AFAF", "#9C7A7A", "#6B5252", "#E5533D", "#FFFFFF", false, false],
        ["amber", "Amber", true, "#130F08", "#1F1810", "#2B2013", "#3F2F1B",
         "#FFFFFF", "#D7C4A3", "#A38C68", "#6E5D45", "#E5A03D", "#180F02", true, false],
        ["rose", "Rose", true, "#140A12", "#201220", "#2B192B", "#3E2140",
         "#FFFFFF", "#D2AFCB", "#9C7A96", "#6B5266", "#E85D9E", "#1A0512", true, false],
        ["neon", "Neon", true, "#0A0014", "#150826", "#1E0F35", "#341A54",
         "#FFFFFF", "#C6AEE6", "#8E76AF", "#5D4B76", "#FF2E9A", "#FFFFFF", false, false],
        ["ash", "Ash", true, "#101113", "#191B1E", "#23262A", "#34383D",
         "#F2F2F2", "#B7BBC0", "#82878D", "#55595E", "#4FC3C7", "#062120", true, false],
        ["paper", "Paper", false, "#F5F3EE", "#FFFFFF", "#ECE8DF", "#DDD6C6",
         "#1E1B15", "#4A4438", "#7A7261", "#A69C88", "#C1602A", "#FFFFFF", false, true],
        ["snow", "Snow", false, "#F1F3F6", "#FFFFFF", "#E7EBF0", "#D6DCE3",
         "#14181D", "#454C56", "#78808C", "#A6ACB6", "#3B6FE0", "#FFFFFF", false, true]
    ]
    readonly property var colourFields: ["bg", "surface", "surfaceAlt", "border", "textPrimary",
                                         "textSecondary", "textDim", "textDimmer", "accent", "accentText"]

    function rowToExpected(row) {
        var e = { id: row[0], name: row[1], isDark: row[2],
                  accentNeedsDarkIcon: row[13], surfaceNeedsDarkIcon: row[14] }
        for (var i = 0; i < colourFields.length; ++i)
            e[colourFields[i]] = row[3 + i]
        return e
    }

    function sameColour(role, text) {
        return Qt.colorEqual(role, text) && String(role) === text.toLowerCase()
    }

    function verifyRoles(e, what) {
        compare(Theme.isDark, e.isDark, what + " isDark")
        for (var i = 0; i < colourFields.length; ++i) {
            var f = colourFields[i]
            verify(sameColour(Theme[f], e[f]), what + " " + f + ": " + Theme[f] + " != " + e[f])
        }
        verify(sameColour(Theme.bubbleMine, e.accent), what + " bubbleMine")
        verify(sameColour(Theme.bubbleMineText, e.accentText), what + " bubbleMineText")
        verify(sameColour(Theme.bubbleTheirs, e.surface), what + " bubbleTheirs")
        verify(sameColour(Theme.bubbleTheirsText, e.textPrimary), what + " bubbleTheirsText")
        compare(Theme.accentNeedsDarkIcon, e.accentNeedsDarkIcon, what + " accentNeedsDarkIcon")
        compare(Theme.surfaceNeedsDarkIcon, e.surfaceNeedsDarkIcon, what + " surfaceNeedsDarkIcon")
    }

    function cleanup() {
        Theme.currentId = "kavlo"
    }

    function test_palette_data() {
        return table.map(function (row) { return { tag: row[0], expected: rowToExpected(row) } })
    }

    function test_palette(data) {
        var e = data.expected
        Theme.currentId = e.id
        compare(Theme.currentId, e.id)
        var p = Theme.palettes[e.id]
        verify(p !== undefined)
        verify(Theme.current === p)
        // The palettes keep the exact upper-case texts.
        compare(p.name, e.name)
        compare(p.isDark, e.isDark)
        for (var i = 0; i < colourFields.length; ++i)
            compare(p[colourFields[i]], e[colourFields[i]], colourFields[i])
        compare(Object.keys(p).length, 12)
        verifyRoles(e, e.id)
    }

    function test_unknownIdFallsBack_data() {
        return [{ tag: "unknown", id: "sunset" }, { tag: "wrong case", id: "Paper" },
                { tag: "empty", id: "" }, { tag: "prototype key", id: "toString" }]
    }

    function test_unknownIdFallsBack(data) {
        Theme.currentId = "snow"
        Theme.currentId = data.id
        compare(Theme.currentId, data.id)
        verify(Theme.current === Theme.palettes["kavlo"])
        verifyRoles(rowToExpected(table[0]), data.tag)
    }

    function test_order() {
        compare(Theme.order, table.map(function (row) { return row[0] }))
        compare(Object.keys(Theme.palettes), Theme.order)
    }

    // A binding on a role follows a palette change both ways, without being re-created.
    Rectangle { id: swatch; color: Theme.surface; border.color: Theme.border }

    function test_rolesFollowChange() {
        verify(sameColour(swatch.color, "#141414"))
        Theme.currentId = "snow"
        verify(sameColour(swatch.color, "#FFFFFF"))
        verify(sameColour(swatch.border.color, "#D6DCE3"))
        Theme.currentId = "kavlo"
        verify(sameColour(swatch.color, "#141414"))
        verify(sameColour(swatch.border.color, "#2A2A2A"))
    }
}
