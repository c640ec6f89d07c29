import QtQuick
import QtQuick.Controls
import Kavlo

// Green, word-wrapped success text; hidden (and taking no room in a layout)
// while empty. Plain text, as the messages may name things from the service.
Label {
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    color: Theme.success
    font.pixelSize: 12
    visible: text.length > 0
}
