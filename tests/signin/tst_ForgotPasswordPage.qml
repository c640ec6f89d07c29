import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The password reset page, a new instance per visit as the main window makes
// it, driven through its fields and buttons and answered by a stand-in session.
Item {
    id: root
    width: 420
    height: 760


    Component {
        id: pageComponent
        ForgotPasswordPage { anchors.fill: parent }
    }

    // Source of pasted text.
    TextInput { id: clipboardSource; visible: false }

    SignalSpy { id: backSpy; signalName: "back" }

    ScreenTestCase {
        name: "ForgotPasswordPage"
        when: windowShown
        subject: page

        property var fake
        property var page

        function init() {
            fake = makeSession()
            page = createTemporaryObject(pageComponent, root, { session: fake })
            backSpy.clear()
            backSpy.target = page
        }

        function cleanup() {
            Theme.currentId = "kavlo"
        }

        function button() { return child("actionButton") }
        function status() { return child("statusLabel") }
        function callsNamed(name) { return fake.calls.filter(c => c.name === name) }

        function toStep1(user) {
            typeInto("usernameField", user)
            keyClick(Qt.Key_Return)
            compare(page.busy, true)
            fake.passwordResetRequested(true, "")
            compare(page.step, 1)
        }

        function toStep2() {
            toStep1("ann")
            child("codeField").text = "123456"
            mouseClick(button())
            fake.passwordResetCodeVerified(true, "")
            compare(page.step, 2)
        }

        function test_freshPage() {
            compare(page.step, 0)
            compare(child("step0").visible, true)
            compare(child("step1").visible, false)
            compare(status().visible, false)
            compare(button().text, "SEND CODE")
            compare(button().canSubmit, false)
            verify(Qt.colorEqual(button().color, Theme.surfaceAlt))
            // Enter in the empty field and a click on the button send nothing.
            mouseClick(child("usernameField"))
            keyClick(Qt.Key_Return)
            mouseClick(button())
            compare(fake.calls.length, 0)
            compare(page.busy, false)
        }

        function test_codeRequestSendsNameAsTyped() {
            typeInto("usernameField", " Ann ")
            verify(Qt.colorEqual(button().color, Theme.accent), "no fade on this page")
            mouseClick(button())
            compare(fake.lastCall().args, [" Ann "])
            compare(page.username, " Ann ")
            compare(page.busy, true)
            compare(button().text, "PLEASE WAIT…")
            compare(button().canSubmit, false)
            compare(child("usernameField").enabled, false)
            tryVerify(() => button().opacity < 0.9, 1000)
            fake.passwordResetRequested(true, "")
            compare(page.busy, false)
            compare(button().opacity, 1)
            compare(page.step, 1)
            compare(child("step0").visible, false)
            compare(child("codeExplanation").text, "Enter the 6-digit code we emailed to  Ann .")
            compare(button().text, "VERIFY CODE")
            compare(status().text, "")
        }

        function test_refusedCodeRequestThenRetry() {
            typeInto("usernameField", "nobody")
            keyClick(Qt.Key_Return)
            fake.passwordResetRequested(false, "No such user.")
            compare(page.step, 0)
            compare(page.busy, false)
            compare(status().text, "No such user.")
            verify(Qt.colorEqual(status().color, "#FF6B6B"))
            compare(child("usernameField").text, "nobody")
            typeInto("usernameField", "2")
            keyClick(Qt.Key_Return)
            compare(status().text, "", "a new request empties the line")
            compare(page.username, "nobody2")
            fake.passwordResetRequested(true, "")
            compare(page.step, 1)
        }

        function test_codeFieldTakesDigitsOnly_data() {
            return [
                { tag: "typed with a letter", typed: "12a3", paste: "", code: "123" },
                { tag: "seventh digit", typed: "1234567", paste: "", code: "123456" },
                { tag: "long paste keeps six", typed: "", paste: "98765432", code: "987654" },
                { tag: "paste with a letter is refused", typed: "", paste: "12x4", code: "" }
            ]
        }

        function test_codeFieldTakesDigitsOnly(data) {
            toStep1("ann")
            typeInto("codeField", data.typed)
            if (data.paste) {
                clipboardSource.text = data.paste
                clipboardSource.selectAll()
                clipboardSource.copy()
                child("codeField").paste()
            }
            compare(child("codeField").text, data.code)
        }

        function test_codeStep() {
            toStep1("ann")
            typeInto("codeField", "12345")
            compare(button().canSubmit, false)
            keyClick(Qt.Key_Return)
            compare(callsNamed("verifyPasswordResetCode").length, 0)
            keyClick("6")
            compare(button().canSubmit, true)
            child("usernameField").text = "changed"   // hidden; not what is sent
            keyClick(Qt.Key_Return)
            compare(fake.lastCall().args, ["ann", "123456"])
            compare(child("resendLink").visible, true)
            mouseClick(child("resendLink"))
            compare(callsNamed("requestPasswordReset").length, 1, "resend is disabled while busy")
            fake.passwordResetCodeVerified(false, "Invalid or expired code.")
            compare(page.step, 1)
            compare(status().text, "Invalid or expired code.")
            compare(child("codeField").text, "123456")

            // Resend: the step stays, the line empties, the code stays.
            child("usernameField").text = "ann"
            mouseClick(child("resendLink"))
            compare(fake.lastCall().name, "requestPasswordReset")
            compare(fake.lastCall().args, ["ann"])
            compare(page.busy, true)
            fake.passwordResetRequested(true, "")
            compare(page.step, 1)
            compare(status().text, "")
            compare(child("codeField").text, "123456")

            mouseClick(child("resendLink"))
            fake.passwordResetRequested(false, "Slow down.")
            compare(page.step, 1)
            compare(status().text, "Slow down.")

            mouseClick(button())
            fake.passwordResetCodeVerified(true, "")
            compare(page.step, 2)
            compare(button().text, "RESET PASSWORD")
            compare(status().text, "")
        }

        function test_newPasswordCondition_data() {
            return [
                { tag: "empty", pw: "", confirm: "", ok: false },
                { tag: "breaks a rule", pw: "abcdefg1!", confirm: "abcdefg1!", ok: false },
                { tag: "no confirmation", pw: "Abcdef1!", confirm: "", ok: false },
                { tag: "differs in case", pw: "Abcdef1!", confirm: "ABcdef1!", ok: false },
                { tag: "all met", pw: "Abcdef1!", confirm: "Abcdef1!", ok: true }
            ]
        }

        function test_newPasswordCondition(data) {
            toStep2()
            child("newPasswordField").text = data.pw
            child("confirmPasswordField").text = data.confirm
            compare(button().canSubmit, data.ok)
            mouseClick(child("newPasswordField"))
            keyClick(Qt.Key_Return)
            compare(callsNamed("completePasswordReset").length, 0, "Enter in the new password never sends")
            mouseClick(child("confirmPasswordField"))
            keyClick(Qt.Key_Return)
            compare(callsNamed("completePasswordReset").length, data.ok ? 1 : 0)
            if (data.ok)
                compare(fake.lastCall().args, [data.pw])
        }

        function test_newPasswordStep() {
            toStep2()
            typeInto("newPasswordField", "Abcdef1!")
            const column = child("policyColumn")
            let met = 0
            for (let i = 0; i < column.children.length; ++i)
                if (column.children[i].met)
                    ++met
            compare(met, 5)
            typeInto("confirmPasswordField", "Abcdef1!")
            mouseClick(button())
            compare(page.busy, true)
            // The reveal toggle works while the request is out.
            mouseClick(child("revealHint"))
            compare(child("revealHint").text, "HIDE")
            compare(child("newPasswordField").echoMode, TextInput.Normal)
            compare(child("confirmPasswordField").echoMode, TextInput.Password)
            fake.passwordResetCompleted(false, "Couldn't reset your password.")
            compare(page.step, 2)
            compare(status().text, "Couldn't reset your password.")
            compare(child("newPasswordField").text, "Abcdef1!")
            compare(child("confirmPasswordField").text, "Abcdef1!")
            mouseClick(button())
            fake.passwordResetCompleted(true, "")
            compare(page.step, 3)
            compare(status().visible, false)
            compare(button().text, "BACK TO SIGN IN")
            compare(button().canSubmit, true)
            mouseClick(button())
            compare(backSpy.count, 1)
        }

        function test_backArrowInEveryStep_data() {
            return [ { tag: "0", step: 0 }, { tag: "1, waiting", step: 1 }, { tag: "3", step: 3 } ]
        }

        function test_backArrowInEveryStep(data) {
            if (data.step === 1) {
                toStep1("ann")
                mouseClick(child("resendLink"))
                compare(page.busy, true)
            } else {
                page.step = data.step
            }
            mouseClick(child("backArrow"))
            compare(backSpy.count, 1)
        }

        // A reset page answers only what it asked for itself: an answer to a
        // request of a page that was closed never moves a newly opened one.
        function test_lateAnswersOfAClosedPage() {
            toStep1("ann")
            child("codeField").text = "123456"
            mouseClick(button())
            page.destroy()
            wait(0)

            page = createTemporaryObject(pageComponent, root, { session: fake })
            fake.passwordResetCodeVerified(true, "")
            compare(page.step, 0)
            fake.passwordResetCompleted(false, "late failure")
            compare(status().text, "")

            typeInto("usernameField", "bob")
            keyClick(Qt.Key_Return)
            fake.passwordResetCodeVerified(true, "")
            compare(page.step, 0)
            compare(page.busy, true, "still waiting for its own answer")
            fake.passwordResetRequested(true, "")
            compare(page.step, 1)
            compare(page.busy, false)
            // Nothing outstanding: a stray answer changes nothing.
            fake.passwordResetRequested(false, "stray")
            compare(status().text, "")
        }

        function test_fieldBorderSwitchesAtOnce() {
            const box = child("usernameField").parent
            verify(Qt.colorEqual(box.border.color, Theme.border))
            mouseClick(child("usernameField"))
            compare(box.border.width, 1.4)
            verify(Qt.colorEqual(box.border.color, Theme.accent))
            Theme.currentId = "paper"
            verify(Qt.colorEqual(box.border.color, "#C1602A"))
            verify(Qt.colorEqual(box.color, "#FFFFFF"))
            Theme.currentId = "kavlo"
        }

        function test_cardLayout() {
            const card = child("card")
            page.anchors.fill = undefined
            page.width = 320
            page.height = 760
            compare(card.width, 272)
            const frame = card.parent.parent
            tryCompare(card, "y", Math.max((frame.contentHeight - card.implicitHeight) / 2, 48))
            compare(card.opacity, 1)
            page.height = 200
            tryCompare(card, "y", 48)
            compare(frame.contentHeight, card.implicitHeight + 96)
            compare(frame.interactive, true)
        }
    }
}
