import QtQuick
import QtQuick.Controls
import Kavlo

// The name in a conversation page's header: one bold line, cut with an
// ellipsis, shown as typed; a tap on it emits clicked.
Label {
    id: title

    signal clicked()

    textFormat: Text.PlainText
    elide: Text.ElideRight
    font.pixelSize: 17
    font.bold: true
    color: Theme.textPrimary

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: title.clicked()
    }
}
