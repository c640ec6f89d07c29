import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls"

// The report of a friend: a reason (required), Cancel and Submit. Submit
// hands the friend's user name and the reason to the page (`submitted`),
// which sends the report, and closes the popup.
CardPopup {
    id: reportPopup

    property var friend: null
    readonly property bool canSubmit: reasonField.text.length > 0

    signal submitted(string username, string reason)

    function openFor(f) {
        friend = f
        reasonField.text = ""
        open()
    }

    function submit() {
        if (!canSubmit)
            return
        submitted(friend.username, reasonField.text)
        close()
    }

    maximumWidth: 300
    padding: 20

    Column {
        width: parent.width
        spacing: 14

        Label {
            objectName: "reportTitle"
            width: parent.width
            text: qsTr("Report %1").arg(reportPopup.friend ? reportPopup.friend.displayName : "")
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
            wrapMode: Text.WordWrap
        }

        Rectangle {
            objectName: "reasonBox"
            width: parent.width
            height: 80
            radius: 10
            color: Theme.surfaceAlt
            border.width: reasonField.activeFocus ? 1.4 : 1
            border.color: reasonField.activeFocus ? Theme.accent : Theme.border

            TextEdit {
                id: reasonField
                objectName: "reasonField"
                anchors.fill: parent
                anchors.margins: 10
                textFormat: TextEdit.PlainText
                color: Theme.textPrimary
                font.pixelSize: 13
                wrapMode: TextEdit.Wrap
                clip: true

                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Reason")

                Label {
                    objectName: "reasonPlaceholder"
                    text: qsTr("Reason")
                    color: Theme.textDimmer
                    font: reasonField.font
                    visible: reasonField.text.length === 0 && reasonField.preeditText.length === 0
                }
            }
        }

        ButtonPair {
            width: parent.width
            actionText: qsTr("Submit")
            actionEnabled: reportPopup.canSubmit
            actionName: "submitButton"
            cancelName: "reportCancelButton"
            onCancelled: reportPopup.close()
            onTriggered: reportPopup.submit()
        }
    }
}
