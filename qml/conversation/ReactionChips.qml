pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo

// The chips under a message: one per distinct emoji with its count, the
// user's own highlighted. Takes no height while there are none. What a click
// does is the page's: the direct page toggles the reaction, the group page
// lists who reacted.
Row {
    id: chipsRow

    // The grouped reactions: list of { emoji, count, mine }.
    property var chips: []

    signal chipClicked(string emoji)

    spacing: 4
    // Given here rather than left to the row's layout of the next frame:
    // the message row's height counts it.
    height: chips.length > 0 ? 25 : 0

    Repeater {
        model: chipsRow.chips

        Rectangle {
            id: chip
            objectName: "chip"

            required property var modelData
            readonly property bool mine: modelData.mine === true

            height: 25
            width: chipContent.implicitWidth + 14
            radius: 13
            color: mine ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18) : Theme.surface
            border.width: mine ? 1.3 : 1
            border.color: mine ? Theme.accent : Theme.border
            scale: chipArea.pressed ? 0.9 : 1

            Accessible.role: Accessible.Button
            Accessible.name: modelData.count > 1 ? modelData.emoji + " " + modelData.count : modelData.emoji
            Accessible.onPressAction: chipsRow.chipClicked(chip.modelData.emoji)

            Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
            Behavior on color { ColorAnimation { duration: 120 } }

            Row {
                id: chipContent
                anchors.centerIn: parent
                spacing: 4

                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.emoji
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    // The colour emoji family (controls/emoji.js names it; a
                    // piece of this folder cannot import that folder).
                    font.family: "Noto Color Emoji"
                }

                Label {
                    objectName: "chipCount"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: chip.modelData.count > 1
                    text: String(chip.modelData.count)
                    font.pixelSize: 10
                    font.bold: chip.mine
                    color: chip.mine ? Theme.accent : Theme.textSecondary
                }
            }

            MouseArea {
                id: chipArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: chipsRow.chipClicked(chip.modelData.emoji)
            }
        }
    }
}
