import QtQuick
import QtQuick.Controls
import Kavlo

// A glyph of a conversation header that acts as a button (the back angle
// "‹", the menu ellipsis "⋯"); its press area reaches 10 px beyond the
// glyph on every side.
Label {
    id: glyph

    property string accessibleName: ""

    signal clicked()

    color: Theme.textPrimary
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: glyph.clicked()

    MouseArea {
        objectName: "glyphArea"
        anchors.fill: parent
        anchors.margins: -10
        cursorShape: Qt.PointingHandCursor
        onClicked: glyph.clicked()
    }
}
