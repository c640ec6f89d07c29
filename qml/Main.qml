pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kavlo
import "shell"

// The program's window: creates the session object, keeps the theme on the
// session's theme id, and owns the page stack. Pages never navigate
// themselves; their signals become stack operations here.
//
// Map of this file:
//   the session object, the window and its palette
//   updates: checker, updater, the 6-hourly re-check
//   session handlers: sign-out, sign-in, a notification's conversation
//   the home page check and the notification's delay
//   the update dialog (shell/UpdateDialog.qml)
//   the page stack, closing the popups of a page that leaves the top
//   the pages above the sign-in page (shell/Pages.qml), loaded after the
//     first frame or at the first push; the start-up
//   navigation: the home page, a notification's conversation, closing a page
//   the sign-in page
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
            stack.push(window.pageComponent("friends"))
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
        // A page that stops being the top page closes its popups and menus:
        // they live on the window's overlay and would stay drawn over the
        // next page, taking its first click.
        onCurrentItemChanged: {
            if (window.topPage !== null && window.topPage !== currentItem)
                window.closePopupsOf(window.topPage)
            window.topPage = currentItem
        }
    }

    // The page last seen on top of the stack.
    property Item topPage: null

    // Closes every open popup declared in `object` or below it, including
    // the parts a page makes on demand (an OnDemand holder's `object`).
    function closePopupsOf(object) {
        if (!object)
            return
        if (typeof object.close === "function" && object.closePolicy !== undefined
                && object.opened !== undefined) {
            if (object.visible)
                object.close()
            closePopupsOf(object.contentItem)
            return
        }
        if (typeof object.get === "function" && object.component !== undefined && object.owner !== undefined) {
            closePopupsOf(object.object)
            return
        }
        const data = object.data
        if (!data)
            return
        for (let i = 0; i < data.length; ++i)
            closePopupsOf(data[i])
    }

    // The pages above the sign-in page (shell/Pages.qml). Loading them means
    // loading every page and the media, dialog and effect modules behind
    // them; the sign-in page's first frame does not wait for that: the
    // file is loaded in the background once that frame is out, or at once
    // by the first push that needs it.
    readonly property url pagesUrl: Qt.resolvedUrl("shell/Pages.qml")
    property Component pagesComponent: null
    property QtObject pages: null

    // The component of the page `name` (a property of shell/Pages.qml).
    function pageComponent(name) {
        if (pages === null) {
            // A background load still under way is finished here and now.
            if (pagesComponent === null || pagesComponent.status !== Component.Ready)
                pagesComponent = Qt.createComponent(pagesUrl)
            pages = pagesComponent.createObject(window, { shell: window, stack: stack })
            if (pages === null) {
                console.warn("Main: the pages could not be made:", pagesComponent.errorString())
                return null
            }
        }
        return pages[name]
    }

    // Once the first frame is out: the update check (its request sets up
    // the network stack) and the background load of the pages.
    function afterFirstFrame() {
        window.frameSwapped.disconnect(window.afterFirstFrame)
        updateChecker.checkForUpdate()
        if (pagesComponent === null && pages === null)
            pagesComponent = Qt.createComponent(pagesUrl, Component.Asynchronous)
    }

    Component.onCompleted: {
        window.frameSwapped.connect(window.afterFirstFrame)
        applySessionTheme()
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
        stack.push(pageComponent("chat"), { friendUsername: username, friendDisplayName: displayName })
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
            onLoggedIn: stack.push(window.pageComponent("friends"))
            onForgotPassword: stack.push(window.pageComponent("forgotPassword"))
            onCreateAccount: stack.push(window.pageComponent("signup"))
            onNeedsVerification: username => stack.push(window.pageComponent("signup"),
                                                         { skipToVerify: true, prefillUsername: username })
        }
    }
}
