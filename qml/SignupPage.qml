pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "controls"

// The registration card. Step 0 takes the account details, the password
// (checked live against the password rules), a CAPTCHA answer and the
// "Remember me" choice; step 1 takes the six-digit code that the service
// e-mailed. A verified code greets the user and, 500 ms later, asks the main
// window for the home page, which covers this page until logout.
//
// Map of this file:
//   page state and signals
//   the functions that talk to the session: CAPTCHA, registration, code
//   the first focus, the session's replies, the 500 ms hand-over timer
//   the code filter of step 1
//   the card (a flickable column)
//     header
//     step 0: account details, password rules, CAPTCHA, remember me
//     step 1: the e-mailed code and "Resend code"
//     status line and the action button
Item {
    id: root

    property var session: null
    // Inputs, read once when the page is complete.
    property bool skipToVerify: false
    property string prefillUsername: ""

    property bool busy: false
    property int step: 0
    // The account that the code step verifies (as the service names it).
    property string username: ""
    property string captchaId: ""
    property string captchaImage: ""
    property alias rememberChecked: rememberRow.checked

    // Set by an accepted code: nothing on the page can send again, and the
    // hand-over to the home page happens once.
    property bool verified: false

    signal back()
    signal signedUp()

    readonly property color errorColor: Theme.error
    readonly property color successColor: Theme.success

    function setStatus(text, color) {
        statusLabel.color = color
        statusLabel.text = text
    }

    function refreshCaptcha() {
        captchaImage = ""
        if (session)
            session.requestCaptcha()
    }

    function submitSignup() {
        statusLabel.text = ""
        busy = true
        session.signUp(usernameField.text, emailField.text, passwordField.text,
                       captchaId, captchaAnswerField.text, rememberChecked)
    }

    function submitVerify() {
        if (!session)
            return
        statusLabel.text = ""
        busy = true
        session.verifySignupCode(username, codeField.text)
    }

    function resendCode() {
        if (!session)
            return
        busy = true
        statusLabel.text = ""
        session.resendSignupCode(username)
    }

    // A page stack hands its focus to the page it has just shown: the code
    // step's field takes it back.
    StackView.onActivated: if (step === 1 && codeField.enabled) codeField.forceActiveFocus()

    Component.onCompleted: {
        if (skipToVerify && prefillUsername.length > 0) {
            username = prefillUsername
            step = 1
        } else {
            refreshCaptcha()
        }
    }

    Connections {
        target: root.session
        ignoreUnknownSignals: true

        function onCaptchaReady(captchaId, image) {
            root.captchaId = captchaId
            root.captchaImage = image
            captchaAnswerField.text = ""
        }

        function onCaptchaFailed(message) {
            root.setStatus(message, root.errorColor)
        }

        function onSignupSucceeded(username) {
            root.busy = false
            root.username = username
            statusLabel.text = ""
            root.step = 1
        }

        function onSignupFailed(message) {
            root.busy = false
            root.setStatus(message, root.errorColor)
            root.refreshCaptcha()
        }

        function onSignupVerified(displayName, token) {
            if (root.verified)
                return
            root.verified = true
            root.busy = false
            // The page stays alive under the home page: the typed secrets
            // are spent.
            passwordField.text = ""
            confirmPasswordField.text = ""
            codeField.text = ""
            root.setStatus(qsTr("Welcome, %1.").arg(displayName), root.successColor)
            enterTimer.start()
        }

        function onSignupVerifyFailed(message) {
            root.busy = false
            root.setStatus(message, root.errorColor)
        }

        function onSignupCodeResent(ok, message) {
            root.busy = false
            if (ok)
                root.setStatus(qsTr("Code resent -- check your email."), root.successColor)
            else
                root.setStatus(message, root.errorColor)
        }
    }

    Timer {
        id: enterTimer
        objectName: "enterTimer"
        interval: 500
        repeat: false
        onTriggered: root.signedUp()
    }

    // The step-1 field: digits only, at most six. White space in what is
    // typed or pasted (a code copied from an e-mail as "123 456") is dropped
    // before the length is judged; any other character refuses the edit.
    component CodeInput: FieldInput {
        id: codeInput
        readonly property int codeLength: 6
        validator: RegularExpressionValidator { regularExpression: /[0-9\s]*/ }
        onTextChanged: {
            if (!/\s/.test(text) && text.length <= codeLength)
                return
            // Keep the cursor on the same digit; an insertion that does not
            // fit loses its end, as a length limit would cut it.
            let cursor = cursorPosition
            for (let i = 0; i < cursorPosition; ++i) {
                if (/\s/.test(text[i]))
                    --cursor
            }
            let digits = text.replace(/\s/g, "")
            const excess = digits.length - codeLength
            if (excess > 0) {
                digits = digits.slice(0, cursor - excess) + digits.slice(cursor)
                cursor -= excess
            }
            text = digits
            cursorPosition = cursor
        }
    }

    Flickable {
        id: frame
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.implicitHeight + 96)
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds

        Column {
            id: card
            objectName: "card"
            width: Math.min(frame.width - 48, 360)
            x: (frame.width - width) / 2
            y: Math.max((frame.contentHeight - implicitHeight) / 2, 48)
            spacing: 18

            PageHeader {
                objectName: "header"
                width: card.width
                title: qsTr("Create account")
                backEnabled: root.step === 0 && !root.busy
                onBack: root.back()
            }

            // ---- Step 0: account details, CAPTCHA, remember me ------------
            Column {
                id: detailsColumn
                objectName: "detailsColumn"
                width: card.width
                spacing: 14
                visible: root.step === 0

                FieldBox {
                    width: parent.width
                    input: usernameField
                    FieldInput {
                        id: usernameField
                        objectName: "usernameField"
                        placeholder: qsTr("Username")
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        enabled: !root.busy
                        onAccepted: emailField.forceActiveFocus()
                    }
                }

                FieldBox {
                    width: parent.width
                    input: emailField
                    FieldInput {
                        id: emailField
                        objectName: "emailField"
                        placeholder: qsTr("Email")
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                          | Qt.ImhNoPredictiveText
                        enabled: !root.busy
                        onAccepted: passwordField.forceActiveFocus()
                    }
                }

                FieldBox {
                    width: parent.width
                    input: passwordField
                    FieldInput {
                        id: passwordField
                        objectName: "passwordField"
                        placeholder: qsTr("Password")
                        rightInset: 56
                        echoMode: revealHint.shown ? TextInput.Normal : TextInput.Password
                        enabled: !root.busy
                        onAccepted: confirmPasswordField.forceActiveFocus()
                    }
                    // Works while busy too: it only changes how the text shows.
                    RevealToggle {
                        id: revealHint
                        objectName: "revealHint"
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
                        enabled: !root.busy
                        onAccepted: captchaAnswerField.forceActiveFocus()
                    }
                }

                PolicyChecklist {
                    id: policyColumn
                    objectName: "policyColumn"
                    width: parent.width
                    policy: root.session ? root.session.checkPasswordPolicy(passwordField.text) : ({})
                }

                Row {
                    objectName: "captchaRow"
                    width: parent.width
                    spacing: 10

                    Rectangle {
                        id: captchaBox
                        objectName: "captchaBox"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 180
                        height: 70
                        radius: 8
                        clip: true
                        // The picture is drawn for a light ground in every palette.
                        color: "#F5F5F3"

                        Image {
                            objectName: "captchaImage"
                            anchors.fill: parent
                            source: root.captchaImage
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                            Accessible.role: Accessible.Graphic
                            Accessible.name: qsTr("CAPTCHA")
                        }

                        BusyIndicator {
                            objectName: "captchaBusy"
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            running: root.captchaImage.length === 0
                        }
                    }

                    Rectangle {
                        id: refreshTile
                        objectName: "refreshTile"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 36
                        radius: 8
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border

                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("New CAPTCHA")
                        Accessible.onPressAction: if (refreshArea.enabled) root.refreshCaptcha()

                        Label {
                            anchors.centerIn: parent
                            text: "↻"
                            font.pixelSize: 18
                            color: Theme.textSecondary
                        }

                        MouseArea {
                            id: refreshArea
                            objectName: "refreshArea"
                            anchors.fill: parent
                            enabled: !root.busy
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.refreshCaptcha()
                        }
                    }
                }

                FieldBox {
                    width: parent.width
                    input: captchaAnswerField
                    FieldInput {
                        id: captchaAnswerField
                        objectName: "captchaAnswerField"
                        placeholder: qsTr("Type the letters/numbers above")
                        font.letterSpacing: 2
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        enabled: !root.busy
                        // Enter sends only what the button would send.
                        onAccepted: if (actionButton.canSubmit) root.submitSignup()
                    }
                }

                RememberRow {
                    id: rememberRow
                    objectName: "rememberRow"
                    width: parent.width
                    active: !root.busy
                }
            }

            // ---- Step 1: the e-mailed code --------------------------------
            Column {
                id: codeColumn
                objectName: "codeColumn"
                width: card.width
                spacing: 14
                visible: root.step === 1

                Label {
                    objectName: "codePrompt"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.textSecondary
                    text: qsTr("Enter the 6-digit code we emailed to verify %1.").arg(root.username)
                }

                FieldBox {
                    width: parent.width
                    input: codeField
                    animated: false
                    CodeInput {
                        id: codeField
                        objectName: "codeField"
                        placeholder: qsTr("Code")
                        font.pixelSize: 18
                        font.letterSpacing: 4
                        inputMethodHints: Qt.ImhDigitsOnly
                        enabled: !root.busy && !root.verified
                        // The code step begins with the cursor in this field.
                        onVisibleChanged: if (visible) forceActiveFocus()
                        onAccepted: if (actionButton.canSubmit) root.submitVerify()
                    }
                }

                TextLink {
                    id: resendLink
                    objectName: "resendLink"
                    anchors.horizontalCenter: undefined
                    text: qsTr("Didn't get it? Send again")
                    font.pixelSize: 12
                    reach: 6
                    active: !root.busy && !root.verified
                    onClicked: root.resendCode()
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
                pulsing: root.busy
                // The pulse stops where it is when the request ends.
                keepsOpacity: true
                canSubmit: {
                    if (root.busy || root.verified)
                        return false
                    if (root.step === 0)
                        return usernameField.text.length >= 3
                                && emailField.text.length > 0
                                && !!root.session
                                && root.session.checkPasswordPolicy(passwordField.text).allOk === true
                                && passwordField.text === confirmPasswordField.text
                                && captchaAnswerField.text.length > 0
                                && root.captchaId.length > 0
                    return codeField.text.length === 6
                }
                text: root.busy ? qsTr("PLEASE WAIT…")
                                : root.step === 0 ? qsTr("CREATE ACCOUNT") : qsTr("VERIFY CODE")
                onClicked: {
                    if (root.step === 0)
                        root.submitSignup()
                    else
                        root.submitVerify()
                }
            }
        }
    }
}
