import QtQuick
import QtQuick.Controls
import Kavlo

// A modal card over a page: centred on its parent, takes the keyboard focus,
// closes on Escape and on a press outside it, drawn as a rounded card with a
// 1 px border. With `maximumWidth` set it is as wide as its parent less 48 px,
// at most that. It closes without a fade: on Qt 6.4 an open() that comes while
// a popup is still fading out is swallowed (a quick second tap is lost).
Popup {
    id: card

    property color cardColor: Theme.surface
    property real cardRadius: 14
    // 0: the popup's own width.
    property real maximumWidth: 0

    anchors.centerIn: parent
    width: maximumWidth > 0
           ? Math.min((parent ? parent.width : maximumWidth + 48) - 48, maximumWidth)
           : implicitWidth
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    exit: null

    background: Rectangle {
        color: card.cardColor
        radius: card.cardRadius
        border.width: 1
        border.color: Theme.border
    }
}
