import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The sign-in page in a page stack, as the main window holds it, driven
// through its fields, buttons and links and answered by a stand-in session.
Item {
    id: root
    width: 420
    height: 760


    Component {
        id: stackComponent
        StackView {
            id: stack
            property var session: null
            anchors.fill: parent
            initialItem: LoginPage { session: stack.session }
        }
    }

    Component {
        id: coverComponent
        Item {}
    }

    // Source of pasted text.
    TextInput { id: clipboardSource; visible: false }

    SignalSpy { id: loggedInSpy; signalName: "loggedIn" }
    SignalSpy { id: forgotSpy; signalName: "forgotPassword" }
    SignalSpy { id: createSpy; signalName: "createAccount" }
    SignalSpy { id: verifySpy; signalName: "needsVerification" }

    ScreenTestCase {
        id: tc
        name: "LoginPage"
        when: windowShown
        subject: page

        property var fake
        property var stack
        property var page

        function init() {
            fake = makeSession()
            stack = createTemporaryObject(stackComponent, root, { session: fake })
            page = stack.currentItem
            verify(page)
            for (const spy of [loggedInSpy, forgotSpy, createSpy, verifySpy]) {
                spy.clear()
                spy.target = page
            }
            tryCompare(page.StackView, "status", StackView.Active)
            // Tests need the card at rest; the entrance itself has a test.
            child("entrance").complete()
            compare(child("card").opacity, 1)
            compare(child("card").entranceOffset, 0)
        }

        function cleanup() {
            Theme.currentId = "kavlo"
        }

        function typeInto(name, text) {
            const field = child(name)
            mouseClick(field)
            verify(field.activeFocus, name + " took no focus")
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
            compare(field.text, text)
        }

        function button() { return child("loginButton") }

        function callsNamed(name) { return fake.calls.filter(c => c.name === name) }

        function signInAs(user, password) {
            typeInto("usernameField", user)
            typeInto("passwordField", password)
            mouseClick(button())
            compare(page.busy, true)
        }

        function checklistMarks() {
            const marks = []
            const column = child("policyColumn")
            for (let i = 0; i < column.children.length; ++i) {
                const row = column.children[i]
                if (row.modelData === undefined)
                    continue
                marks.push(row.met ? "✓" : "○")
            }
            return marks.join("")
        }

        // ---- Sign-in mode ---------------------------------------------------

        function test_signInCondition_data() {
            return [
                { tag: "both empty", user: "", password: "", ok: false },
                { tag: "no password", user: "ann", password: "", ok: false },
                { tag: "no user name", user: "", password: "pw", ok: false },
                { tag: "blank user name counts", user: "   ", password: "pw", ok: true },
                { tag: "both filled", user: "ann", password: "pw", ok: true }
            ]
        }

        function test_signInCondition(data) {
            child("usernameField").text = data.user
            child("passwordField").text = data.password
            compare(button().canSubmit, data.ok)
            compare(button().text, "LOG IN")
            // The fill fades over 100 ms.
            tryVerify(() => Qt.colorEqual(button().color, data.ok ? Theme.accent : Theme.surfaceAlt), 500)
            verify(Qt.colorEqual(findChild(button(), "buttonLabel").color, data.ok ? Theme.accentText : Theme.textDimmer))
            mouseClick(button())
            compare(callsNamed("login").length, data.ok ? 1 : 0)
            compare(page.busy, data.ok)
        }

        function test_disabledButtonLeavesStatusAlone() {
            fake.loginFailed("Login failed.")
            child("usernameField").text = "ann"
            mouseClick(button())
            mouseClick(child("passwordField"))
            keyClick(Qt.Key_Return)
            compare(fake.calls.length, 0)
            compare(child("statusLabel").text, "Login failed.")
        }

        function test_enterMovesOnThenSubmitsExactlyAsTyped() {
            mouseClick(child("usernameField"))
            keyClick(Qt.Key_Return)
            verify(child("passwordField").activeFocus, "Enter in an empty user name moves on")
            keyClick("x")
            keyClick(Qt.Key_Return)
            compare(fake.calls.length, 0)

            child("passwordField").text = ""
            typeInto("usernameField", " @Ann ")
            keyClick(Qt.Key_Enter)
            verify(child("passwordField").activeFocus)
            for (const ch of " pw ")
                keyClick(ch)
            keyClick(Qt.Key_Return)
            compare(callsNamed("login").length, 1)
            compare(fake.lastCall().args, [" @Ann ", " pw ", false])
        }

        function test_rememberChoice() {
            const box = child("rememberBox")
            // The box's press area reaches 6 px beyond it.
            mouseClick(box, -5, box.height / 2)
            compare(box.checked, true)
            const label = child("rememberLabel")
            mouseClick(label, label.width / 2, label.height / 2)
            compare(box.checked, false)
            // Beside the label, outside it: nothing.
            mouseClick(label, label.width + 20, label.height / 2)
            compare(box.checked, false)
            mouseClick(label, 2, label.height / 2)
            compare(box.checked, true)
            signInAs("ann", "pw")
            compare(fake.lastCall().args[2], true)
        }

        function test_revealToggleKeepsTextAndFocus() {
            typeInto("passwordField", "secret")
            const field = child("passwordField")
            const hint = child("revealHint")
            compare(field.echoMode, TextInput.Password)
            compare(hint.text, "SHOW")
            mouseClick(hint)
            compare(hint.text, "HIDE")
            compare(field.echoMode, TextInput.Normal)
            compare(field.text, "secret")
            verify(field.activeFocus)
        }

        function test_busyLocksFormAndPulses() {
            signInAs("ann", "pw")
            compare(button().text, "LOGGING IN…")
            compare(button().canSubmit, false)
            compare(child("usernameField").enabled, false)
            compare(child("passwordField").enabled, false)
            const box = child("rememberBox")
            mouseClick(box)
            mouseClick(child("revealHint"))
            mouseClick(child("forgotLink"))
            mouseClick(child("createAccountLink"))
            compare(box.checked, false)
            compare(child("revealHint").shown, false)
            compare(forgotSpy.count + createSpy.count, 0)
            mouseClick(button())
            compare(callsNamed("login").length, 1)
            tryVerify(() => button().opacity < 0.9, 1000)
            fake.loginFailed("nope")
            compare(page.busy, false)
            compare(button().opacity, 1)
        }

        // ---- Answers to a sign-in --------------------------------------------

        function test_successGreetsThenHandsOverAfter500ms() {
            child("rememberBox").checked = true
            signInAs("ann", "pw")
            compare(child("statusLabel").visible, false)
            const started = Date.now()
            fake.loginSucceeded("Ann Smith", "token")
            compare(page.busy, false)
            compare(child("statusLabel").text, "Welcome, Ann Smith.")
            verify(Qt.colorEqual(child("statusLabel").color, "#5CE68C"))
            compare(loggedInSpy.count, 0)
            // The typed password is spent; user name and choice stay.
            compare(child("passwordField").text, "")
            compare(child("usernameField").text, "ann")
            compare(child("rememberBox").checked, true)
            loggedInSpy.wait(1000)
            const elapsed = Date.now() - started
            // A 500 ms Timer is a coarse timer: Qt may fire it a little early
            // (measured 472 ms on a busy machine), never at once.
            verify(elapsed >= 450, "loggedIn after " + elapsed + " ms")
            compare(loggedInSpy.count, 1)
        }

        function test_twoSuccessesGiveOneHandOver() {
            fake.loginSucceeded("First", "t1")
            wait(200)
            fake.loginSucceeded("Second", "t2")
            compare(child("statusLabel").text, "Welcome, Second.")
            loggedInSpy.wait(1000)
            wait(500)
            compare(loggedInSpy.count, 1)
        }

        function test_resumedSessionGreetsWithoutInput() {
            fake.loginSucceeded("Resumed", "t")
            compare(child("statusLabel").text, "Welcome, Resumed.")
            loggedInSpy.wait(1000)
        }

        function test_coveredPageNeitherGreetsNorHandsOver() {
            typeInto("usernameField", "ann")
            typeInto("passwordField", "pw")
            fake.verificationRequired("ann_real")
            compare(verifySpy.count, 1)
            compare(verifySpy.signalArguments[0][0], "ann_real")
            stack.push(coverComponent, {}, StackView.Immediate)
            compare(page.StackView.status, StackView.Inactive)
            fake.loginSucceeded("Ann", "t")
            wait(700)
            compare(loggedInSpy.count, 0)
            compare(child("statusLabel").text, "")
            compare(page.twoFactorMode || page.setupMode, false)
            compare(child("passwordField").text, "", "a sign-in completed elsewhere spends the password too")
            stack.pop(StackView.Immediate)
            tryCompare(page.StackView, "status", StackView.Active)
            compare(loggedInSpy.count, 0)
        }

        function test_failureKeepsModeAndTexts_data() {
            return [
                { tag: "refused", message: "Wrong password.", shown: true },
                { tag: "no answer", message: "Can't reach the Kavlo server.", shown: true },
                { tag: "empty error", message: "", shown: false }
            ]
        }

        function test_failureKeepsModeAndTexts(data) {
            signInAs("ann", "pw")
            fake.loginFailed(data.message)
            compare(page.busy, false)
            const status = child("statusLabel")
            compare(status.text, data.message)
            compare(status.visible, data.shown)
            if (data.shown)
                verify(Qt.colorEqual(status.color, "#FF6B6B"))
            compare(child("usernameField").text, "ann")
            compare(child("passwordField").text, "pw")
            compare(button().canSubmit, true)
            compare(child("signInForm").visible, true)
            // The next attempt empties the line first.
            mouseClick(button())
            compare(status.text, "")
        }

        function test_verificationRequiredPassesTheServiceName() {
            signInAs("ann@example.com", "pw")
            fake.loginFailed("old")
            mouseClick(button())
            fake.verificationRequired("ann")
            compare(page.busy, false)
            compare(child("statusLabel").text, "")
            compare(verifySpy.count, 1)
            compare(verifySpy.signalArguments[0][0], "ann")
            compare(child("signInForm").visible, true)
        }

        function test_links() {
            mouseClick(child("forgotLink"))
            compare(forgotSpy.count, 1)
            mouseClick(child("createAccountLink"))
            compare(createSpy.count, 1)
        }

        // ---- Setup mode ------------------------------------------------------

        function enterSetupMode() {
            signInAs("ann@example.com", "first")
            fake.passwordSetupRequired("ann")
            compare(page.busy, false)
            compare(page.setupMode, true)
        }

        function test_setupModeLooks() {
            signInAs("ann", "pw")
            fake.loginFailed("old message")
            mouseClick(button())
            fake.passwordSetupRequired("ann_real")
            compare(child("statusLabel").text, "")
            compare(child("subtitle").text, "create your password")
            compare(child("subtitle").font.capitalization, Font.AllUppercase)
            compare(button().text, "CREATE PASSWORD")
            compare(child("forgotLink").text, "Back to sign in")
            compare(child("createAccountLink").visible, false)
            compare(child("signInForm").visible, false)
            compare(child("setupForm").visible, true)
            compare(child("setupExplanation").text,
                    "@ann_real doesn't have a password yet. Create one to finish setting up the account.")
            compare(checklistMarks(), "○○○○○")
        }

        function test_setupCondition_data() {
            return [
                { tag: "nothing", pw: "", confirm: "", marks: "○○○○○", ok: false },
                { tag: "small letters only", pw: "abcdefgh", confirm: "abcdefgh", marks: "✓○✓○○", ok: false },
                { tag: "seven characters", pw: "Ab1!xyz", confirm: "Ab1!xyz", marks: "○✓✓✓✓", ok: false },
                { tag: "all rules, no confirmation", pw: "Abcdef1!", confirm: "", marks: "✓✓✓✓✓", ok: false },
                { tag: "differs in case", pw: "Abcdef1!", confirm: "abcdef1!", marks: "✓✓✓✓✓", ok: false },
                { tag: "differs in a character", pw: "Abcdef1!", confirm: "Abcdef1?", marks: "✓✓✓✓✓", ok: false },
                { tag: "all rules, same", pw: "Abcdef1!", confirm: "Abcdef1!", marks: "✓✓✓✓✓", ok: true }
            ]
        }

        function test_setupCondition(data) {
            enterSetupMode()
            child("newPasswordField").text = data.pw
            child("confirmPasswordField").text = data.confirm
            compare(checklistMarks(), data.marks)
            compare(button().canSubmit, data.ok)
            mouseClick(child("confirmPasswordField"))
            keyClick(Qt.Key_Return)
            compare(callsNamed("completeInitialPasswordSetup").length, data.ok ? 1 : 0)
            if (data.ok) {
                compare(fake.lastCall().args, ["ann", data.pw])
                compare(button().text, "CREATING…")
            }
        }

        function test_checklistColoursAndNoSession() {
            enterSetupMode()
            typeInto("newPasswordField", "abcdefgh")
            const column = child("policyColumn")
            let lengthRow, upperRow
            for (let i = 0; i < column.children.length; ++i) {
                const row = column.children[i]
                if (row.modelData && row.modelData.key === "lengthOk") lengthRow = row
                if (row.modelData && row.modelData.key === "upperOk") upperRow = row
            }
            verify(Qt.colorEqual(findChild(lengthRow, "ruleMark").color, "#5CE68C"))
            verify(Qt.colorEqual(findChild(lengthRow, "ruleLabel").color, Theme.textSecondary))
            compare(findChild(upperRow, "ruleMark").text, "○")
            verify(Qt.colorEqual(findChild(upperRow, "ruleMark").color, Theme.textDimmer))
            verify(Qt.colorEqual(findChild(upperRow, "ruleLabel").color, Theme.textDim))
            compare(findChild(upperRow, "ruleLabel").text, "One uppercase letter")
            page.session = null
            compare(checklistMarks(), "○○○○○")
            compare(button().canSubmit, false)
        }

        function test_setupEnterOnlyInConfirmation() {
            enterSetupMode()
            typeInto("newPasswordField", "Abcdef1!")
            keyClick(Qt.Key_Return)
            typeInto("confirmPasswordField", "Abcdef1!")
            compare(callsNamed("completeInitialPasswordSetup").length, 0)
            const reveal = child("newRevealHint")
            mouseClick(reveal)
            compare(child("newPasswordField").echoMode, TextInput.Normal)
            compare(child("confirmPasswordField").echoMode, TextInput.Password)
            keyClick(Qt.Key_Return)
            compare(callsNamed("completeInitialPasswordSetup").length, 1)
            fake.passwordSetupFailed("Couldn't set your password.")
            compare(page.busy, false)
            compare(page.setupMode, true)
            compare(child("statusLabel").text, "Couldn't set your password.")
            verify(Qt.colorEqual(child("statusLabel").color, "#FF6B6B"))
            compare(child("newPasswordField").text, "Abcdef1!")
            compare(child("confirmPasswordField").text, "Abcdef1!")
        }

        function test_backToSignInKeepsEverything() {
            enterSetupMode()
            typeInto("newPasswordField", "Abcdef1!")
            fake.passwordSetupFailed("bad")
            mouseClick(child("forgotLink"))
            compare(page.setupMode, false)
            compare(forgotSpy.count, 0)
            compare(child("statusLabel").text, "")
            compare(child("signInForm").visible, true)
            compare(child("usernameField").text, "ann@example.com")
            compare(child("passwordField").text, "first")
            compare(button().text, "LOG IN")
            mouseClick(button())
            fake.passwordSetupRequired("ann")
            compare(child("newPasswordField").text, "Abcdef1!")
            compare(checklistMarks(), "✓✓✓✓✓")
        }

        function test_setupSuccessSpendsPasswords() {
            enterSetupMode()
            child("newPasswordField").text = "Abcdef1!"
            child("confirmPasswordField").text = "Abcdef1!"
            mouseClick(button())
            fake.loginSucceeded("Ann", "t")
            compare(child("statusLabel").text, "Welcome, Ann.")
            compare(child("newPasswordField").text, "")
            compare(child("confirmPasswordField").text, "")
            compare(child("passwordField").text, "")
            loggedInSpy.wait(1000)
        }

        // ---- Two-factor mode -------------------------------------------------

        function enterTwoFactorMode() {
            signInAs("bob@example.com", "pw")
            fake.twoFactorRequired("bob")
            compare(page.busy, false)
            compare(page.twoFactorMode, true)
        }

        function test_twoFactorLooks() {
            enterTwoFactorMode()
            compare(child("subtitle").text, "enter your code")
            compare(button().text, "VERIFY")
            compare(child("forgotLink").text, "Back to sign in")
            compare(child("createAccountLink").visible, false)
            compare(child("twoFactorForm").visible, true)
            compare(child("twoFactorExplanation").text,
                    "We emailed a code to @bob. Enter it below to finish signing in.")
        }

        function test_twoFactorCondition_data() {
            return [
                { tag: "five digits", typed: "12345", code: "12345", ok: false },
                { tag: "six digits", typed: "123456", code: "123456", ok: true },
                { tag: "a seventh is refused", typed: "1234567", code: "123456", ok: true },
                { tag: "letters are sent as typed", typed: "ab cd!", code: "ab cd!", ok: true },
                { tag: "a long paste keeps six", typed: "", paste: "98765432", code: "987654", ok: true }
            ]
        }

        function test_twoFactorCondition(data) {
            enterTwoFactorMode()
            const field = child("twoFactorCodeField")
            mouseClick(field)
            for (const ch of data.typed)
                keyClick(ch)
            if (data.paste) {
                clipboardSource.text = data.paste
                clipboardSource.selectAll()
                clipboardSource.copy()
                field.paste()
            }
            compare(field.text, data.code)
            compare(button().canSubmit, data.ok)
            keyClick(Qt.Key_Return)
            compare(callsNamed("submitTwoFactorCode").length, data.ok ? 1 : 0)
            if (data.ok) {
                compare(fake.lastCall().args, ["bob", data.code])
                compare(button().text, "VERIFYING…")
                compare(field.enabled, false)
            }
        }

        function test_twoFactorWrongCodeThenSuccess() {
            enterTwoFactorMode()
            child("twoFactorCodeField").text = "000000"
            mouseClick(button())
            fake.loginFailed("Invalid code.")
            compare(page.twoFactorMode, true)
            compare(child("twoFactorCodeField").text, "000000")
            compare(child("statusLabel").text, "Invalid code.")
            compare(child("twoFactorCodeField").enabled, true)
            child("twoFactorCodeField").text = "123456"
            mouseClick(button())
            compare(child("statusLabel").text, "")
            fake.loginSucceeded("Bob", "t")
            compare(child("twoFactorCodeField").text, "")
            loggedInSpy.wait(1000)
        }

        // ---- Sign-out -----------------------------------------------------------

        function test_signOutReturnsToPlainSignIn_data() {
            return [
                { tag: "from sign-in", mode: "" },
                { tag: "from two-factor", mode: "twoFactor" },
                { tag: "from setup", mode: "setup" }
            ]
        }

        function test_signOutReturnsToPlainSignIn(data) {
            mouseClick(child("rememberBox"))
            mouseClick(child("revealHint"))
            if (data.mode === "twoFactor") {
                enterTwoFactorMode()
                child("twoFactorCodeField").text = "123456"
            } else if (data.mode === "setup") {
                enterSetupMode()
                child("newPasswordField").text = "Abcdef1!"
                child("confirmPasswordField").text = "Abcdef1!"
                mouseClick(child("newRevealHint"))
            } else {
                signInAs("ann", "pw")
            }
            mouseClick(button())
            fake.loginSucceeded("Someone", "t")
            loggedInSpy.wait(1000)
            stack.push(coverComponent, {}, StackView.Immediate)

            // Whatever a field still holds, the sign-out empties it.
            child("passwordField").text = "left over"
            fake.loggedOut()
            stack.pop(null, StackView.Immediate)

            compare(page.setupMode, false)
            compare(page.twoFactorMode, false)
            compare(child("signInForm").visible, true)
            compare(child("subtitle").text, "sign in")
            compare(button().text, "LOG IN")
            compare(button().canSubmit, false)
            for (const name of ["passwordField", "newPasswordField", "confirmPasswordField", "twoFactorCodeField"])
                compare(child(name).text, "", name)
            compare(child("revealHint").shown, false)
            compare(child("newRevealHint").shown, false)
            compare(child("passwordField").echoMode, TextInput.Password)
            compare(child("usernameField").text.length > 0, true)
            compare(child("rememberBox").checked, true)
            compare(child("statusLabel").text, "Welcome, Someone.")
        }

        // ---- Layout ---------------------------------------------------------------

        function test_cardWidth_data() {
            return [
                { tag: "320", width: 320, card: 272 },
                { tag: "407", width: 407, card: 359 },
                { tag: "408", width: 408, card: 360 },
                { tag: "900", width: 900, card: 360 }
            ]
        }

        function test_cardWidth(data) {
            stack.anchors.fill = undefined
            stack.width = data.width
            stack.height = 760
            const card = child("card")
            compare(card.width, data.card)
            compare(card.x, (data.width - data.card) / 2)
            compare(child("passwordField").parent.width, data.card)
        }

        function test_cardPlacement() {
            const card = child("card")
            const frame = card.parent.parent
            compare(card.y, Math.max((frame.contentHeight - card.height) / 2, 48))
            verify(card.y > 48)
            compare(frame.interactive, false)
            // A status line moves a centred card by half its height and spacing.
            const before = card.y
            fake.loginFailed("A message")
            tryCompare(card, "y", before - (child("statusLabel").height + 18) / 2)

            stack.anchors.fill = undefined
            stack.width = 420
            stack.height = 300
            tryCompare(card, "y", 48)
            compare(frame.contentHeight, card.height + 96)
            compare(frame.interactive, true)
            stack.height = 760
            tryCompare(card, "y", (frame.contentHeight - card.height) / 2)
        }

        function test_entrance() {
            const fresh = createTemporaryObject(stackComponent, root, { session: fake })
            const card = findChild(fresh.currentItem, "card")
            const frame = card.parent.parent
            verify(card.opacity < 0.5)
            const rest = Math.max((frame.contentHeight - card.height) / 2, 48)
            verify(card.y > rest)
            tryCompare(card, "opacity", 1, 1000)
            tryCompare(card, "y", rest)
        }

        function test_fieldFocusBorder() {
            const box = child("usernameField").parent
            compare(box.height, 46)
            compare(box.radius, 10)
            compare(box.border.width, 1)
            verify(Qt.colorEqual(box.border.color, Theme.border))
            mouseClick(child("usernameField"))
            compare(box.border.width, 1.4)
            verify(!Qt.colorEqual(box.border.color, Theme.accent), "the colour fades in")
            tryVerify(() => Qt.colorEqual(box.border.color, Theme.accent), 500)
        }

        function test_paletteChangeRecoloursAtOnce() {
            const box = child("usernameField").parent
            Theme.currentId = "paper"
            verify(Qt.colorEqual(box.color, "#FFFFFF"))
            verify(Qt.colorEqual(child("usernameField").color, "#1E1B15"))
            verify(Qt.colorEqual(child("subtitle").color, "#7A7261"))
            verify(Qt.colorEqual(findChild(child("usernameField"), "placeholder").color, "#A69C88"))
            // Only the box border fades, like any other change of it.
            tryVerify(() => Qt.colorEqual(box.border.color, "#DDD6C6"), 500)
            Theme.currentId = "kavlo"
        }

        function test_placeholderFollowsTextAndComposition() {
            const field = child("usernameField")
            const placeholder = findChild(field, "placeholder")
            compare(placeholder.text, "Username or email")
            compare(placeholder.visible, true)
            compare(placeholder.font.pixelSize, 15)
            field.text = "a"
            compare(placeholder.visible, false)
            field.text = ""
            compare(placeholder.visible, true)
            // A composition hides it before anything is committed.
            mouseClick(field)
            composer.compose(field, "ü")
            compare(field.text, "")
            compare(placeholder.visible, false)
            composer.compose(field, "")
            compare(placeholder.visible, true)
        }
    }
}
