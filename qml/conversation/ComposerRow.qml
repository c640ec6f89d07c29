pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls"

// The composer row of a conversation page: emoji, attach and camera buttons,
// the framed single-line message field and the send button, which shows
// "Send" while there is text and a microphone while there is none. It sends
// nothing itself: sendButton.trigger() (the button, Enter) emits
// sendRequested with the text as typed, and the page sends and empties it.
//
// Map of this file:
//   state, aliases and signals
//   SquareButton (inline component): the emoji, attach and camera buttons' square
//   the row: emoji, attach and camera buttons, the framed message field,
//     the send button ("Send" or the microphone)
Item {
    id: row

    // Whether the page's emoji panel is open (the emoji button's fill).
    property bool emojiPanelOpen: false
    // Set while the row is hidden for a voice recording: the field keeps no
    // keyboard input (keys and input-method text go nowhere) and nothing is
    // sent; the text may still change from outside (the emoji panel).
    property bool locked: false

    property alias text: composer.text
    readonly property alias composer: composer
    readonly property alias sendButton: sendButton

    signal emojiToggled()
    signal attachClicked()
    signal cameraClicked()
    // A text to send, exactly as typed (never empty).
    signal sendRequested(string text)
    // The microphone face of the send button was tapped.
    signal microphoneRequested()

    implicitHeight: 44 + 32

    component SquareButton: Rectangle {
        id: square

        property alias iconSource: squareIcon.source
        property string accessibleName: ""
        signal clicked()

        width: 42
        height: 42
        radius: 10
        color: Theme.surface
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: square.clicked()

        ThemedIcon {
            id: squareIcon
            anchors.centerIn: parent
            width: 20
            height: 20
            sourceSize.width: 40
            sourceSize.height: 40
            color: Theme.textPrimary
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: square.clicked()
        }
    }

    Row {
        id: items
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        SquareButton {
            id: emojiButton
            objectName: "emojiButton"
            anchors.verticalCenter: parent.verticalCenter
            color: row.emojiPanelOpen ? Theme.surfaceAlt : Theme.surface
            iconSource: Qt.resolvedUrl("../../assets/icons/emoji.svg")
            accessibleName: qsTr("Emoji")
            onClicked: row.emojiToggled()
        }

        SquareButton {
            id: attachButton
            objectName: "attachButton"
            anchors.verticalCenter: parent.verticalCenter
            iconSource: Qt.resolvedUrl("../../assets/icons/attach.svg")
            accessibleName: qsTr("Attach a photo or video")
            onClicked: row.attachClicked()
        }

        SquareButton {
            id: cameraButton
            objectName: "cameraButton"
            anchors.verticalCenter: parent.verticalCenter
            iconSource: Qt.resolvedUrl("../../assets/icons/camera.svg")
            accessibleName: qsTr("Camera")
            onClicked: row.cameraClicked()
        }

        FieldBox {
            id: field
            objectName: "composerField"
            anchors.verticalCenter: parent.verticalCenter
            width: items.width - 3 * (42 + items.spacing) - items.spacing - sendButton.width
            height: 44
            input: composer
            animated: false

            FieldInput {
                id: composer
                objectName: "composer"
                anchors.leftMargin: 12
                rightInset: 12
                font.pixelSize: 14
                placeholder: qsTr("Message")
                readOnly: row.locked
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Message")
                Keys.onReturnPressed: sendButton.trigger()
                Keys.onEnterPressed: sendButton.trigger()
            }
        }

        Rectangle {
            id: sendButton
            objectName: "sendButton"

            readonly property bool hasText: composer.text !== ""

            function trigger() {
                if (composer.text === "" || row.locked)
                    return
                row.sendRequested(composer.text)
            }

            anchors.verticalCenter: parent.verticalCenter
            width: 64
            height: 44
            radius: 10
            color: hasText ? (sendArea.pressed ? Qt.darker(Theme.accent, 1.15) : Theme.accent) : Theme.surface
            Accessible.role: Accessible.Button
            Accessible.name: hasText ? qsTr("Send") : qsTr("Record a voice message")
            Accessible.onPressAction: sendArea.activate()

            Label {
                anchors.centerIn: parent
                visible: sendButton.hasText
                text: qsTr("Send")
                color: Theme.accentText
                font.pixelSize: 13
                font.bold: true
            }

            ThemedIcon {
                objectName: "micIcon"
                anchors.centerIn: parent
                visible: !sendButton.hasText
                width: 20
                height: 20
                sourceSize.width: 40
                sourceSize.height: 40
                color: Theme.textPrimary
                source: Qt.resolvedUrl("../../assets/icons/mic.svg")
            }

            MouseArea {
                id: sendArea
                objectName: "sendArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                function activate() {
                    if (sendButton.hasText)
                        sendButton.trigger()
                    else
                        row.microphoneRequested()
                }
                onClicked: activate()
            }
        }
    }
}
