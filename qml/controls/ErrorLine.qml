import QtQuick
import QtQuick.Controls
import Kavlo

// Red, word-wrapped error text; hidden (and taking no room in a layout)
// while empty. The text comes from the service: shown as plain text.
Label {
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    color: Theme.error
    font.pixelSize: 12
    visible: text.length > 0
}
