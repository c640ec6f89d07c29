pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "../controls"

// The settings page's two-factor sign-in: the row with its Enable/Disable
// button, the code row of the enabling flow, the password row of the
// disabling flow and the status line. The page keeps the flow and the
// status and does the calls; the section reports the taps and the edits
// and holds the two fields.
//
// Map of this file:
//   state, what the fields hold, signals
//   the code filter, clearing the fields
//   the two-factor row: title, subtitle, "Enable"/"Disable"
//   the code row: field and "Confirm"
//   the password row: field and "Disable"
//   the status line
ColumnLayout {
    id: section

    property bool twoFactorOn: false
    // Which row is open.
    property bool enableFlow: false
    property bool disableFlow: false
    property string statusText: ""
    property color statusColor: Theme.error
    property int codeLength: 6

    // What the fields hold.
    readonly property string code: twoFactorCodeField.text
    readonly property string password: twoFactorPasswordField.text
    // The code field's text as the filter last left it.
    property string acceptedCode: ""

    signal toggleClicked()
    // The code field's text changed (the page filters it).
    signal codeEdited()
    signal codeConfirmed()
    signal passwordConfirmed()

    // The code field drops white space and takes at most codeLength
    // characters: an insertion (typed or pasted) is cut to the room left,
    // after its white space is gone, so " 654 321 " gives "654321".
    function filterCode() {
        const field = twoFactorCodeField
        const old = acceptedCode
        const raw = field.text
        if (raw === old)
            return
        let head = 0
        while (head < old.length && head < raw.length && old[head] === raw[head])
            ++head
        let tail = 0
        while (tail < old.length - head && tail < raw.length - head
               && old[old.length - 1 - tail] === raw[raw.length - 1 - tail])
            ++tail
        const kept = old.slice(0, head) + old.slice(old.length - tail)
        const inserted = raw.slice(head, raw.length - tail).replace(/\s+/g, "")
                            .slice(0, Math.max(0, codeLength - kept.length))
        const result = old.slice(0, head) + inserted + old.slice(old.length - tail)
        acceptedCode = result
        if (result !== raw) {
            field.text = result
            field.cursorPosition = head + inserted.length
        }
    }

    function clearCode() {
        twoFactorCodeField.text = ""
    }

    function clearPassword() {
        twoFactorPasswordField.text = ""
    }

    Layout.fillWidth: true
    spacing: 16

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            Label {
                Layout.fillWidth: true
                text: qsTr("Two-factor authentication")
                font.pixelSize: 14
                color: Theme.textPrimary
            }

            Label {
                objectName: "twoFactorSubtitle"
                Layout.fillWidth: true
                text: section.twoFactorOn ? qsTr("On -- a code is emailed to you at every sign-in.")
                                          : qsTr("Off -- adds an emailed code at sign-in.")
                font.pixelSize: 11
                color: Theme.textDim
            }
        }

        FlatButton {
            objectName: "twoFactorToggle"
            Layout.preferredWidth: 78
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignVCenter
            radius: 8
            text: section.twoFactorOn ? qsTr("Disable") : qsTr("Enable")
            textColor: section.twoFactorOn ? Theme.error : Theme.textPrimary
            pixelSize: 12
            onClicked: section.toggleClicked()
        }
    }

    RowLayout {
        objectName: "codeRow"
        Layout.fillWidth: true
        visible: section.enableFlow
        spacing: 8

        FieldBox {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            input: twoFactorCodeField
            animated: false

            FieldInput {
                id: twoFactorCodeField
                objectName: "twoFactorCodeField"
                anchors.leftMargin: 12
                rightInset: 12
                font.pixelSize: 14
                placeholder: qsTr("Code from your email")
                inputMethodHints: Qt.ImhDigitsOnly
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Code from your email")
                onTextChanged: section.codeEdited()
                onAccepted: section.codeConfirmed()
            }
        }

        FlatButton {
            objectName: "confirmCodeTile"
            readonly property bool ready: twoFactorCodeField.text.length === section.codeLength
            Layout.preferredWidth: 78
            Layout.preferredHeight: 40
            enabled: ready
            color: ready ? Theme.accent : Theme.surfaceAlt
            textColor: ready ? Theme.accentText : Theme.textDimmer
            text: qsTr("Confirm")
            pixelSize: 12
            bold: true
            onClicked: section.codeConfirmed()
        }
    }

    RowLayout {
        objectName: "passwordRow"
        Layout.fillWidth: true
        visible: section.disableFlow
        spacing: 8

        FieldBox {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            input: twoFactorPasswordField
            animated: false

            FieldInput {
                id: twoFactorPasswordField
                objectName: "twoFactorPasswordField"
                anchors.leftMargin: 12
                rightInset: 12
                font.pixelSize: 14
                placeholder: qsTr("Current password")
                echoMode: TextInput.Password
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Current password")
                Accessible.passwordEdit: true
                onAccepted: section.passwordConfirmed()
            }
        }

        FlatButton {
            objectName: "disableTile"
            readonly property bool ready: twoFactorPasswordField.text.length > 0
            Layout.preferredWidth: 78
            Layout.preferredHeight: 40
            enabled: ready
            color: ready ? Theme.error : Theme.surfaceAlt
            textColor: ready ? Theme.textOnError : Theme.textDimmer
            text: qsTr("Disable")
            pixelSize: 12
            bold: true
            onClicked: section.passwordConfirmed()
        }
    }

    Label {
        objectName: "twoFactorStatus"
        Layout.fillWidth: true
        visible: text.length > 0
        text: section.statusText
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: section.statusColor
    }
}
