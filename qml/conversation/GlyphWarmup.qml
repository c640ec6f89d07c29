pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The printable Latin letters, digits and punctuation, written once in the
// rows' font, regular and bold, so that the scene graph's glyph cache holds
// them before rows arrive. The cache keeps each font's glyphs in one
// texture sized to what it holds; a glyph that does not fit makes it build a
// larger texture, and a software renderer (Mesa's llvmpipe) then compiles
// the text shaders again for the new texture, in that frame: 100-300 ms in
// the frame that shows the first screenful of a burst of messages. Drawn
// here in an idle moment instead, where a slow frame changes nothing seen.
//
// Nothing of it is seen or read: it is clipped to one pixel, which is the
// blank left edge of the leading space, and hidden from screen readers.
Item {
    id: warmup

    readonly property string glyphs: " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                     + "abcdefghijklmnopqrstuvwxyz{|}~\u2026\u2018\u2019\u201c\u201d\u2013\u2014\u2022"

    width: 1
    height: 1
    clip: true
    Accessible.ignored: true

    Column {
        Repeater {
            model: [false, true]

            Label {
                required property bool modelData
                objectName: modelData ? "warmupBold" : "warmupRegular"
                text: warmup.glyphs
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.bold: modelData
                Accessible.ignored: true
            }
        }
    }
}
