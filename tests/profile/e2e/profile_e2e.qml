import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// The real profile, settings and other user's profile pages with the real
// session object against the local chat service (tst_profile_e2e.cpp gives
// `liveSession` and `service`). The stack below is wired as the main window
// wires it: the sign-in page first, pages pushed on their signals, and the
// stack unwound to the sign-in page on loggedOut.
Item {
    id: root
    width: 420
    height: 1100

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: LoginPage { objectName: "loginPage"; session: liveSession }
    }

    Connections {
        target: liveSession
        function onLoggedOut() { stack.pop(null) }
    }

    Component {
        id: profileComponent
        ProfilePage {
            id: profilePage
            session: liveSession
            onBack: stack.pop()
            onOpenSettings: push(settingsComponent)
        }
    }
    Component {
        id: settingsComponent
        SettingsPage { session: liveSession; onBack: stack.pop() }
    }
    Component {
        id: viewComponent
        ViewProfilePage { session: liveSession; onBack: stack.pop() }
    }

    SignalSpy { id: syncSpy; target: liveSession; signalName: "friendsChanged" }
    SignalSpy { id: chatSpy; signalName: "openChat" }
    SignalSpy { id: loadedSpy; target: liveSession; signalName: "userProfileLoaded" }

    ScreenTestCase {
        name: "ProfileAgainstService"
        when: windowShown

        readonly property int answerMs: 20000

        function typeInto(field, text) {
            mouseClick(field)
            verify(field.activeFocus)
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const ch of text)
                keyClick(ch)
        }

        function signIn(client, username, password) {
            client.login(username, password, false)
            tryVerify(() => client.myUsername === username, answerMs)
            // The first sync has been applied once the friends list has come.
            tryVerify(() => client.friends.length > 0, answerMs)
        }

        function nextSync() {
            syncSpy.clear()
            syncSpy.wait(answerMs)
        }

        // Pushes a page and waits until its transition has ended.
        function push(component, properties) {
            const page = stack.push(component, properties || {})
            tryVerify(() => !stack.busy, answerMs)
            return page
        }

        function openProfile() {
            stack.pop(null, StackView.Immediate)
            const page = push(profileComponent)
            tryVerify(() => child("signOutTile", page).y > 0, answerMs)
            return page
        }

        function initTestCase() {
            verify(serviceReady, "the local chat service is not ready")
            Qt.application.organization = "KavloTest"
            Qt.application.name = "tst_profile_e2e"
            Qt.application.version = "2.1.3"
            signIn(liveSession, "alice", "Secret-pass1")
        }

        function test_1_display_name_and_bio() {
            const page = openProfile()
            typeInto(child("displayNameField", page), "Alice Liddell")
            mouseClick(child("saveDisplayNameTile", page))
            tryCompare(child("toastLabel", page), "text", "Display name updated.", answerMs)
            // The service's 24-hour lock comes back as the cooldown line.
            const cooldown = child("displayNameCooldownLabel", page)
            tryVerify(() => cooldown.visible, answerMs)
            compare(cooldown.text, "You can change your display name again in about 24 hour(s).")
            verify(!child("saveDisplayNameTile", page).enabled)
            compare(child("displayNameLine", page).text, "Alice Liddell")

            const bio = child("bioField", page)
            mouseClick(bio)
            bio.text = "Down the\nrabbit hole"
            mouseClick(child("saveBioTile", page))
            tryCompare(child("toastLabel", page), "text", "Bio updated.", answerMs)
            tryCompare(liveSession, "myBio", "Down the\nrabbit hole", answerMs)
        }

        function test_2_picture() {
            const page = openProfile()
            const png = service.writePng("me.png", 64)
            service.clearRequests()
            page.part("avatarDialog").selectedFile = png
            page.part("avatarDialog").accepted()
            const image = child("avatarImage", page)
            tryVerify(() => liveSession.myAvatarUrl.length > 0, answerMs)
            const first = liveSession.myAvatarUrl
            tryCompare(image, "status", Image.Ready, answerMs)
            verify(image.visible)
            verify(!child("avatarInitial", page).visible)
            // A new picture gets a new versioned address, which the tile loads.
            page.part("avatarDialog").selectedFile = service.writePng("me2.png", 32)
            page.part("avatarDialog").accepted()
            tryVerify(() => liveSession.myAvatarUrl !== first, answerMs)
            compare(String(image.source), liveSession.myAvatarUrl)
            tryCompare(image, "status", Image.Ready, answerMs)
            // The viewer opens on it.
            mouseClick(child("avatarBg", page), 20, 20)
            compare(String(child("photo", page).source), liveSession.myAvatarUrl)

            // Too large: refused at once, nothing sent.
            service.clearRequests()
            page.part("avatarDialog").selectedFile = service.writeBytes("big.png", 5 * 1024 * 1024 + 1)
            page.part("avatarDialog").accepted()
            compare(child("errorLabel", page).text, "That picture is too large (5 MB at most).")
            nextSync()
            compare(service.requestCount("profile_update.php"), 0)
        }

        function test_3_theme_comes_back_with_a_sign_in() {
            openProfile()
            const settings = push(settingsComponent)
            tryVerify(() => child("swatch_forest", settings).width > 0, answerMs)
            Theme.currentId = liveSession.myTheme
            mouseClick(child("swatch_forest", settings))
            compare(liveSession.myTheme, "forest")
            tryVerify(() => service.serviceTheme("alice", "Secret-pass1") === "forest", answerMs)
            const fresh = service.freshClient()
            compare(fresh.myTheme, "kavlo")
            signIn(fresh, "alice", "Secret-pass1")
            compare(fresh.myTheme, "forest")
            fresh.logout()
        }

        function test_4_two_factor() {
            openProfile()
            const settings = push(settingsComponent)
            tryVerify(() => child("twoFactorToggle", settings).width > 0, answerMs)
            compare(child("twoFactorToggle", settings).text, "Enable")
            mouseClick(child("twoFactorToggle", settings))
            tryVerify(() => service.lastCode("2fa", "alice").length === 6, answerMs)
            const field = child("twoFactorCodeField", settings)
            tryVerify(() => field.width > 0, answerMs)
            typeInto(field, service.lastCode("2fa", "alice"))
            keyClick(Qt.Key_Return)
            tryCompare(child("twoFactorStatus", settings), "text", "Two-factor authentication is on.", answerMs)
            tryCompare(child("twoFactorToggle", settings), "text", "Disable", answerMs)
            compare(service.loginOutcome("alice", "Secret-pass1"), "needsTwoFactor")

            mouseClick(child("twoFactorToggle", settings))
            const password = child("twoFactorPasswordField", settings)
            tryVerify(() => password.width > 0, answerMs)
            typeInto(password, "Secret-pass1")
            mouseClick(child("disableTile", settings))
            tryCompare(child("twoFactorStatus", settings), "text", "Two-factor authentication is off.", answerMs)
            tryCompare(child("twoFactorToggle", settings), "text", "Enable", answerMs)
            compare(service.loginOutcome("alice", "Secret-pass1"), "token")
        }

        function test_6_block_lifted_through_the_page() {
            openProfile()
            const settings = push(settingsComponent)
            liveSession.blockUser("bob")
            const list = child("blockedList", settings)
            tryVerify(() => list.visible && list.count === 1, answerMs)
            // The row must be laid out inside the list before it is pressed: the
            // list gets its height one polish after the row arrives, and a press
            // on a row still clipped away reaches nothing.
            tryVerify(() => {
                const row = list.itemAtIndex(0)
                const tile = row ? findChild(row, "unblockTile") : null
                if (!tile || tile.width <= 0 || list.height < 52)
                    return false
                const centre = tile.mapToItem(list, tile.width / 2, tile.height / 2)
                return centre.x > 0 && centre.x < list.width && centre.y > 0 && centre.y < list.height
            }, answerMs)
            mouseClick(findChild(list.itemAtIndex(0), "unblockTile"))
            tryVerify(() => child("nobodyBlocked", settings).visible, answerMs)
            verify(!list.visible)
        }

        function test_5_other_profile() {
            stack.pop(null, StackView.Immediate)
            const view = push(viewComponent, { username: "bob" })
            tryVerify(() => view.profile !== null, answerMs)
            compare(child("usernameLine", view).text, "@bob")
            chatSpy.target = view
            chatSpy.clear()
            const tile = child("messageTile", view)
            tryVerify(() => tile.visible && tile.width > 0, answerMs)
            mouseClick(tile)
            compare(chatSpy.count, 1)
            compare(chatSpy.signalArguments[0][0], "bob")
            // A name of another letter case is the service's match, not the page's.
            loadedSpy.clear()
            const other = push(viewComponent, { username: "BOB" })
            loadedSpy.wait(answerMs)
            compare(loadedSpy.signalArguments[0][0].username, "bob")
            compare(other.profile, null)
        }

        function test_7_sign_out() {
            // Sign-out from the profile page returns the stack to the sign-in page.
            const page = openProfile()
            mouseClick(child("signOutTile", page))
            tryCompare(child("logoutConfirm", page), "opened", true, answerMs)
            mouseClick(child("confirmTile", page))
            tryCompare(stack, "depth", 1, answerMs)
            compare(stack.currentItem.objectName, "loginPage")
            compare(liveSession.myUsername, "")
        }
    }
}
