import QtQuick
import QtQuick.Controls

// Green, word-wrapped success text; hidden (and taking no room in a layout)
// while empty. Plain text, as the messages may name things from the service.
Label {
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    color: "#5CE68C"
    font.pixelSize: 12
    visible: text.length > 0
}
