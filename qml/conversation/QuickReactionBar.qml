pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo

// The quick reaction bar of one message row: the quick emojis and a "+" cell
// for the full picker. Declare it inside the row and place it with x and y in
// the row's coordinates. Not modal, takes no focus; a press outside or Escape
// closes it.
//
// Map of this file:
//   the emojis, signals and the bar's size
//   opening transition and background
//   the Escape shortcut
//   the cells: the quick emojis, then "+"
Popup {
    id: bar

    // The quick emojis, in order.
    property var emojis: []

    // A quick emoji was chosen (the bar closes itself afterwards).
    signal picked(string emoji)
    // The "+" cell: the bar has closed; the page opens its picker.
    signal moreRequested()

    // The content row's width (the quick cells and the "+" cell, 34 px each,
    // 6 px apart) + 20, worked out here: the row's own layout comes only with
    // the next frame, and the bar is placed from this width when it opens.
    width: (emojis.length + 1) * 34 + emojis.length * 6 + 20
    height: 50
    padding: 8
    modal: false
    focus: false
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 110 }
            NumberAnimation { property: "scale"; from: 0.85; to: 1; duration: 130; easing.type: Easing.OutBack }
        }
    }
    exit: null

    background: Rectangle {
        color: Theme.surface
        radius: 25
        border.width: 1
        border.color: Theme.border
    }

    // The bar takes no keyboard focus, so its own Escape handling never sees
    // the key: a window-wide shortcut closes it while it is open.
    Shortcut {
        sequence: "Escape"
        enabled: bar.opened
        onActivated: bar.close()
    }

    contentItem: Item { // qmllint disable deferred-property-id
        Row {
            id: cells
            anchors.centerIn: parent
            spacing: 6

            Repeater {
                model: bar.emojis

                Rectangle {
                    id: quickCell
                    objectName: "quickCell"

                    required property string modelData

                    width: 34
                    height: 34
                    radius: 17
                    color: cellArea.containsMouse ? Theme.surfaceAlt : "transparent"
                    scale: cellArea.pressed ? 0.88 : cellArea.containsMouse ? 1.15 : 1

                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Accessible.onPressAction: quickCell.choose()

                    function choose() {
                        bar.picked(modelData)
                        bar.close()
                    }

                    Behavior on color { ColorAnimation { duration: 100 } }
                    Behavior on scale { NumberAnimation { duration: 110; easing.type: Easing.OutBack } }

                    Label {
                        anchors.centerIn: parent
                        text: quickCell.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 19
                        // The colour emoji family (controls/emoji.js names it; a
                        // piece of this folder cannot import that folder).
                        font.family: "Noto Color Emoji"
                    }

                    MouseArea {
                        id: cellArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: quickCell.choose()
                    }
                }
            }

            Rectangle {
                id: moreCell
                objectName: "moreCell"
                width: 34
                height: 34
                radius: 17
                color: moreArea.containsMouse ? Theme.surfaceAlt : "transparent"
                border.width: 1
                border.color: Theme.border

                Accessible.role: Accessible.Button
                Accessible.name: qsTr("More reactions")
                Accessible.onPressAction: moreCell.choose()

                function choose() {
                    bar.close()
                    bar.moreRequested()
                }

                Behavior on color { ColorAnimation { duration: 100 } }

                Label {
                    anchors.centerIn: parent
                    text: "+"
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.textPrimary
                }

                MouseArea {
                    id: moreArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: moreCell.choose()
                }
            }
        }
    }
}
