import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The registration page driven through its fields, tiles and keys, answered
// by the shared stand-in session (and, for the password rules, by the real
// session object, whose rules the checklist shows).
Item {
    id: root
    width: 420
    height: 900


    Component {
        id: pageComponent
        SignupPage { anchors.fill: parent }
    }

    Component {
        id: realSessionComponent
        AuthClient {}
    }

    // Source of pasted text.
    TextInput { id: clipboardSource; visible: false }

    SignalSpy { id: signedUpSpy; signalName: "signedUp" }
    SignalSpy { id: backSpy; signalName: "back" }

    ScreenTestCase {
        id: tc
        name: "SignupPage"
        when: windowShown
        subject: page

        readonly property string picture: "qrc:/qt/qml/Kavlo/assets/logo-512.png"
        readonly property var validDetails: ({
            usernameField: "ann", emailField: "ann@example.org",
            passwordField: "Abcdef1!", confirmPasswordField: "Abcdef1!", captchaAnswerField: "x7k2"
        })

        property var fake
        property var page

        function openPage(properties, session) {
            fake = makeSession()
            const props = Object.assign({ session: session === undefined ? fake : session }, properties || {})
            page = createTemporaryObject(pageComponent, root, props)
            verify(page)
            for (const spy of [signedUpSpy, backSpy]) {
                spy.clear()
                spy.target = page
            }
        }

        function cleanup() {
            Theme.currentId = "kavlo"
            root.width = 420
            root.height = 900
        }

        function callsNamed(name) { return fake.calls.filter(c => c.name === name) }

        function paste(name, text) {
            clipboardSource.text = text
            clipboardSource.selectAll()
            clipboardSource.copy()
            child(name).paste()
        }

        function fill(details) {
            for (const name in details)
                child(name).text = details[name]
        }

        // A page at step 0 with a CAPTCHA on show and every detail valid.
        function readyToSignUp() {
            openPage()
            fake.captchaReady("c1", picture)
            fill(validDetails)
            verify(button().canSubmit)
        }

        // A page at the code step for `name`.
        function atCodeStep(name) {
            openPage({ skipToVerify: true, prefillUsername: name })
            compare(page.step, 1)
        }

        function button() { return child("actionButton") }
        function status() { return child("statusLabel") }

        // ---- Entry --------------------------------------------------------

        function test_entry_data() {
            return [
                { tag: "fresh", props: {}, step: 0, captchas: 1 },
                { tag: "verify without a user name", props: { skipToVerify: true, prefillUsername: "" },
                  step: 0, captchas: 1 },
                { tag: "verify with a user name", props: { skipToVerify: true, prefillUsername: "bob" },
                  step: 1, captchas: 0 },
                { tag: "user name without verify", props: { prefillUsername: "bob" }, step: 0, captchas: 1 }
            ]
        }

        function test_entry(data) {
            openPage(data.props)
            compare(page.step, data.step)
            compare(callsNamed("requestCaptcha").length, data.captchas)
            compare(fake.calls.length, data.captchas, "nothing else is sent")
            compare(child("detailsColumn").visible, data.step === 0)
            compare(child("codeColumn").visible, data.step === 1)
            compare(child("rememberRow").visible, data.step === 0)
            compare(status().visible, false)
            compare(findChild(child("header"), "pageTitle").text, "Create account")
            if (data.step === 1) {
                compare(child("codePrompt").text, "Enter the 6-digit code we emailed to verify bob.")
                verify(child("codeField").activeFocus, "the code step starts in the code field")
                compare(button().text, "VERIFY CODE")
                // No way back from the code step.
                mouseClick(findChild(child("header"), "backChevron"))
                compare(backSpy.count, 0)
            } else {
                verify(child("captchaBusy").running, "no picture yet")
                compare(button().text, "CREATE ACCOUNT")
                verify(!child("usernameField").activeFocus)
                mouseClick(findChild(child("header"), "backChevron"))
                compare(backSpy.count, 1)
            }
        }

        // ---- The enabling rule ----------------------------------------------

        function test_canSubmit_data() {
            return [
                { tag: "all valid", set: {}, ok: true },
                { tag: "user name of 2", set: { usernameField: "an" }, ok: false },
                { tag: "user name of 3 spaces", set: { usernameField: "   " }, ok: true },
                { tag: "no e-mail", set: { emailField: "" }, ok: false },
                { tag: "weak password", set: { passwordField: "abcdefgh", confirmPasswordField: "abcdefgh" },
                  ok: false },
                { tag: "confirmation differs in case", set: { confirmPasswordField: "ABCDEF1!" }, ok: false },
                { tag: "confirmation with a trailing space", set: { confirmPasswordField: "Abcdef1! " },
                  ok: false },
                { tag: "no answer", set: { captchaAnswerField: "" }, ok: false },
                { tag: "no CAPTCHA id after a failed load", captchaId: "", ok: false },
                { tag: "busy", busy: true, ok: false },
                { tag: "code of 5", code: "12345", ok: false },
                { tag: "code of 6", code: "123456", ok: true },
                { tag: "code of 6 while busy", code: "123456", busy: true, ok: false }
            ]
        }

        function test_canSubmit(data) {
            if (data.code !== undefined) {
                atCodeStep("ann")
                child("codeField").text = data.code
            } else {
                openPage()
                if (data.captchaId === undefined)
                    fake.captchaReady("c1", picture)
                else
                    fake.captchaFailed("Couldn't load a CAPTCHA.")
                fill(Object.assign({}, validDetails, data.set || {}))
            }
            if (data.busy)
                page.busy = true
            compare(button().canSubmit, data.ok)
            tryVerify(() => Qt.colorEqual(button().color, data.ok ? Theme.accent : Theme.surfaceAlt), 10000)
            verify(Qt.colorEqual(findChild(button(), "buttonLabel").color,
                                 data.ok ? Theme.accentText : Theme.textDimmer))
            compare(child("actionArea").enabled, data.ok)
            compare(child("actionArea").cursorShape, data.ok ? Qt.PointingHandCursor : Qt.ArrowCursor)
            const sentBefore = fake.calls.length
            mouseClick(button())
            compare(fake.calls.length, sentBefore + (data.ok ? 1 : 0))
        }

        // ---- Replies --------------------------------------------------------

        function test_failedSignupBringsNewCaptcha() {
            readyToSignUp()
            page.rememberChecked = true
            mouseClick(button())
            compare(callsNamed("signUp")[0].args,
                    ["ann", "ann@example.org", "Abcdef1!", "c1", "x7k2", true])
            compare(page.busy, true)
            compare(button().text, "PLEASE WAIT…")
            compare(child("usernameField").enabled, false)
            compare(child("refreshArea").enabled, false)
            compare(findChild(child("header"), "backArea").enabled, false)

            fake.signupFailed("That username is taken.")
            compare(page.busy, false)
            compare(page.step, 0)
            compare(status().text, "That username is taken.")
            verify(Qt.colorEqual(status().color, "#FF6B6B"))
            compare(callsNamed("requestCaptcha").length, 2, "a refused sign-up asks for a new picture")
            verify(child("captchaBusy").running)
            // Until the new picture arrives the old one can still be sent.
            compare(page.captchaId, "c1")
            compare(child("captchaAnswerField").text, "x7k2")
            verify(button().canSubmit)
            compare(child("passwordField").text, "Abcdef1!", "the details stay for a correction")

            fake.captchaReady("c2", picture + "?2")
            compare(page.captchaId, "c2")
            compare(child("captchaAnswerField").text, "")
            verify(!button().canSubmit)
            verify(!child("captchaBusy").running)
            compare(status().text, "That username is taken.", "a new picture leaves the message")
            compare(page.rememberChecked, true, "the choice survives the failure and the new picture")
        }

        function test_captchaThatNeverLoads() {
            openPage()
            fake.captchaFailed("Can't reach the Kavlo server.")
            compare(status().text, "Can't reach the Kavlo server.")
            verify(Qt.colorEqual(status().color, "#FF6B6B"))
            verify(child("captchaBusy").running)
            fill(validDetails)
            verify(!button().canSubmit)
            keyClick(Qt.Key_Return)
            // The refresh tile stays usable after a failed load.
            mouseClick(child("refreshTile"))
            compare(callsNamed("requestCaptcha").length, 2)
            compare(callsNamed("signUp").length, 0)
            fake.captchaReady("c9", picture)
            compare(child("captchaAnswerField").text, "")
            child("captchaAnswerField").text = "x7k2"
            verify(button().canSubmit)
            compare(status().text, "Can't reach the Kavlo server.")
        }

        function test_codeStepUsesServiceUserName() {
            readyToSignUp()
            child("usernameField").text = "ann "
            mouseClick(button())
            compare(callsNamed("signUp")[0].args[0], "ann ", "sent as typed")
            page.setStatus("old", "#FF6B6B")
            fake.signupSucceeded("Ann")
            compare(page.step, 1)
            compare(page.busy, false)
            compare(status().text, "")
            compare(child("codePrompt").text, "Enter the 6-digit code we emailed to verify Ann.")
            verify(child("codeField").activeFocus)
            verify(!child("rememberRow").visible)

            for (const ch of "123456")
                keyClick(ch)
            keyClick(Qt.Key_Return)
            compare(callsNamed("verifySignupCode")[0].args, ["Ann", "123456"])
            fake.signupVerifyFailed("Invalid or expired code.")
            compare(status().text, "Invalid or expired code.")
            verify(Qt.colorEqual(status().color, "#FF6B6B"))
            compare(child("codeField").text, "123456", "a refused code stays to be corrected")
            mouseClick(child("resendLink"))
            compare(callsNamed("resendSignupCode")[0].args, ["Ann"])
        }

        function test_resendGuard() {
            atCodeStep("bob")
            typeInto("codeField", "12")
            page.setStatus("Invalid or expired code.", "#FF6B6B")
            const link = child("resendLink")
            // The tap area reaches 6 px beyond the link.
            mouseClick(link, -5, link.height / 2)
            compare(callsNamed("resendSignupCode").length, 1)
            compare(page.busy, true)
            compare(status().text, "")
            compare(status().visible, false)
            compare(child("codeField").enabled, false)
            mouseClick(link)
            compare(callsNamed("resendSignupCode").length, 1, "one resend at a time")

            fake.signupCodeResent(true, "")
            compare(page.busy, false)
            compare(status().text, "Code resent -- check your email.")
            verify(Qt.colorEqual(status().color, "#5CE68C"))
            compare(child("codeField").text, "12")
            for (let i = 0; i < 3; ++i) {
                mouseClick(link)
                fake.signupCodeResent(false, "Couldn't resend the code.")
            }
            compare(callsNamed("resendSignupCode").length, 4)
            compare(status().text, "Couldn't resend the code.")
            verify(Qt.colorEqual(status().color, "#FF6B6B"))
        }

        // ---- The welcome and the hand-over ------------------------------------

        function test_welcomeHandsOverOnceAndLocks() {
            readyToSignUp()
            mouseClick(button())
            fake.signupSucceeded("ann")
            typeInto("codeField", "123456")
            keyClick(Qt.Key_Return)
            const sent = fake.calls.length

            const verifiedAt = Date.now()
            fake.signupVerified("<b>Ann</b> & co", "token")
            compare(page.busy, false)
            compare(status().text, "Welcome, <b>Ann</b> & co.")
            compare(status().textFormat, Text.PlainText)
            verify(Qt.colorEqual(status().color, "#5CE68C"))
            // The page stays alive under the home page: the secrets are gone.
            compare(child("passwordField").text, "")
            compare(child("confirmPasswordField").text, "")
            compare(child("codeField").text, "")
            compare(child("usernameField").text, "ann")

            // Nothing can send the code again during the welcome.
            compare(child("codeField").enabled, false)
            child("codeField").text = "123456"
            compare(button().canSubmit, false)
            mouseClick(button())
            mouseClick(child("resendLink"))
            child("codeField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(fake.calls.length, sent)

            compare(signedUpSpy.count, 0)
            signedUpSpy.wait(10000)
            verify(Date.now() - verifiedAt >= 450, "handed over after " + (Date.now() - verifiedAt) + " ms")
            // A second acceptance starts no second hand-over.
            fake.signupVerified("Ann", "token")
            verify(!child("enterTimer").running)
            compare(signedUpSpy.count, 1)
        }

        function test_markupInServiceTextsIsShownLiterally() {
            openPage()
            fake.signupSucceeded("<i>ann</i>")
            compare(child("codePrompt").textFormat, Text.PlainText)
            compare(child("codePrompt").text, "Enter the 6-digit code we emailed to verify <i>ann</i>.")
            fake.signupVerifyFailed("<a href='x'>link</a>")
            compare(status().textFormat, Text.PlainText)
            compare(status().text, "<a href='x'>link</a>")
        }

        // ---- Enter ------------------------------------------------------------

        function test_enterChainSendsNothing() {
            openPage()
            fake.captchaReady("c1", picture)
            const order = ["usernameField", "emailField", "passwordField", "confirmPasswordField",
                           "captchaAnswerField"]
            mouseClick(child(order[0]))
            for (let i = 1; i < order.length; ++i) {
                keyClick(i % 2 ? Qt.Key_Return : Qt.Key_Enter)
                verify(child(order[i]).activeFocus, order[i] + " has no focus")
            }
            compare(fake.calls.length, 1, "only the first CAPTCHA request")
        }

        function test_enterSendsOnlyWhatTheButtonWould_data() {
            return [
                { tag: "unequal passwords", set: { confirmPasswordField: "Abcdef1?" }, sent: 0 },
                { tag: "empty answer", set: { captchaAnswerField: "" }, sent: 0 },
                { tag: "complete", set: {}, sent: 1 }
            ]
        }

        function test_enterSendsOnlyWhatTheButtonWould(data) {
            readyToSignUp()
            fill(data.set)
            child("captchaAnswerField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(callsNamed("signUp").length, data.sent)
            compare(page.busy, data.sent === 1)
        }

        function test_enterInCodeFieldNeedsSixDigits() {
            atCodeStep("bob")
            typeInto("codeField", "12345")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(callsNamed("verifySignupCode").length, 0)
            compare(page.busy, false)
            keyClick("6")
            keyClick(Qt.Key_Enter)
            compare(callsNamed("verifySignupCode")[0].args, ["bob", "123456"])
        }

        // ---- Fields -------------------------------------------------------------

        function test_codeField_data() {
            return [
                { tag: "a letter", typed: "1a", code: "1" },
                { tag: "a space", typed: "1 2", code: "12" },
                { tag: "seventh digit typed", typed: "1234567", code: "123456" },
                { tag: "pasted 1 2", paste: "1 2", code: "12" },
                { tag: "pasted from an e-mail", paste: "123 456", code: "123456" },
                { tag: "pasted with a line end", paste: "123456\n", code: "123456" },
                { tag: "pasted with a tab", paste: "\t123\t456", code: "123456" },
                { tag: "eight digits pasted", paste: "12345678", code: "123456" },
                { tag: "paste into the middle keeps what was there", typed: "19", cursor: 1,
                  paste: "2345678", code: "123459" },
                { tag: "a pasted letter refuses the whole paste", typed: "1", paste: "23x4", code: "1" },
                { tag: "a pasted dash refuses the whole paste", paste: "123-456", code: "" }
            ]
        }

        function test_codeField(data) {
            atCodeStep("bob")
            const field = child("codeField")
            if (data.typed)
                typeInto("codeField", data.typed)
            if (data.cursor !== undefined)
                field.cursorPosition = data.cursor
            if (data.paste)
                paste("codeField", data.paste)
            compare(field.text, data.code)
            compare(field.maximumLength >= 6, true)
            verify(field.text.length <= 6)
        }

        function test_revealWorksWhileBusy() {
            readyToSignUp()
            const hint = child("revealHint")
            const password = child("passwordField")
            compare(hint.text, "SHOW")
            mouseClick(hint)
            compare(hint.text, "HIDE")
            compare(password.echoMode, TextInput.Normal)
            compare(child("confirmPasswordField").echoMode, TextInput.Password)
            mouseClick(button())
            compare(page.busy, true)
            mouseClick(hint)
            compare(hint.text, "SHOW")
            compare(password.echoMode, TextInput.Password)
            compare(password.text, "Abcdef1!")
        }

        function test_rememberChoice() {
            openPage()
            fake.captchaReady("c1", picture)
            const box = child("rememberBox")
            const label = child("rememberLabel")
            mouseClick(box, -5, box.height + 5)
            compare(page.rememberChecked, true)
            compare(findChild(box, "rememberMark").visible, true)
            verify(Qt.colorEqual(box.color, Theme.accent))
            mouseClick(label)
            compare(page.rememberChecked, false)
            verify(Qt.colorEqual(box.color, "transparent"))
            mouseClick(box, -8, box.height / 2)
            compare(page.rememberChecked, false, "beyond the 6 px reach")
            mouseClick(box)
            fill(validDetails)
            mouseClick(button())
            mouseClick(box)
            mouseClick(label)
            compare(page.rememberChecked, true, "taps while busy change nothing")
            compare(callsNamed("signUp")[0].args[5], true)
            fake.signupFailed("No.")
            fake.captchaReady("c2", picture)
            compare(page.rememberChecked, true)
        }

        function test_checklist_data() {
            return [
                { tag: "empty", password: "", marks: "○○○○○" },
                { tag: "seven of four kinds", password: "Ab1!xyz", marks: "○✓✓✓✓" },
                { tag: "the eighth", password: "Ab1!xyzw", marks: "✓✓✓✓✓" },
                { tag: "letters and digits", password: "abcXYZ12", marks: "✓✓✓✓○" },
                { tag: "then a space", password: "abcXYZ12 ", marks: "✓✓✓✓✓" },
                { tag: "an accented letter", password: "é", marks: "○○○○✓" },
                { tag: "an emoji counts two", password: "Ab1xyz😀", marks: "✓✓✓✓✓" },
                { tag: "no session", password: "Ab1!xyzw", session: null, marks: "○○○○○" }
            ]
        }

        function test_checklist(data) {
            const real = createTemporaryObject(realSessionComponent, root)
            openPage({}, data.session === null ? null : real)
            child("passwordField").text = data.password
            const column = child("policyColumn")
            let marks = ""
            for (let i = 0; i < column.children.length; ++i) {
                const row = column.children[i]
                if (row.modelData === undefined)
                    continue
                const mark = findChild(row, "ruleMark")
                const label = findChild(row, "ruleLabel")
                marks += mark.text
                verify(Qt.colorEqual(mark.color, mark.text === "✓" ? "#5CE68C" : Theme.textDimmer))
                verify(Qt.colorEqual(label.color, mark.text === "✓" ? Theme.textSecondary : Theme.textDim))
            }
            compare(marks, data.marks)
            // The confirmation has no say in the checklist.
            child("confirmPasswordField").text = "different"
            compare(column.policy.allOk === true, data.marks === "✓✓✓✓✓")
        }

        // ---- Layout -------------------------------------------------------------

        function test_cardWidth_data() {
            return [
                { tag: "phone", width: 360, card: 312 },
                { tag: "408", width: 408, card: 360 },
                { tag: "wide", width: 1180, card: 360 }
            ]
        }

        function test_cardWidth(data) {
            root.width = data.width
            openPage()
            const card = child("card")
            compare(card.width, data.card)
            compare(card.x, (data.width - data.card) / 2)
            compare(child("captchaBox").width, 180)
            compare(child("captchaBox").height, 70)
            // The status line takes room only with a text.
            const before = card.implicitHeight
            fake.captchaFailed("A long message that wraps within the card width, however narrow it is, "
                               + "and keeps going for a while.")
            tryVerify(() => card.implicitHeight > before + 18, 10000)
            verify(status().lineCount > 1)
            compare(status().width, data.card)
        }

        function test_tallCardScrolls() {
            root.height = 500
            openPage()
            const card = child("card")
            const frame = card.parent.parent
            tryVerify(() => card.implicitHeight > 500 - 96, 10000)
            compare(card.y, 48)
            compare(frame.contentHeight, card.implicitHeight + 96)
            root.height = 900
        }

        function test_pulseStopsWhereItIs() {
            readyToSignUp()
            mouseClick(button())
            tryVerify(() => button().opacity < 0.9, 10000)
            fake.signupFailed("No.")
            const left = button().opacity
            verify(left >= 0.55 && left < 1)
            waitForRendering(page)
            compare(button().opacity, left)
        }
    }
}
