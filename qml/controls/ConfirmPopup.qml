import QtQuick
import QtQuick.Controls
import Kavlo

// A question asked before an action: a card with the title, the body under
// it (hidden while empty), then "Cancel" on the left and the action on the
// right, half the row each. "Cancel" only closes the popup; the action button
// emits `actionTriggered` and leaves closing to its handler (some actions
// close first, others after calling the session). A destructive action is
// drawn in the error colour.
//
// The defaults are the look of a page's confirmation (300 px at most, 20 px
// padding, a 16 px title over a 13 px body, 40 px buttons); a popup over a
// popup sets its own smaller sizes. The parts keep the object names the
// caller gives them.
CardPopup {
    id: confirm

    property string title: ""
    property string body: ""
    property string actionText: qsTr("Confirm")
    property bool destructive: false

    property int titleSize: 16
    property int bodySize: 13
    property real buttonHeight: 40
    property color cancelTextColor: Theme.textDim
    // False keeps the arrow cursor over both buttons.
    property bool pointingHand: false

    property string titleName: "confirmTitle"
    property string bodyName: "confirmMessage"
    property string cancelName: "cancelButton"
    property string actionName: "confirmButton"

    signal actionTriggered()

    maximumWidth: 300
    padding: 20
    spacing: 16

    Column {
        width: parent.width
        spacing: confirm.spacing

        Label {
            objectName: confirm.titleName
            width: parent.width
            text: confirm.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.textPrimary
            font.pixelSize: confirm.titleSize
            font.bold: true
        }

        Label {
            objectName: confirm.bodyName
            width: parent.width
            visible: text.length > 0
            text: confirm.body
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.textSecondary
            font.pixelSize: confirm.bodySize
        }

        Row {
            id: buttons
            width: parent.width
            spacing: 10

            FlatButton {
                objectName: confirm.cancelName
                width: (buttons.width - 10) / 2
                height: confirm.buttonHeight
                color: Theme.surfaceAlt
                text: qsTr("Cancel")
                textColor: confirm.cancelTextColor
                pointingHand: confirm.pointingHand
                onClicked: confirm.close()
            }

            FlatButton {
                objectName: confirm.actionName
                width: (buttons.width - 10) / 2
                height: confirm.buttonHeight
                color: confirm.destructive ? Theme.error : Theme.accent
                text: confirm.actionText
                textColor: confirm.destructive ? Theme.textOnError : Theme.accentText
                bold: true
                pointingHand: confirm.pointingHand
                onClicked: confirm.actionTriggered()
            }
        }
    }
}
