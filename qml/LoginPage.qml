pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "controls"
import "signin"

// The first page of the window and the page on which every sign-in ends.
// One card with three modes: signing in with a user name (or e-mail) and a
// password, choosing the first password of an account an administrator
// created (setup mode), and entering an e-mailed two-factor code. The page
// never navigates itself: it asks the main window through its signals.
//
// Map of this file:
//   page state, signals and the status line's helpers
//   the three attempts: sign-in, first password, two-factor code
//   session handlers: sign-in replies, set-up and code prompts, sign-out
//   the 500 ms hand-over timer
//   the card (a flickable column with its entrance)
//     logo, title and the mode's subtitle
//     sign-in form: user name, password, remember me
//     slots of the create-password and two-factor forms
//     status line, the action button, "Forgot password?", "Create account"
//   the two forms, made after the first frame or when their mode starts
//     (signin/SetupForm.qml, signin/TwoFactorForm.qml)
Item {
    id: page

    property var session: null

    property bool busy: false
    property bool setupMode: false
    property string pendingSetupUsername: ""
    property bool twoFactorMode: false
    property string pendingTwoFactorUsername: ""

    // Set once the first frame is out: the forms of the other two modes are
    // made then.
    property bool formsWanted: false
    // The set-up and two-factor forms (null until made) and what they hold.
    property var setupFields: null
    property var twoFactorFields: null
    readonly property string newPasswordText: setupFields ? setupFields.newPasswordField.text : ""
    readonly property string confirmPasswordText: setupFields ? setupFields.confirmPasswordField.text : ""
    readonly property string twoFactorCodeText: twoFactorFields ? twoFactorFields.twoFactorCodeField.text : ""

    Connections {
        target: page.Window.window
        enabled: !page.formsWanted
        function onFrameSwapped() {
            page.formsWanted = true
        }
    }

    onFormsWantedChanged: {
        makeForm("setup", false)
        makeForm("twoFactor", false)
    }
    onSetupModeChanged: {
        if (setupMode)
            makeForm("setup", true)
    }
    onTwoFactorModeChanged: {
        if (twoFactorMode)
            makeForm("twoFactor", true)
    }

    // The incubations of the two forms, by name.
    property var formMakers: ({})

    // Makes the form `name` ("setup" or "twoFactor") unless it exists: in
    // the background, or with `now` at once (a background making under way
    // is finished on the spot).
    function makeForm(name, now) {
        const property = name + "Fields"
        if (page[property] !== null)
            return
        let maker = formMakers[name]
        if (!maker) {
            const component = name === "setup" ? setupFormComponent : twoFactorFormComponent
            const slot = name === "setup" ? setupSlot : twoFactorSlot
            maker = component.incubateObject(slot, {}, now ? Qt.Synchronous : Qt.Asynchronous)
            if (maker === null) {
                console.warn("LoginPage: a form could not be made:", component.errorString())
                return
            }
            formMakers[name] = maker
            if (maker.status !== Component.Ready) {
                maker.onStatusChanged = status => {
                    if (status === Component.Ready)
                        page[property] = maker.object
                }
            }
        }
        if (now && maker.status === Component.Loading)
            maker.forceCompletion()
        if (maker.status === Component.Ready && page[property] === null)
            page[property] = maker.object
    }

    signal loggedIn()
    signal forgotPassword()
    signal createAccount()
    signal needsVerification(string username)

    readonly property color successColor: Theme.success
    readonly property color errorColor: Theme.error

    function setStatus(text, color) {
        statusLabel.color = color
        statusLabel.text = text
    }

    function clearStatus() {
        statusLabel.text = ""
    }

    // Typed secrets are kept no longer than the attempt that used them.
    function clearSecretFields() {
        passwordField.text = ""
        if (setupFields) {
            setupFields.newPasswordField.text = ""
            setupFields.confirmPasswordField.text = ""
        }
        if (twoFactorFields)
            twoFactorFields.twoFactorCodeField.text = ""
    }

    function attemptLogin() {
        if (!loginButton.canSubmit)
            return
        clearStatus()
        busy = true
        session.login(usernameField.text, passwordField.text, rememberRow.checked)
    }

    function attemptPasswordSetup() {
        if (!loginButton.canSubmit)
            return
        clearStatus()
        busy = true
        session.completeInitialPasswordSetup(pendingSetupUsername, newPasswordText)
    }

    function attemptTwoFactorSubmit() {
        if (!loginButton.canSubmit)
            return
        clearStatus()
        busy = true
        session.submitTwoFactorCode(pendingTwoFactorUsername, twoFactorCodeText)
    }

    Connections {
        target: page.session
        ignoreUnknownSignals: true

        function onLoginSucceeded(displayName, token) {
            // Whichever page completed it, the typed passwords and code are
            // spent once a sign-in has succeeded.
            page.clearSecretFields()
            // A page lying under another one (the registration page's code
            // step ends in this same signal) neither greets nor hands over.
            if (page.StackView.status !== StackView.Active)
                return
            page.busy = false
            page.setStatus(qsTr("Welcome, %1.").arg(displayName), page.successColor)
            enterTimer.start()
        }

        function onLoginFailed(message) {
            page.busy = false
            page.setStatus(message, page.errorColor)
        }

        function onPasswordSetupRequired(username) {
            page.busy = false
            page.setupMode = true
            page.pendingSetupUsername = username
            page.clearStatus()
        }

        function onPasswordSetupFailed(message) {
            page.busy = false
            page.setStatus(message, page.errorColor)
        }

        function onVerificationRequired(username) {
            page.busy = false
            page.clearStatus()
            page.needsVerification(username)
        }

        function onTwoFactorRequired(username) {
            page.busy = false
            page.twoFactorMode = true
            page.pendingTwoFactorUsername = username
            page.clearStatus()
        }

        // The next person at this window starts from a plain sign-in form:
        // no password, no stale set-up or code prompt, nothing shown in clear.
        function onLoggedOut() {
            page.clearSecretFields()
            page.setupMode = false
            page.twoFactorMode = false
            page.pendingSetupUsername = ""
            page.pendingTwoFactorUsername = ""
            revealHint.shown = false
            if (page.setupFields)
                page.setupFields.newRevealHint.shown = false
        }
    }

    Timer {
        id: enterTimer
        interval: 500
        repeat: false
        onTriggered: page.loggedIn()
    }

    // ---- The card -----------------------------------------------------------

    Flickable {
        id: frame
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 96)
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        interactive: card.height + 96 > height

        Column {
            id: card
            objectName: "card"

            // Offset below the resting place while the entrance plays.
            property real entranceOffset: 14

            width: Math.min(frame.width - 48, 360)
            x: (frame.width - width) / 2
            y: Math.max((frame.contentHeight - height) / 2, 48) + entranceOffset
            spacing: 18
            opacity: 0

            ParallelAnimation {
                id: entrance
                objectName: "entrance"
                NumberAnimation {
                    target: card; property: "opacity"; to: 1
                    duration: 420; easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    target: card; property: "entranceOffset"; to: 0
                    duration: 420; easing.type: Easing.OutCubic
                }
            }
            Component.onCompleted: entrance.start()

            // Decoded off the GUI thread (the card is still transparent in
            // the first frames); its box is fixed, so the card does not move
            // when the picture arrives.
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 84
                height: 84
                asynchronous: true
                source: "../assets/logo-512.png"
                sourceSize.width: 84
                sourceSize.height: 84
                fillMode: Image.PreserveAspectFit
            }

            Column {
                width: card.width
                spacing: 4
                bottomPadding: 12

                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Kavlo")
                    font.pixelSize: 27
                    font.bold: true
                    font.letterSpacing: 0.5
                    color: Theme.textPrimary
                }
                Label {
                    id: subtitle
                    objectName: "subtitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.setupMode ? qsTr("create your password")
                                         : page.twoFactorMode ? qsTr("enter your code") : qsTr("sign in")
                    font.pixelSize: 13
                    font.capitalization: Font.AllUppercase
                    font.letterSpacing: 2
                    color: Theme.textDim
                }
            }

            // Sign-in form: user name, password with its reveal toggle, and
            // the choice to remember the session.
            Column {
                id: signInForm
                objectName: "signInForm"
                width: card.width
                spacing: 18
                visible: !page.setupMode && !page.twoFactorMode

                FieldBox {
                    width: parent.width
                    input: usernameField
                    FieldInput {
                        id: usernameField
                        objectName: "usernameField"
                        placeholder: qsTr("Username or email")
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        enabled: !page.busy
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
                        enabled: !page.busy
                        onAccepted: page.attemptLogin()
                    }
                    RevealToggle {
                        id: revealHint
                        objectName: "revealHint"
                        active: !page.busy
                    }
                }

                RememberRow {
                    id: rememberRow
                    width: parent.width
                    active: !page.busy
                }
            }

            // Create-password form: the first password of an account that an
            // administrator created. This form and the two-factor one are not
            // in the first frame: they are made in the background once it is
            // out, or at once when the page enters their mode (makeForm).
            Item {
                id: setupSlot
                width: card.width
                height: page.setupFields ? page.setupFields.height : 0
                visible: page.setupMode
            }

            // Two-factor form: the code the service e-mailed.
            Item {
                id: twoFactorSlot
                width: card.width
                height: page.twoFactorFields ? page.twoFactorFields.height : 0
                visible: page.twoFactorMode
            }

            StatusLine {
                id: statusLabel
                objectName: "statusLabel"
                width: card.width
            }

            ActionButton {
                id: loginButton
                objectName: "loginButton"
                width: card.width
                pulsing: page.busy
                canSubmit: {
                    if (page.busy)
                        return false
                    if (page.setupMode)
                        return page.confirmPasswordText.length > 0
                                && !!page.session
                                && page.session.checkPasswordPolicy(page.newPasswordText).allOk === true
                                && page.newPasswordText === page.confirmPasswordText
                    if (page.twoFactorMode)
                        return page.twoFactorCodeText.length === 6
                    return usernameField.text.length > 0 && passwordField.text.length > 0
                }
                text: page.setupMode ? (page.busy ? qsTr("CREATING…") : qsTr("CREATE PASSWORD"))
                    : page.twoFactorMode ? (page.busy ? qsTr("VERIFYING…") : qsTr("VERIFY"))
                    : (page.busy ? qsTr("LOGGING IN…") : qsTr("LOG IN"))
                onClicked: {
                    if (page.setupMode)
                        page.attemptPasswordSetup()
                    else if (page.twoFactorMode)
                        page.attemptTwoFactorSubmit()
                    else
                        page.attemptLogin()
                }
            }

            TextLink {
                id: forgotLink
                objectName: "forgotLink"
                topPadding: 2
                active: !page.busy
                text: page.setupMode || page.twoFactorMode ? qsTr("Back to sign in") : qsTr("Forgot password?")
                onClicked: {
                    if (page.setupMode) {
                        page.setupMode = false
                        page.clearStatus()
                    } else if (page.twoFactorMode) {
                        page.twoFactorMode = false
                        page.clearStatus()
                    } else {
                        page.forgotPassword()
                    }
                }
            }

            TextLink {
                id: createAccountLink
                objectName: "createAccountLink"
                visible: !page.setupMode && !page.twoFactorMode
                active: !page.busy
                text: qsTr("New here? Create an account")
                onClicked: page.createAccount()
            }
        }
    }

    Component {
        id: setupFormComponent
        SetupForm {
            width: card.width
            visible: page.setupMode
            username: page.pendingSetupUsername
            busy: page.busy
            session: page.session
            onSubmitted: page.attemptPasswordSetup()
        }
    }

    Component {
        id: twoFactorFormComponent
        TwoFactorForm {
            width: card.width
            visible: page.twoFactorMode
            username: page.pendingTwoFactorUsername
            busy: page.busy
            onSubmitted: page.attemptTwoFactorSubmit()
        }
    }
}
