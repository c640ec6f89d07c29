pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "controls"

// Four-step password reset: name the account, enter the e-mailed code,
// choose the new password, done. The session object keeps the reset token
// between the code check and the completion; the page keeps the step, the
// typed values and the last failure message. A new page per visit.
//
// Map of this file:
//   page state, signals, the request waited for
//   the three requests: send the code, check it, set the new password
//   session handlers: the answers this page waits for
//   the card (a flickable column)
//     back arrow and title
//     step 0: the account; step 1: the e-mailed code and "Resend code";
//     step 2: the new password with its rules; step 3: done
//     status line and the action button
Item {
    id: page

    property var session: null
    property bool busy: false
    property int step: 0
    property string username: ""

    signal back()

    readonly property color errorColor: Theme.error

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

                // The arrow's text lies in an item of its own: on Qt 6.4 a Label
                // always reports itself as static text to assistive technology.
                Item {
                    id: backArrow
                    objectName: "backArrow"
                    implicitWidth: arrowLabel.implicitWidth
                    implicitHeight: arrowLabel.implicitHeight
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Back")
                    Accessible.onPressAction: page.back()

                    Label {
                        id: arrowLabel
                        anchors.fill: parent
                        text: "‹"
                        font.pixelSize: 26
                        color: Theme.textPrimary
                        Accessible.ignored: true
                    }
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
                    animated: false
                    input: usernameField
                    FieldInput {
                        id: usernameField
                        objectName: "usernameField"
                        themedSelection: false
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
                    animated: false
                    input: codeField
                    FieldInput {
                        id: codeField
                        objectName: "codeField"
                        themedSelection: false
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

                TextLink {
                    id: resendLink
                    objectName: "resendLink"
                    anchors.horizontalCenter: undefined
                    reach: 6
                    font.pixelSize: 12
                    active: !page.busy
                    text: qsTr("Didn't get it? Send again")
                    onClicked: page.sendCode()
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
                    animated: false
                    input: newPasswordField
                    FieldInput {
                        id: newPasswordField
                        objectName: "newPasswordField"
                        themedSelection: false
                        placeholder: qsTr("New password")
                        rightInset: 56
                        echoMode: revealHint.shown ? TextInput.Normal : TextInput.Password
                        enabled: !page.busy
                    }
                    RevealToggle {
                        id: revealHint
                        objectName: "revealHint"
                    }
                }

                FieldBox {
                    width: parent.width
                    animated: false
                    input: confirmPasswordField
                    FieldInput {
                        id: confirmPasswordField
                        objectName: "confirmPasswordField"
                        themedSelection: false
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
                    color: Theme.success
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

            StatusLine {
                id: statusLabel
                objectName: "statusLabel"
                width: card.width
            }

            ActionButton {
                id: actionButton
                objectName: "actionButton"
                width: card.width
                animated: false
                pulsing: page.busy
                canSubmit: {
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
                text: page.busy ? qsTr("PLEASE WAIT…")
                    : page.step === 0 ? qsTr("SEND CODE")
                    : page.step === 1 ? qsTr("VERIFY CODE")
                    : page.step === 2 ? qsTr("RESET PASSWORD")
                    : qsTr("BACK TO SIGN IN")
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
