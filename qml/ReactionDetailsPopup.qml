pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "controls"
import "controls/emoji.js" as Emoji

// Who reacted to one group message, with which emoji and when, newest
// first. A snapshot of the list handed to show(): later reaction updates do
// not change it. Closes on its button, Escape or a press outside.
//
// Map of this file:
//   the list, show(), the time format
//   the column: title, the list of reactions, the close button
Popup {
    id: popup

    // The sorted copy of the list last given to show (GroupReactionEntry maps).
    property var reactions: []

    function show(reactionList) {
        const copy = []
        const count = reactionList ? reactionList.length : 0
        for (let i = 0; i < count; ++i)
            copy.push(reactionList[i])
        copy.sort((a, b) => {
            const ta = String(a && a.createdAt ? a.createdAt : "")
            const tb = String(b && b.createdAt ? b.createdAt : "")
            return ta < tb ? 1 : (ta > tb ? -1 : 0)
        })
        reactions = copy
        open()
    }

    // "17:05 · 2025-03-04" for "2025-03-04 17:05:09"; a text that holds no
    // space or more than one is shown as it is.
    function formatWhen(iso) {
        const text = iso === undefined || iso === null ? "" : String(iso)
        const pieces = text.split(" ")
        if (pieces.length !== 2)
            return text
        return pieces[1].substring(0, 5) + " \u00B7 " + pieces[0]
    }

    readonly property real windowWidth: parent ? parent.width : 360
    readonly property real windowHeight: parent ? parent.height : 640

    parent: Overlay.overlay
    width: Math.min(windowWidth - 48, 340)
    height: Math.min(windowHeight * 0.7, 420)
    x: (windowWidth - width) / 2
    y: (windowHeight - height) / 2
    modal: true
    focus: true
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Theme.surface
        radius: 14
        border.width: 1
        border.color: Theme.border
    }

    Column {
        id: column
        anchors.fill: parent
        spacing: 10

        Label {
            id: title
            text: qsTr("Reactions")
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
        }

        ListView {
            id: list
            objectName: "reactionList"
            width: column.width
            height: column.height - title.height - closeButton.height - 2 * column.spacing
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            model: popup.reactions

            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            delegate: Item {
                id: row
                required property var modelData
                readonly property string displayName: modelData && modelData.displayName
                                                      ? String(modelData.displayName) : ""
                readonly property string avatarUrl: modelData && modelData.avatarUrl
                                                    ? String(modelData.avatarUrl) : ""
                width: list.width
                height: 30

                Row {
                    anchors.fill: parent
                    spacing: 10

                    AvatarTile {
                        objectName: "avatar"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 30
                        implicitHeight: 30
                        width: 30
                        height: 30
                        radius: 8
                        initialPixelSize: 12
                        tappable: false
                        avatarUrl: row.avatarUrl
                        name: row.displayName
                    }

                    Label {
                        objectName: "name"
                        anchors.verticalCenter: parent.verticalCenter
                        width: row.width - 30 - emojiLabel.width - timeLabel.width - 3 * 10
                        text: row.displayName
                        color: Theme.textPrimary
                        font.pixelSize: 13
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }

                    Label {
                        id: emojiLabel
                        objectName: "emoji"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData ? Emoji.displayText(row.modelData.emoji) : ""
                        font.family: Emoji.fontFamily
                        font.pixelSize: 16
                        textFormat: Text.PlainText
                    }

                    Label {
                        id: timeLabel
                        objectName: "time"
                        anchors.verticalCenter: parent.verticalCenter
                        text: popup.formatWhen(row.modelData ? row.modelData.createdAt : "")
                        color: Theme.textDim
                        font.pixelSize: 10
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        Rectangle {
            id: closeButton
            objectName: "closeButton"
            width: column.width
            height: 40
            radius: 10
            color: Theme.surfaceAlt

            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Close")
            Accessible.onPressAction: popup.close()

            Label {
                anchors.centerIn: parent
                text: qsTr("Close")
                color: Theme.textPrimary
                font.pixelSize: 13
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: popup.close()
            }
        }
    }
}
