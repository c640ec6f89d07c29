pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kavlo

// The program's window: creates the session object, keeps the theme on the
// session's theme id, and owns the page stack. Pages never navigate
// themselves; their signals become stack operations here.
ApplicationWindow {
    id: window

    readonly property bool isMobilePlatform: Qt.platform.os === "android" || Qt.platform.os === "ios"

    // User name of a conversation that a notification tap asked to open
    // before anybody was signed in; empty when nothing is pending.
    property string pendingNotificationChatUsername: ""

    // The one session object, handed to every page as its `session`. It is
    // a property so that a test can hand in a stand-in with the same
    // interface when it creates the window; the window's own is then never made.
    property QtObject sessionClient: sessionClientComponent.createObject(window)

    Component {
        id: sessionClientComponent
        AuthClient {}
    }

    visible: true
    width: isMobilePlatform ? 400 : 1180
    height: isMobilePlatform ? 720 : 760
    minimumWidth: 320
    minimumHeight: 480
    title: qsTr("Kavlo")

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.background: Theme.bg
    Material.foreground: Theme.textPrimary
    Material.accent: Theme.accent

    // Theme. A non-empty theme id of the session selects the palette; an
    // empty one leaves the palette shown as it is.
    readonly property string sessionThemeId: sessionClient ? sessionClient.myTheme : "" // qmllint disable type
    onSessionThemeIdChanged: applySessionTheme()

    function applySessionTheme() {
        if (sessionThemeId.length > 0)
            Theme.currentId = sessionThemeId
    }

    UpdateChecker {
        id: updateChecker
        objectName: "updateChecker"
    }

    AutoUpdater {
        id: autoUpdater
        objectName: "autoUpdater"
    }

    // Re-checks for a new release every 6 hours, so that a program that stays
    // open learns of a release without a restart.
    Timer {
        id: updateRecheckTimer
        objectName: "updateRecheckTimer"
        interval: 6 * 60 * 60 * 1000
        repeat: true
        running: true
        onTriggered: updateChecker.checkForUpdate()
    }

    Connections {
        target: window.sessionClient

        function onLoggedOut() {
            homePageCheck.stop()
            notificationChatDelay.stop()
            if (stack.depth > 1)
                stack.pop(stack.get(0))
        }

        function onLoginSucceeded(displayName, token) {
            homePageCheck.restart()
            if (window.pendingNotificationChatUsername.length === 0)
                return
            notificationChatDelay.targetUsername = window.pendingNotificationChatUsername
            window.pendingNotificationChatUsername = ""
            notificationChatDelay.start()
        }

        function onChatRequestedFromNotification(username) {
            window.openChatFromNotification(username)
        }
    }

    // The sign-in page (or the registration page, for its code) pushes the
    // home page 500 ms after a successful sign-in. A session that resumes
    // while the reset or registration page is on top has nobody to do so:
    // shortly after that delay the window brings up the home page itself,
    // above the sign-in page.
    Timer {
        id: homePageCheck
        interval: 700
        onTriggered: {
            if (window.homePage() !== null)
                return
            if (stack.depth > 1)
                stack.pop(stack.get(0))
            stack.push(friendsPageComponent)
        }
    }

    Timer {
        id: notificationChatDelay
        property string targetUsername: ""
        interval: 900
        onTriggered: window.openChatFromNotification(targetUsername)
    }

    // Offers each new release once per run; installs it in place when the
    // program can replace itself, else opens the download link.
    UpdateDialog {
        id: updateDialog
        objectName: "updateDialog"
        checker: updateChecker
        updater: autoUpdater
    }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: loginPageComponent
    }

    Component.onCompleted: {
        applySessionTheme()
        updateChecker.checkForUpdate()
        sessionClient.tryResumeSession() // qmllint disable type
        pendingNotificationChatUsername = sessionClient.consumePendingNotificationChat()
    }

    // The home page nearest the top of the stack, or null.
    function homePage() {
        for (let i = stack.depth - 1; i >= 0; --i) {
            const item = stack.get(i, StackView.DontLoad)
            if (item && item.objectName === "friendsPage")
                return item
        }
        return null
    }

    function openChatFromNotification(username) {
        const home = homePage()
        if (home === null)
            return
        let displayName = username
        const friends = sessionClient.friends || [] // qmllint disable type
        for (let i = 0; i < friends.length; ++i) {
            if (friends[i].username === username) {
                displayName = friends[i].displayName
                break
            }
        }
        if (stack.currentItem !== home)
            stack.pop(home)
        stack.push(chatPageComponent, { friendUsername: username, friendDisplayName: displayName })
    }

    // Closes `page` together with every page above it. A page can ask to
    // close while another lies above it (a group that is deleted while a
    // profile opened from it is shown). The sign-in page never closes.
    function closePage(page) {
        for (let i = stack.depth - 1; i > 0; --i) {
            if (stack.get(i, StackView.DontLoad) === page) {
                if (i === stack.depth - 1)
                    stack.pop()
                else
                    stack.pop(stack.get(i - 1))
                return
            }
        }
    }

    Component {
        id: loginPageComponent
        LoginPage {
            objectName: "loginPage"
            session: window.sessionClient
            onLoggedIn: stack.push(friendsPageComponent)
            onForgotPassword: stack.push(forgotPasswordPageComponent)
            onCreateAccount: stack.push(signupPageComponent)
            onNeedsVerification: username => stack.push(signupPageComponent,
                                                         { skipToVerify: true, prefillUsername: username })
        }
    }

    Component {
        id: signupPageComponent
        SignupPage {
            id: signupPage
            objectName: "signupPage"
            session: window.sessionClient
            onBack: window.closePage(signupPage)
            onSignedUp: stack.push(friendsPageComponent)
        }
    }

    Component {
        id: forgotPasswordPageComponent
        ForgotPasswordPage {
            id: forgotPasswordPage
            objectName: "forgotPasswordPage"
            session: window.sessionClient
            onBack: window.closePage(forgotPasswordPage)
        }
    }

    Component {
        id: friendsPageComponent
        FriendsPage {
            objectName: "friendsPage"
            session: window.sessionClient
            onOpenChat: (username, displayName) => stack.push(chatPageComponent,
                                                              { friendUsername: username, friendDisplayName: displayName })
            onOpenProfile: stack.push(profilePageComponent)
            onOpenUserProfile: username => stack.push(viewProfilePageComponent, { username: username })
            onOpenGroupChat: (groupId, groupName) => stack.push(groupChatPageComponent,
                                                                { groupId: groupId, groupName: groupName })
        }
    }

    Component {
        id: chatPageComponent
        ChatPage {
            id: chatPage
            objectName: "chatPage"
            session: window.sessionClient
            onBack: window.closePage(chatPage)
            onOpenProfile: username => stack.push(viewProfilePageComponent, { username: username })
        }
    }

    Component {
        id: profilePageComponent
        ProfilePage {
            id: profilePage
            objectName: "profilePage"
            session: window.sessionClient
            onBack: window.closePage(profilePage)
            onOpenSettings: stack.push(settingsPageComponent)
        }
    }

    Component {
        id: settingsPageComponent
        SettingsPage {
            id: settingsPage
            objectName: "settingsPage"
            session: window.sessionClient
            onBack: window.closePage(settingsPage)
        }
    }

    Component {
        id: viewProfilePageComponent
        ViewProfilePage {
            id: viewProfilePage
            objectName: "viewProfilePage"
            session: window.sessionClient
            onBack: window.closePage(viewProfilePage)
            onOpenChat: (username, displayName) => stack.push(chatPageComponent,
                                                              { friendUsername: username, friendDisplayName: displayName })
        }
    }

    Component {
        id: groupChatPageComponent
        GroupChatPage {
            id: groupChatPage
            objectName: "groupChatPage"
            session: window.sessionClient
            onBack: window.closePage(groupChatPage)
            onOpenUserProfile: username => stack.push(viewProfilePageComponent, { username: username })
        }
    }

    // The update dialog: a modal popup that offers a release, drives the
    // self-updater and shows its progress, or sends the user to the download
    // link when this build cannot replace itself. `checker` announces
    // releases, `updater` installs them.
    component UpdateDialog: Popup {
        id: dialog

        property QtObject checker: null
        property QtObject updater: null

        // The release on offer, as announced.
        property string version: ""
        property string downloadUrl: ""
        // The last version offered in this run; a re-check that announces it
        // again shows nothing.
        property string lastNotifiedVersion: ""
        // Why the last self-update failed; shown in place of the offer.
        property string errorText: ""

        readonly property bool updating: updater !== null && updater.isUpdating === true // qmllint disable type
        readonly property bool canSelfUpdate: updater !== null && updater.canSelfUpdate === true // qmllint disable type
        readonly property real progressValue: updater !== null ? updater.progress : -1 // qmllint disable type

        function offer(newVersion, link) {
            if (newVersion === lastNotifiedVersion)
                return
            lastNotifiedVersion = newVersion
            version = newVersion
            downloadUrl = link
            open()
        }

        function install() {
            errorText = ""
            if (canSelfUpdate) {
                updater.installUpdate(downloadUrl) // qmllint disable type
            } else {
                Qt.openUrlExternally(downloadUrl)
                close()
            }
        }

        anchors.centerIn: parent
        width: Math.min((parent ? parent.width : 388) - 48, 340)
        padding: 22
        modal: true
        focus: true
        closePolicy: updating ? Popup.NoAutoClose : Popup.CloseOnEscape

        onAboutToShow: errorText = ""

        // The window beneath is darkened in every palette.
        Overlay.modal: Rectangle {
            color: "#80000000"
        }

        background: Rectangle {
            color: Theme.surface
            radius: 14
            border.width: 1
            border.color: Theme.border
        }

        // Screen readers announce the dialog by its title (the popup's own
        // item is the one they see).
        Binding {
            target: dialog.contentItem.parent ? dialog.contentItem.parent.Accessible : null
            property: "name"
            value: dialogTitle.text
        }

        Connections {
            target: dialog.checker
            function onUpdateAvailable(version, downloadUrl) {
                dialog.offer(version, downloadUrl)
            }
        }

        Connections {
            target: dialog.updater
            function onUpdateFailed(message) {
                dialog.errorText = message
            }
        }

        Column {
            width: parent.width
            spacing: 18

            Label {
                id: dialogTitle
                objectName: "updateTitle"
                width: parent.width
                wrapMode: Text.WordWrap
                text: dialog.updating ? qsTr("Downloading update…") : qsTr("Update available")
                font.pixelSize: 17
                font.bold: true
                color: Theme.textPrimary
            }

            Label {
                objectName: "updateMessage"
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                visible: text.length > 0
                text: dialog.updating ? qsTr("Kavlo will restart automatically once this finishes.")
                                      : dialog.errorText.length > 0
                                        ? dialog.errorText
                                        : qsTr("Kavlo %1 is out. Download it now?").arg(dialog.version)
                color: dialog.errorText.length > 0 ? "#FF6B6B" : Theme.textSecondary
                font.pixelSize: 13
            }

            Item {
                id: track
                objectName: "progressTrack"
                width: parent.width
                height: 6
                visible: dialog.updating
                clip: true
                Accessible.role: Accessible.ProgressBar
                Accessible.name: qsTr("Download progress")

                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: Theme.surfaceAlt
                }

                Rectangle {
                    objectName: "progressBar"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    radius: 3
                    color: Theme.accent
                    visible: dialog.progressValue >= 0
                    width: track.width * Math.max(0, Math.min(1, dialog.progressValue))
                    Behavior on width {
                        NumberAnimation { duration: 150 }
                    }
                }

                Rectangle {
                    id: indeterminateBar
                    objectName: "indeterminateBar"
                    width: track.width * 0.35
                    height: track.height
                    radius: 3
                    color: Theme.accent
                    visible: dialog.progressValue < 0

                    NumberAnimation on x {
                        objectName: "indeterminateSweep"
                        from: -indeterminateBar.width
                        to: track.width
                        duration: 900
                        easing.type: Easing.InOutQuad
                        loops: Animation.Infinite
                        running: dialog.updating && dialog.progressValue < 0
                    }
                }
            }

            Row {
                id: buttons
                objectName: "updateButtons"
                width: parent.width
                spacing: 10
                visible: !dialog.updating

                AbstractButton {
                    id: laterButton
                    objectName: "laterButton"
                    // The text of the label, which screen readers read as the name.
                    property string caption: qsTr("Later")
                    Accessible.name: caption
                    Accessible.onPressAction: clicked()
                    width: (buttons.width - buttons.spacing) / 2
                    height: 42
                    background: Rectangle {
                        radius: 10
                        color: Theme.surfaceAlt
                    }
                    contentItem: Label {
                        text: laterButton.caption
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // Narrow windows shrink a label rather than cut it.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        elide: Text.ElideRight
                        color: Theme.textDim
                        font.pixelSize: 13
                    }
                    onClicked: dialog.close()
                }

                AbstractButton {
                    id: installButton
                    objectName: "installButton"
                    property string caption: dialog.canSelfUpdate ? qsTr("Update & Restart") : qsTr("Update")
                    Accessible.name: caption
                    Accessible.onPressAction: clicked()
                    width: (buttons.width - buttons.spacing) / 2
                    height: 42
                    background: Rectangle {
                        radius: 10
                        color: Theme.accent
                    }
                    contentItem: Label {
                        text: installButton.caption
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // Narrow windows shrink a label rather than cut it.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        elide: Text.ElideRight
                        color: Theme.accentText
                        font.pixelSize: 13
                        font.bold: true
                    }
                    onClicked: dialog.install()
                }
            }
        }
    }
}
