pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// Four-step password reset: name the account, enter the e-mailed code,
// choose the new password, done. The session object keeps the reset token
// between the code check and the completion; the page keeps the step, the
// typed values and the last failure message. A new page per visit.
Item {
    id: page

    property var session: null
    property bool busy: false
    property int step: 0
    property string username: ""

    signal back()

    readonly property color errorColor: "#FF6B6B"

    // The request this page is waiting for ("request", "verify", "complete"
    // or empty). Answers of the session object carry no sender: a request of
    // an earlier, closed reset page may still answer, and must not move this
    // one.
    property string pendingRequest: ""

    function showError(message) {
        statusLabel.color = page.errorColor
        statusLabel.text = message
    }

    function sendCode() {
        if (usernameField.text.length === 0)
            return
        username = usernameField.text
        statusLabel.text = ""
        busy = true
        pendingRequest = "request"
        session.requestPasswordReset(username)
    }

    function verifyCode() {
        if (!actionButton.canSubmit)
            return
        statusLabel.text = ""
        busy = true
        pendingRequest = "verify"
        session.verifyPasswordResetCode(username, codeField.text)
    }

    function completeReset() {
        if (!actionButton.canSubmit)
            return
        statusLabel.text = ""
        busy = true
        pendingRequest = "complete"
        session.completePasswordReset(newPasswordField.text)
    }

    // Takes the answer when it is the one this page waits for.
    function takeAnswer(kind) {
        if (pendingRequest !== kind)
            return false
        pendingRequest = ""
        busy = false
        return true
    }

    Connections {
        target: page.session
        ignoreUnknownSignals: true

        function onPasswordResetRequested(ok, message) {
            if (!page.takeAnswer("request"))
                return
            if (ok) {
                statusLabel.text = ""
                page.step = 1
            } else {
                page.showError(message)
            }
        }

        function onPasswordResetCodeVerified(ok, message) {
            if (!page.takeAnswer("verify"))
                return
            if (ok) {
                statusLabel.text = ""
                page.step = 2
            } else {
                page.showError(message)
            }
        }

        function onPasswordResetCompleted(ok, message) {
            if (!page.takeAnswer("complete"))
                return
            if (ok) {
                statusLabel.text = ""
                page.step = 3
            } else {
                page.showError(message)
            }
        }
    }

    // ---- Controls of the reset card -----------------------------------------

    // The rounded box around one text input; on this page its border
    // changes colour at once.
    component FieldBox: Rectangle {
        property Item input: null
        height: 46
        radius: 10
        color: Theme.surface
        border.width: input && input.activeFocus ? 1.4 : 1
        border.color: input && input.activeFocus ? Theme.accent : Theme.border
    }

    // A single-line input filling its box, with a placeholder shown while the
    // field and its input-method composition are both empty. Selected text
    // keeps the input's default selection colours here.
    component FieldInput: TextInput {
        id: input
        property string placeholder: ""
        property real rightInset: 14
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: rightInset
        verticalAlignment: TextInput.AlignVCenter
        color: Theme.textPrimary
        font.pixelSize: 15
        clip: true

        Label {
            objectName: "placeholder"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: input.placeholder
            color: Theme.textDimmer
            font: input.font
            visible: input.text.length === 0 && input.preeditText.length === 0
        }
    }

    // The live list of password rules for the new-password field.
    component PolicyChecklist: Column {
        id: checklist
        property var policy: ({})
        spacing: 4

        Repeater {
            model: [
                { key: "lengthOk", label: qsTr("At least 8 characters") },
                { key: "upperOk", label: qsTr("One uppercase letter") },
                { key: "lowerOk", label: qsTr("One lowercase letter") },
                { key: "digitOk", label: qsTr("One number") },
                { key: "specialOk", label: qsTr("One special character") }
            ]

            delegate: RowLayout {
                id: ruleRow
                required property var modelData
                readonly property bool met: checklist.policy !== undefined && checklist.policy !== null
                                            && checklist.policy[modelData.key] === true
                width: checklist.width
                spacing: 8

                Label {
                    objectName: "ruleMark"
                    text: ruleRow.met ? "✓" : "○"
                    font.pixelSize: 12
                    color: ruleRow.met ? "#5CE68C" : Theme.textDimmer
                }
                Label {
                    objectName: "ruleLabel"
                    Layout.fillWidth: true
                    text: ruleRow.modelData.label
                    font.pixelSize: 12
                    color: ruleRow.met ? Theme.textSecondary : Theme.textDim
                }
            }
        }
    }

    // ---- The card -----------------------------------------------------------

    Flickable {
        id: frame
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.implicitHeight + 96)
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        interactive: card.implicitHeight + 96 > height

        Column {
            id: card
            objectName: "card"
            width: Math.min(frame.width - 48, 360)
            x: (frame.width - width) / 2
            y: Math.max((frame.contentHeight - implicitHeight) / 2, 48)
            spacing: 18

            RowLayout {
                width: card.width

                Label {
                    id: backArrow
                    objectName: "backArrow"
                    text: "‹"
                    font.pixelSize: 26
                    color: Theme.textPrimary
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -10
                        onClicked: page.back()
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Reset password")
                    font.pixelSize: 18
                    font.bold: true
                    color: Theme.textPrimary
                }
            }

            // Step 0: the account.
            Column {
                objectName: "step0"
                width: card.width
                spacing: 14
                visible: page.step === 0

                Label {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    text: qsTr("Enter your username and we'll email a code to the address on file.")
                }

                FieldBox {
                    width: parent.width
                    input: usernameField
                    FieldInput {
                        id: usernameField
                        objectName: "usernameField"
                        placeholder: qsTr("Username")
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        enabled: !page.busy
                        onAccepted: page.sendCode()
                    }
                }
            }

            // Step 1: the e-mailed code.
            Column {
                objectName: "step1"
                width: card.width
                spacing: 14
                visible: page.step === 1

                Label {
                    objectName: "codeExplanation"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    text: qsTr("Enter the 6-digit code we emailed to %1.").arg(page.username)
                }

                FieldBox {
                    width: parent.width
                    input: codeField
                    FieldInput {
                        id: codeField
                        objectName: "codeField"
                        placeholder: qsTr("Code")
                        font.pixelSize: 18
                        font.letterSpacing: 4
                        inputMethodHints: Qt.ImhDigitsOnly
                        maximumLength: 6
                        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                        enabled: !page.busy
                        onAccepted: page.verifyCode()
                    }
                }

                Label {
                    id: resendLink
                    objectName: "resendLink"
                    text: qsTr("Didn't get it? Send again")
                    font.pixelSize: 12
                    color: resendArea.pressed ? Theme.textSecondary : Theme.textDim
                    MouseArea {
                        id: resendArea
                        anchors.fill: parent
                        anchors.margins: -6
                        enabled: !page.busy
                        onClicked: page.sendCode()
                    }
                }
            }

            // Step 2: the new password.
            Column {
                objectName: "step2"
                width: card.width
                spacing: 14
                visible: page.step === 2

                FieldBox {
                    width: parent.width
                    input: newPasswordField
                    FieldInput {
                        id: newPasswordField
                        objectName: "newPasswordField"
                        placeholder: qsTr("New password")
                        rightInset: 56
                        echoMode: revealHint.shown ? TextInput.Normal : TextInput.Password
                        enabled: !page.busy
                    }
                    Label {
                        id: revealHint
                        objectName: "revealHint"
                        property bool shown: false
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: shown ? qsTr("HIDE") : qsTr("SHOW")
                        font.pixelSize: 11
                        font.letterSpacing: 1
                        color: revealArea.pressed ? Theme.textPrimary : Theme.textDim
                        MouseArea {
                            id: revealArea
                            anchors.fill: parent
                            anchors.margins: -10
                            onClicked: revealHint.shown = !revealHint.shown
                        }
                    }
                }

                FieldBox {
                    width: parent.width
                    input: confirmPasswordField
                    FieldInput {
                        id: confirmPasswordField
                        objectName: "confirmPasswordField"
                        placeholder: qsTr("Confirm password")
                        echoMode: TextInput.Password
                        enabled: !page.busy
                        onAccepted: page.completeReset()
                    }
                }

                PolicyChecklist {
                    id: policyColumn
                    objectName: "policyColumn"
                    width: parent.width
                    policy: page.session ? page.session.checkPasswordPolicy(newPasswordField.text) : ({})
                }
            }

            // Step 3: done.
            Column {
                objectName: "step3"
                width: card.width
                spacing: 10
                visible: page.step === 3

                Label {
                    text: qsTr("Password changed.")
                    color: "#5CE68C"
                    font.pixelSize: 16
                    font.bold: true
                }
                Label {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    text: qsTr("Sign in with your new password. If you had encrypted chat history, it can't be recovered after a password reset -- new keys will be created on your next sign-in.")
                }
            }

            Label {
                id: statusLabel
                objectName: "statusLabel"
                width: card.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                font.pixelSize: 13
                visible: text.length > 0
            }

            Rectangle {
                id: actionButton
                objectName: "actionButton"
                readonly property bool canSubmit: {
                    if (page.busy)
                        return false
                    switch (page.step) {
                    case 0:
                        return usernameField.text.length > 0
                    case 1:
                        return codeField.text.length === 6
                    case 2:
                        return confirmPasswordField.text.length > 0
                                && !!page.session
                                && page.session.checkPasswordPolicy(newPasswordField.text).allOk === true
                                && newPasswordField.text === confirmPasswordField.text
                    default:
                        return true
                    }
                }
                readonly property alias text: actionLabel.text

                width: card.width
                height: 48
                radius: 10
                color: !canSubmit ? Theme.surfaceAlt
                                  : (actionArea.pressed ? Qt.darker(Theme.accent, 1.15) : Theme.accent)

                Connections {
                    target: page
                    function onBusyChanged() {
                        if (!page.busy)
                            actionButton.opacity = 1
                    }
                }

                SequentialAnimation on opacity {
                    running: page.busy
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.55; duration: 650; easing.type: Easing.InOutSine }
                    NumberAnimation { to: 1; duration: 650; easing.type: Easing.InOutSine }
                }

                Label {
                    id: actionLabel
                    anchors.centerIn: parent
                    font.pixelSize: 14
                    font.bold: true
                    font.letterSpacing: 1
                    color: actionButton.canSubmit ? Theme.accentText : Theme.textDimmer
                    text: page.busy ? qsTr("PLEASE WAIT…")
                        : page.step === 0 ? qsTr("SEND CODE")
                        : page.step === 1 ? qsTr("VERIFY CODE")
                        : page.step === 2 ? qsTr("RESET PASSWORD")
                        : qsTr("BACK TO SIGN IN")
                }

                MouseArea {
                    id: actionArea
                    anchors.fill: parent
                    enabled: actionButton.canSubmit
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: {
                        switch (page.step) {
                        case 0: page.sendCode(); break
                        case 1: page.verifyCode(); break
                        case 2: page.completeReset(); break
                        default: page.back(); break
                        }
                    }
                }
            }
        }
    }
}
