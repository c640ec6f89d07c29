import QtQuick
import QtQuick.Controls

// A popup over the whole window, on black: on the window's overlay layer at
// 0,0 with the overlay's size, following every resize (0 by 0 while it has no
// parent), modal, taking the keyboard focus, its content edge to edge; it
// closes on Escape only and has no transitions of its own. The media viewers
// and the camera page are made of it; they use fixed colours in every palette.
Popup {
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    enter: null
    exit: null

    background: Rectangle {
        color: "#000000"
    }
}
