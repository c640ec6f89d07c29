import QtQuick
import QtQuick.Controls

// The status line under a sign-in form: word-wrapped, 13 px, plain text (the
// message may come from the service), hidden while empty. The page sets its
// colour with each message.
Label {
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    font.pixelSize: 13
    visible: text.length > 0
}
