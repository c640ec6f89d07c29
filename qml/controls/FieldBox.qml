import QtQuick
import Kavlo

// The rounded box around one text input of a form; its border marks the
// input's keyboard focus. `animated` fades the border colour (the sign-in
// card does, the reset card changes it at once).
Rectangle {
    id: box

    property Item input: null
    property bool animated: true

    height: 46
    radius: 10
    color: Theme.surface
    border.width: input && input.activeFocus ? 1.4 : 1
    border.color: input && input.activeFocus ? Theme.accent : Theme.border

    Behavior on border.color {
        enabled: box.animated
        ColorAnimation { duration: 150 }
    }
}
