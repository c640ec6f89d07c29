pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "controls/emoji.js" as Emoji

// Who reacted to one group message, with which emoji and when, newest
// first. A snapshot of the list handed to show(): later reaction updates do
// not change it. Closes on its button, Escape or a press outside.
Popup {
    id: popup

    // The sorted copy of the list last given to show (GroupReactionEntry maps).
    property var reactions: []

    function show(reactionList) {
        const copy = reactionList ? Array.prototype.slice.call(reactionList) : []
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

    // The avatar's letter: the first character of the name in upper case,
    // a whole character even when it lies outside the basic plane.
    function initialOf(name) {
        const text = name === undefined || name === null ? "" : String(name)
        if (text.length === 0)
            return "?"
        const first = text.codePointAt(0)
        return String.fromCodePoint(first).toUpperCase()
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

    contentItem: Column {
        id: column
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

                    Rectangle {
                        objectName: "avatar"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 30
                        height: 30
                        radius: 8
                        color: Theme.surfaceAlt
                        clip: true

                        Image {
                            anchors.fill: parent
                            visible: row.avatarUrl.length > 0
                            source: row.avatarUrl
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }

                        Label {
                            objectName: "initial"
                            anchors.centerIn: parent
                            visible: row.avatarUrl.length === 0
                            text: popup.initialOf(row.displayName)
                            color: Theme.textPrimary
                            font.pixelSize: 12
                            font.bold: true
                            textFormat: Text.PlainText
                        }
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
