import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Kavlo
import "../common"

// The main window with a session object that the test controls; the pages
// are driven through their navigation signals.
TestCase {
    id: testCase
    name: "Navigation"

    Component {
        id: fakeSessionComponent
        FakeSession {}
    }

    Component {
        id: mainComponent
        Main {}
    }

    property var session: null
    property var win: null
    property var stack: null

    function openWindow(sessionProperties) {
        session = createTemporaryObject(fakeSessionComponent, testCase, sessionProperties || {})
        win = createTemporaryObject(mainComponent, null, { sessionClient: session })
        verify(win)
        stack = findChild(win.contentItem, "pageStack")
        verify(stack)
    }

    function cleanup() {
        if (win)
            win.destroy()
        win = null
        stack = null
        session = null
        Theme.currentId = "kavlo"
    }

    function names() {
        const result = []
        for (let i = 0; i < stack.depth; ++i)
            result.push(stack.get(i, StackView.DontLoad).objectName)
        return result
    }

    function topPage() {
        return stack.currentItem
    }

    function page(name) {
        for (let i = stack.depth - 1; i >= 0; --i) {
            const item = stack.get(i, StackView.DontLoad)
            if (item.objectName === name)
                return item
        }
        return null
    }

    // Emits `signalName` with `args` on the top page (or on the page named `on`).
    function emitOn(pageName, signalName, args) {
        const p = pageName ? page(pageName) : topPage()
        verify(p, "no page " + pageName)
        p[signalName].apply(p, args || [])
    }

    // A destroyed object reads its properties as undefined.
    function isDestroyed(item) {
        return item.objectName === undefined
    }

    // Lets a push or pop transition end before the next step.
    function settle() {
        tryVerify(function () { return !stack.busy }, 2000)
    }

    function test_window() {
        openWindow({ pendingChat: "" })
        compare(win.title, "Kavlo")
        compare(win.isMobilePlatform, false)
        compare(win.width, 1180)
        compare(win.height, 760)
        compare(win.minimumWidth, 320)
        compare(win.minimumHeight, 480)
        verify(Qt.colorEqual(win.Material.background, "#0A0A0F"))
        verify(Qt.colorEqual(win.Material.accent, "#7C6FEF"))
        compare(win.Material.theme, Material.Dark)
        // Start-up: resume, then the one read of a pending notification chat.
        compare(session.callNames(), ["tryResumeSession", "consumePendingNotificationChat"])
        compare(names(), ["loginPage"])
        verify(topPage().session === session)
    }

    // Each row drives the pages from the sign-in page through `steps`
    // ([page on top or "", signal, arguments]) and checks the stack and the
    // properties of the top page.
    function test_wiring_data() {
        return [
            { tag: "sign-in", steps: [["", "loggedIn"]], stack: ["loginPage", "friendsPage"] },
            { tag: "reset and back", steps: [["", "forgotPassword"]], stack: ["loginPage", "forgotPasswordPage"],
              then: [["", "back"]], after: ["loginPage"] },
            { tag: "registration and back", steps: [["", "createAccount"]], stack: ["loginPage", "signupPage"],
              props: { skipToVerify: false, prefillUsername: "" },
              then: [["", "back"]], after: ["loginPage"] },
            { tag: "needs verification", steps: [["", "needsVerification", ["bob"]]],
              stack: ["loginPage", "signupPage"], props: { skipToVerify: true, prefillUsername: "bob" },
              then: [["", "signedUp"]], after: ["loginPage", "signupPage", "friendsPage"] },
            { tag: "conversation", steps: [["", "loggedIn"], ["", "openChat", ["ann", "Ann A"]]],
              stack: ["loginPage", "friendsPage", "chatPage"],
              props: { friendUsername: "ann", friendDisplayName: "Ann A" },
              then: [["", "back"]], after: ["loginPage", "friendsPage"] },
            { tag: "own profile and settings",
              steps: [["", "loggedIn"], ["", "openProfile"], ["", "openSettings"]],
              stack: ["loginPage", "friendsPage", "profilePage", "settingsPage"],
              then: [["", "back"], ["", "back"]], after: ["loginPage", "friendsPage"] },
            { tag: "user profile from home", steps: [["", "loggedIn"], ["", "openUserProfile", ["carl"]]],
              stack: ["loginPage", "friendsPage", "viewProfilePage"], props: { username: "carl" },
              then: [["", "back"]], after: ["loginPage", "friendsPage"] },
            { tag: "message from a profile",
              steps: [["", "loggedIn"], ["", "openUserProfile", ["carl"]], ["", "openChat", ["carl", "Carl C"]]],
              stack: ["loginPage", "friendsPage", "viewProfilePage", "chatPage"],
              props: { friendUsername: "carl", friendDisplayName: "Carl C" } },
            { tag: "second conversation above a profile",
              steps: [["", "loggedIn"], ["", "openChat", ["ann", "Ann A"]], ["", "openProfile", ["ann"]],
                      ["", "openChat", ["ann", "Ann A"]]],
              stack: ["loginPage", "friendsPage", "chatPage", "viewProfilePage", "chatPage"],
              props: { friendUsername: "ann" },
              then: [["", "back"], ["", "back"]], after: ["loginPage", "friendsPage", "chatPage"] },
            { tag: "group and member profile",
              steps: [["", "loggedIn"], ["", "openGroupChat", [7, "Team"]]],
              stack: ["loginPage", "friendsPage", "groupChatPage"], props: { groupId: 7, groupName: "Team" },
              then: [["", "openUserProfile", ["dan"]]],
              after: ["loginPage", "friendsPage", "groupChatPage", "viewProfilePage"] },
            { tag: "group closing beneath a profile",
              steps: [["", "loggedIn"], ["", "openGroupChat", [7, "Team"]], ["", "openUserProfile", ["dan"]]],
              stack: ["loginPage", "friendsPage", "groupChatPage", "viewProfilePage"],
              then: [["groupChatPage", "back"]], after: ["loginPage", "friendsPage"] }
        ]
    }

    // A page's popup closes when another page comes over it: the group
    // information panel over a member's profile, the chat menu over the
    // friend's profile. The profile's back control then works at once.
    function test_popupsCloseUnderTheNextPage_data() {
        return [
            { tag: "group information panel", open: ["openGroupChat", [7, "Team"]],
              popup: p => { p.openGroupInfo(); return p.groupInfoPanel } },
            { tag: "chat menu", open: ["openChat", ["ann", "Ann A"]],
              popup: p => { const m = p.part("chatMenu"); m.open(); return m } }
        ]
    }

    function test_popupsCloseUnderTheNextPage(data) {
        openWindow()
        emitOn("", "loggedIn")
        emitOn("", data.open[0], data.open[1])
        settle()
        const under = topPage()
        const popup = data.popup(under)
        tryCompare(popup, "opened", true, 2000)
        if (under.objectName === "groupChatPage")
            emitOn("", "openUserProfile", ["dan"])
        else
            emitOn("", "openProfile", ["ann"])
        settle()
        compare(topPage().objectName, "viewProfilePage")
        tryCompare(popup, "visible", false, 2000)
        topPage().back()
        settle()
        compare(topPage(), under)
    }

    // Lost access to a group while a profile and a conversation opened from
    // it lie above: nothing is closed; back on the group page its notice
    // shows and the page leaves after it.
    function test_lostGroupAccessWaitsForItsPage() {
        openWindow()
        emitOn("", "loggedIn")
        emitOn("", "openGroupChat", [7, "Team"])
        settle()
        const group = topPage()
        emitOn("", "openUserProfile", ["dan"])
        settle()
        emitOn("", "openChat", ["dan", "Dan"])
        settle()
        const deep = ["loginPage", "friendsPage", "groupChatPage", "viewProfilePage", "chatPage"]
        compare(names(), deep)
        session.groupAccessLost(7)
        verify(!findChild(group, "leaveTimer").running)
        wait(1700) // longer than the notice's time: nothing may happen meanwhile
        compare(names(), deep)

        topPage().back()
        settle()
        topPage().back()
        settle()
        compare(topPage(), group)
        compare(findChild(group, "errorLabel").text, "You no longer have access to this group.")
        verify(findChild(group, "leaveTimer").running)
        tryVerify(function () { return names().length === 2 }, 5000)
        compare(names(), ["loginPage", "friendsPage"])
    }

    function test_closingBeneathDestroysAbove() {
        openWindow()
        emitOn("", "loggedIn")
        emitOn("", "openGroupChat", [7, "Team"])
        emitOn("", "openUserProfile", ["dan"])
        settle()
        const group = page("groupChatPage")
        const profile = topPage()
        // The group page closes itself (its group was deleted) under the profile.
        group.back()
        compare(names(), ["loginPage", "friendsPage"])
        tryVerify(function () { return isDestroyed(group) && isDestroyed(profile) }, 2000)
    }

    function test_wiring(data) {
        openWindow()
        const login = topPage()
        for (const step of data.steps) {
            emitOn(step[0], step[1], step[2])
            settle()
        }
        compare(names(), data.stack)
        const p = topPage()
        verify(p.session === session, "session of " + p.objectName)
        const props = data.props || {}
        for (const key in props)
            compare(p[key], props[key], key)
        if (data.then) {
            for (const step of data.then) {
                emitOn(step[0], step[1], step[2])
                settle()
            }
            compare(names(), data.after)
        }
        // The sign-in page is made once and stays.
        verify(stack.get(0) === login)
    }

    function test_signOutFromDeepStack() {
        openWindow()
        const login = topPage()
        emitOn("", "loggedIn")
        emitOn("", "openChat", ["ann", "Ann A"])
        emitOn("", "openProfile", ["ann"])
        emitOn("", "openChat", ["ann", "Ann A"])
        settle()
        compare(stack.depth, 5)
        const home = page("friendsPage")
        const chat = topPage()
        session.loggedOut()
        compare(names(), ["loginPage"])
        verify(stack.get(0) === login)
        // The pages above it are destroyed.
        tryVerify(function () { return isDestroyed(chat) && isDestroyed(home) }, 2000)
        // Signing in again starts from the sign-in page as before.
        emitOn("", "loggedIn")
        compare(names(), ["loginPage", "friendsPage"])
    }

    function test_signOutKeepsPalette() {
        openWindow({ myTheme: "forest" })
        compare(Theme.currentId, "forest")
        emitOn("", "loggedIn")
        session.loggedOut()
        compare(Theme.currentId, "forest")
    }

    // Names of the pages as they come on top, each with the time it came.
    property var arrivals: []

    Connections {
        target: testCase.stack
        function onCurrentItemChanged() {
            const item = testCase.stack.currentItem
            if (item)
                testCase.arrivals = testCase.arrivals.concat([{ name: item.objectName, at: Date.now() }])
        }
    }

    // Milliseconds from `since` until the page `name` last came on top, or -1.
    function arrivedAfter(name, since) {
        for (let i = arrivals.length - 1; i >= 0; --i) {
            if (arrivals[i].name === name)
                return arrivals[i].at - since
        }
        return -1
    }

    function test_coldStartNotification() {
        openWindow({ pendingChat: "ann", friends: [{ username: "annette", displayName: "Wrong" },
                                                   { username: "ann", displayName: "Ann A" }] })
        compare(win.pendingNotificationChatUsername, "ann")
        arrivals = []
        const signedIn = Date.now()
        session.loginSucceeded("Ann", "token")
        compare(win.pendingNotificationChatUsername, "")
        // The sign-in page greets for 500 ms, then asks for the home page;
        // the conversation follows 900 ms after the sign-in, above it.
        tryVerify(function () { return page("friendsPage") !== null }, 2000)
        tryVerify(function () { return topPage().objectName === "chatPage" }, 2000)
        compare(names(), ["loginPage", "friendsPage", "chatPage"])
        compare(arrivals.map(a => a.name), ["friendsPage", "chatPage"])
        const homeAfter = arrivedAfter("friendsPage", signedIn)
        const chatAfter = arrivedAfter("chatPage", signedIn)
        verify(homeAfter >= 450, "home page after " + homeAfter + " ms")
        verify(chatAfter >= 850, "conversation after " + chatAfter + " ms")
        compare(topPage().friendUsername, "ann")
        compare(topPage().friendDisplayName, "Ann A")

        // Opened once: a later sign-in in the same run opens nothing.
        session.loggedOut()
        const again = Date.now()
        session.loginSucceeded("Ann", "token")
        tryVerify(function () { return page("friendsPage") !== null }, 2000)
        // Past the moment a conversation would have opened.
        wait(Math.max(0, again + 1100 - Date.now()))
        compare(names(), ["loginPage", "friendsPage"])
    }

    function test_coldStartAfterSignupCode() {
        openWindow({ pendingChat: "ben" })
        emitOn("", "needsVerification", ["ben"])
        settle()
        session.signupVerified("Ben", "token")
        session.loginSucceeded("Ben", "token")
        // The registration page greets for 500 ms and then asks for the home
        // page; the conversation opens above it.
        tryVerify(function () { return page("friendsPage") !== null }, 10000)
        tryVerify(function () { return topPage().objectName === "chatPage" }, 10000)
        compare(names(), ["loginPage", "signupPage", "friendsPage", "chatPage"])
        // Not in the friends list yet: titled with the bare user name.
        compare(topPage().friendDisplayName, "ben")
    }

    function test_nothingPendingStartsNoTimer() {
        openWindow({ pendingChat: "" })
        emitOn("", "loggedIn")
        session.loginSucceeded("Ann", "token")
        wait(1100)
        compare(names(), ["loginPage", "friendsPage"])
    }

    function test_runningNotification() {
        openWindow({ friends: [{ username: "ann", displayName: "Ann A" }, { username: "bea", displayName: "Bea B" }] })
        emitOn("", "loggedIn")
        emitOn("", "openProfile")
        emitOn("", "openSettings")
        settle()
        session.chatRequestedFromNotification("ann")
        settle()
        compare(names(), ["loginPage", "friendsPage", "chatPage"])
        compare(topPage().friendDisplayName, "Ann A")
        // A second tap replaces the conversation rather than piling them up.
        session.chatRequestedFromNotification("bea")
        settle()
        compare(names(), ["loginPage", "friendsPage", "chatPage"])
        compare(topPage().friendUsername, "bea")
        compare(topPage().friendDisplayName, "Bea B")
    }

    function test_notificationWithoutHomePage_data() {
        return [{ tag: "sign-in page", steps: [] },
                { tag: "reset page", steps: ["forgotPassword"] },
                { tag: "registration page", steps: ["createAccount"] }]
    }

    function test_notificationWithoutHomePage(data) {
        openWindow()
        for (const step of data.steps)
            emitOn("", step)
        settle()
        const before = names()
        session.chatRequestedFromNotification("ann")
        settle()
        compare(names(), before)
    }

    // A session resumed while the reset or registration page is on top still
    // ends on the home page, above the sign-in page.
    function test_resumeOverOtherPage_data() {
        return [{ tag: "reset page", step: ["forgotPassword"] },
                { tag: "registration page", step: ["createAccount"] },
                { tag: "registration code step", step: ["needsVerification", ["cleo"]] }]
    }

    function test_resumeOverOtherPage(data) {
        openWindow()
        emitOn("", data.step[0], data.step[1])
        settle()
        session.loginSucceeded("Cleo", "token")
        tryVerify(function () { return page("friendsPage") !== null }, 1500)
        settle()
        compare(names(), ["loginPage", "friendsPage"])
        wait(300)
        compare(names(), ["loginPage", "friendsPage"])
    }

    function test_themeFollowsSession() {
        openWindow({ myTheme: "paper" })
        // The stored palette shows from the first screen on.
        compare(Theme.currentId, "paper")
        compare(win.Material.theme, Material.Light)
        session.myTheme = "snow"
        compare(Theme.currentId, "snow")
        verify(Qt.colorEqual(win.Material.background, "#F1F3F6"))
        // An empty id leaves the palette shown.
        session.myTheme = ""
        compare(Theme.currentId, "snow")
        verify(Qt.colorEqual(Theme.bg, "#F1F3F6"))
        // An unknown id reaches the theme, which shows its default palette.
        session.myTheme = "sunset"
        compare(Theme.currentId, "sunset")
        verify(Qt.colorEqual(Theme.bg, "#0A0A0F"))
        session.myTheme = "ash"
        compare(Theme.currentId, "ash")
    }

    function test_emptyThemeAtStartKeepsDefault() {
        Theme.currentId = "neon"
        openWindow({ myTheme: "" })
        compare(Theme.currentId, "neon")
    }
}
