import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../../common"

// The real window with the real session object against the local chat
// service (see tst_signup_e2e.cpp for `liveSession`, `service` and
// `secretService`): a sign-up through the registration page, a sign-in with
// the same password, an account confirmed later from the sign-in page, and
// what "Remember me" leaves behind.
ScreenTestCase {
    id: testCase
    name: "SignupAgainstService"
    when: windowShown
    subject: stack ? stack.currentItem : null

    readonly property int answerMs: 20000
    readonly property string password: "Kavlo-pass1"

    property var win: null
    property var stack: null

    Component {
        id: mainComponent
        Main {}
    }

    SignalSpy { id: verifiedSpy; target: liveSession; signalName: "signupVerified" }
    SignalSpy { id: loginSpy; target: liveSession; signalName: "loginSucceeded" }
    SignalSpy { id: syncSpy; target: liveSession; signalName: "friendsChanged" }
    SignalSpy { id: chatErrorSpy; target: liveSession; signalName: "chatError" }

    function cleanup() {
        if (win)
            win.destroy()
        win = null
    }

    function topPage() { return stack.currentItem }

    function names() {
        const result = []
        for (let i = 0; i < stack.depth; ++i)
            result.push(stack.get(i, StackView.DontLoad).objectName)
        return result
    }

    function waitForTop(name) {
        tryVerify(() => !stack.busy && topPage().objectName === name, answerMs, "no " + name + " on top")
    }

    // Waits for the home page and the first sync of a sign-in that began at
    // the latest loginSucceeded.
    function waitForHome(expectedStack) {
        waitForTop("friendsPage")
        compare(names(), expectedStack)
        tryVerify(() => syncSpy.count > 0, answerMs, "no first sync")
    }

    function signInThroughLoginPage(username, password) {
        waitForTop("loginPage")
        replaceText("usernameField", username)
        replaceText("passwordField", password)
        syncSpy.clear()
        mouseClick(child("loginButton"))
    }

    function signOut() {
        liveSession.logout()
        waitForTop("loginPage")
        compare(stack.depth, 1)
    }

    function test_registrationJourney() {
        verify(serviceReady, "the local chat service is not ready")
        win = createTemporaryObject(mainComponent, null, { sessionClient: liveSession })
        stack = findChild(win.contentItem, "pageStack")
        verify(stack)
        waitForTop("loginPage")
        findChild(topPage(), "entrance").complete()

        // ---- Details, a wrong CAPTCHA answer, then the right one ----------
        mouseClick(child("createAccountLink"))
        waitForTop("signupPage")
        const page = topPage()
        tryVerify(() => page.captchaId.length > 0 && page.captchaImage.startsWith("data:"), answerMs,
                  "no CAPTCHA")
        tryCompare(child("captchaImage"), "status", Image.Ready, answerMs)
        replaceText("usernameField", "newbie")
        replaceText("emailField", "newbie@example.org")
        replaceText("passwordField", password)
        replaceText("confirmPasswordField", password)
        const firstCaptcha = page.captchaId
        verify(service.captchaAnswer(firstCaptcha).length > 0)
        replaceText("captchaAnswerField", "wrong" + service.captchaAnswer(firstCaptcha))
        mouseClick(child("rememberBox"))
        compare(page.rememberChecked, true)
        mouseClick(child("actionButton"))
        compare(page.busy, true)
        tryCompare(page, "busy", false, answerMs)
        compare(page.step, 0)
        verify(child("statusLabel").text.length > 0, "a wrong answer is refused")
        verify(Qt.colorEqual(child("statusLabel").color, "#FF6B6B"))
        tryVerify(() => page.captchaId.length > 0 && page.captchaId !== firstCaptcha
                        && page.captchaImage.length > 0, answerMs, "no new picture after a refusal")
        compare(child("captchaAnswerField").text, "")
        compare(page.rememberChecked, true)

        replaceText("captchaAnswerField", service.captchaAnswer(page.captchaId))
        keyClick(Qt.Key_Return)
        compare(page.busy, true)
        tryCompare(page, "step", 1, answerMs)
        compare(page.username, "newbie")
        compare(child("codePrompt").text, "Enter the 6-digit code we emailed to verify newbie.")

        // ---- A resend makes the first code fail ------------------------------
        const firstCode = service.lastCode("signup", "newbie")
        compare(firstCode.length, 6)
        mouseClick(child("resendLink"))
        tryCompare(page, "busy", false, answerMs)
        compare(child("statusLabel").text, "Code resent -- check your email.")
        const secondCode = service.lastCode("signup", "newbie")
        compare(secondCode.length, 6)
        verify(secondCode !== firstCode, "the resend mailed the same code")
        replaceText("codeField", firstCode)
        mouseClick(child("actionButton"))
        tryCompare(page, "busy", false, answerMs)
        verify(child("statusLabel").text.length > 0, "the old code is refused")
        verify(Qt.colorEqual(child("statusLabel").color, "#FF6B6B"))
        compare(page.step, 1)

        // ---- The right code: welcome, home page, keys registered ------------
        verifiedSpy.clear()
        syncSpy.clear()
        chatErrorSpy.clear()
        replaceText("codeField", secondCode)
        keyClick(Qt.Key_Enter)
        tryVerify(() => verifiedSpy.count === 1, answerMs)
        const token = verifiedSpy.signalArguments[0][1]
        verify(token.length > 0)
        compare(child("statusLabel").text, "Welcome, newbie.")
        // The registration page hands over itself, under the home page.
        waitForHome(["loginPage", "signupPage", "friendsPage"])
        compare(liveSession.myUsername, "newbie")
        let keys = {}
        tryVerify(() => { keys = service.keysOf(token); return keys.hasKeys === true }, answerMs,
                  "the new key pair was not registered")
        const publicKey = keys.publicKey
        verify(publicKey.length > 0)
        compare(chatErrorSpy.count, 0)
        const cacheFile = service.cachePath("newbie")
        verify(service.fileExists(cacheFile), "the message cache did not open")
        compare(page.busy, false)
        compare(findChild(page, "passwordField").text, "", "the typed password stays on a hidden page")

        // ---- "Remember me" ---------------------------------------------------
        if (secretService) {
            // The next start of the program resumes the session from the
            // Secret Service and opens on the home page.
            const next = service.nextStart()
            const nextWin = createTemporaryObject(mainComponent, null, { sessionClient: next })
            const nextStack = findChild(nextWin.contentItem, "pageStack")
            tryVerify(() => !nextStack.busy && nextStack.currentItem.objectName === "friendsPage", answerMs,
                      "the remembered session did not resume")
            compare(next.myUsername, "newbie")
            nextWin.destroy()
            next.destroy()
            // Keys go to the active window: the first one again.
            win.requestActivate()
            tryVerify(() => win.active, answerMs)
        }
        // Either way the token and the private key are never written to disk.
        compare(service.filesContaining(token), [])
        compare(service.settingsKeys().filter(k => k.startsWith("securestore/")), [])

        // ---- Signing in again with the same password unwraps the key ---------
        signOut()
        verify(service.removeFile(cacheFile))
        loginSpy.clear()
        chatErrorSpy.clear()
        signInThroughLoginPage("newbie", password)
        waitForHome(["loginPage", "friendsPage"])
        const newToken = loginSpy.signalArguments[0][1]
        compare(chatErrorSpy.count, 0, "the key set-up reported a failure")
        compare(service.keysOf(newToken).publicKey, publicKey, "a new key pair replaced the old one")
        tryVerify(() => service.fileExists(cacheFile), answerMs, "the unwrapped key opened no cache")
        signOut()

        // ---- An account confirmed later, from the sign-in page ---------------
        verify(service.startUnconfirmedAccount("latecomer", "Kavlo-pass2"))
        signInThroughLoginPage("latecomer", "Kavlo-pass2")
        waitForTop("signupPage")
        compare(topPage().step, 1)
        compare(child("codePrompt").text, "Enter the 6-digit code we emailed to verify latecomer.")
        compare(service.fileExists(service.cachePath("latecomer")), false)
        verify(child("codeField").activeFocus, "the code step starts in the code field")
        verifiedSpy.clear()
        loginSpy.clear()
        for (const ch of service.lastCode("signup", "latecomer"))
            keyClick(ch)
        keyClick(Qt.Key_Return)
        waitForHome(["loginPage", "signupPage", "friendsPage"])
        compare(verifiedSpy.count, 1)
        compare(liveSession.myUsername, "latecomer")
        const lateToken = loginSpy.signalArguments[0][1]
        tryVerify(() => service.keysOf(lateToken).hasKeys === true, answerMs)
        signOut()
    }
}
