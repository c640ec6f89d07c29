import QtQuick
import QtTest
import Kavlo
import "../common"

// The own profile page over the stand-in session: picture states, the
// error and toast lines, the sign-out confirmation, the display-name and bio
// editors with the cooldown line.
Item {
    id: root
    width: 420
    height: 900

    Component { id: fakeComponent; FakeSession {} }
    Component { id: pageComponent; ProfilePage { anchors.fill: parent } }

    SignalSpy { id: settingsSpy; signalName: "openSettings" }

    TestCase {
        id: tc
        name: "ProfilePage"
        when: windowShown

        property var fake: null
        property var page: null

        function init() {
            Qt.application.organization = "KavloTest"
            Qt.application.name = "tst_profilepages"
            Qt.application.version = "2.1.3"
            fake = createTemporaryObject(fakeComponent, root, {
                myUsername: "alice", myDisplayName: "Alice A.", myBio: "Tea\nand hills"
            })
            page = createTemporaryObject(pageComponent, root, { session: fake })
            tryVerify(() => item("signOutTile").y > 0, 10000) // laid out
            settingsSpy.target = page
            settingsSpy.clear()
        }

        function item(name) { return findChild(page, name) }

        // A date-time text `ms` from now in the service's form (local, no zone).
        function localIso(ms) {
            const d = new Date(Date.now() + ms)
            const two = n => (n < 10 ? "0" : "") + n
            return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + "T"
                    + two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds())
        }

        function test_avatar_states_data() {
            return [
                { tag: "no picture", url: "", user: "bob", initial: "B", tappable: false },
                { tag: "no picture, no name", url: "", user: "", initial: "?", tappable: false },
                { tag: "picture that can't load", url: "file:///nonexistent/pic.png", user: "bob",
                  initial: "", tappable: true }
            ]
        }
        function test_avatar_states(data) {
            fake.myAvatarUrl = data.url
            fake.myUsername = data.user
            fake.profileChanged()
            const initial = item("avatarInitial")
            compare(initial.visible, data.initial !== "")
            if (data.initial !== "")
                compare(initial.text, data.initial)
            compare(item("avatarArea").enabled, data.tappable)
            compare(item("usernameLine").text, "@" + data.user)
            // Neither the viewer nor the chooser exists before the first tap on it.
            compare(page.imageViewer, null)
            compare(page.avatarDialog, null)
            mouseClick(item("avatarBg"), 20, 20)
            if (data.tappable) {
                const imageViewer = item("imageViewer") // made by the tap
                compare(String(item("photo").source), data.url)
                tryCompare(imageViewer, "opened", true, 10000)
                keyClick(Qt.Key_Escape)
                tryCompare(imageViewer, "visible", false, 10000)
            } else {
                compare(page.imageViewer, null) // no viewer made, so none shows
                verify(!item("avatarImage").visible)
            }
            // The badge opens the chooser and never the viewer, picture or not.
            const viewer = findChild(page.part("imageViewer"), "photo")
            if (!data.tappable)
                compare(String(viewer.source), "")
            const before = String(viewer.source)
            mouseClick(item("cameraArea"))
            const dialog = item("avatarDialog") // made by the tap
            verify(dialog === page.avatarDialog)
            tryVerify(() => dialog.visible, 10000)
            dialog.reject()
            compare(fake.callsNamed("updateAvatar").length, 0) // closed without a choice
            compare(String(viewer.source), before)
        }

        function test_avatar_choice_uploads() {
            const dialog = page.part("avatarDialog")
            dialog.open()
            const file = Qt.resolvedUrl("tst_ProfilePage.qml")
            dialog.selectedFile = file
            compare(String(dialog.selectedFile), String(file))
            dialog.accepted() // what the dialog emits when the user takes the file
            tryVerify(() => fake.callsNamed("updateAvatar").length === 1, 10000)
            compare(String(fake.callsNamed("updateAvatar")[0].args[0]), String(file))
        }

        function test_names_are_plain_and_live() {
            fake.myDisplayName = "<b>Al</b>"
            fake.myAvatarUrl = ""
            fake.profileChanged()
            compare(item("displayNameLine").text, "<b>Al</b>")
            compare(item("displayNameLine").textFormat, Text.PlainText)
            fake.myDisplayName = ""
            compare(item("displayNameLine").text, "") // no fall-back to the user name
        }

        function test_error_and_toast_lines() {
            const error = item("errorLabel")
            const toast = item("toastLabel")
            fake.chatError("First")
            fake.chatError("Second")
            compare(error.text, "Second")
            page.showToast("Saved.")
            verify(error.visible && toast.visible)
            tryVerify(() => error.y < toast.y, 10000) // the error first
            // An empty message hides the line at once.
            fake.chatError("")
            verify(!error.visible)
            fake.chatError("Again")
            const again = Date.now()
            // The toast clears 3 s after the latest toast, the error 4 s after the latest error.
            tryVerify(() => !toast.visible, 10000)
            if (Date.now() - again < 3900) // (unless the machine stalled for a second)
                verify(error.visible)
            tryVerify(() => !error.visible, 10000)
        }

        function test_timers_restart() {
            const error = item("errorLabel")
            fake.chatError("One")
            const first = Date.now()
            tryVerify(() => Date.now() - first > 2500, 10000)
            fake.chatError("Two")
            // Still there past 4 s after the first message.
            tryVerify(() => Date.now() - first > 4500, 10000)
            if (Date.now() - first < 6400)
                verify(error.visible)
            tryVerify(() => !error.visible, 10000)
        }

        function test_sign_out_popup_data() {
            return [
                { tag: "escape", how: "escape", out: false },
                { tag: "press outside", how: "outside", out: false },
                { tag: "cancel", how: "cancel", out: false },
                { tag: "confirm", how: "confirm", out: true }
            ]
        }
        function test_sign_out_popup(data) {
            compare(page.logoutConfirm, null) // made at the first tap only
            mouseClick(item("signOutTile"))
            const popup = item("logoutConfirm")
            tryCompare(popup, "opened", true, 10000)
            if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.how === "outside")
                mouseClick(page, 5, page.height - 5)
            else
                mouseClick(item(data.how === "cancel" ? "cancelTile" : "confirmTile"))
            tryCompare(popup, "visible", false, 10000)
            compare(fake.callNames().indexOf("logout") >= 0, data.out)
            if (data.out) {
                // The session has cleared its names: the page says so until it goes.
                fake.myUsername = ""
                fake.myDisplayName = ""
                fake.profileChanged()
                compare(item("avatarInitial").text, "?")
                compare(item("usernameLine").text, "@")
            }
        }

        function test_settings_link() {
            mouseClick(item("settingsLink"))
            compare(settingsSpy.count, 1)
        }

        function test_cooldown_data() {
            const h = 3600000
            return [
                { tag: "empty", at: "", line: "" },
                { tag: "+90 min", at: localIso(90 * 60000), line: "2" },
                { tag: "+60 min", at: localIso(h), line: "1" },
                { tag: "+5 s", at: localIso(5000), line: "1" },
                { tag: "+23 h 59", at: localIso(23 * h + 59 * 60000), line: "24" },
                { tag: "past", at: localIso(-60000), line: "" },
                { tag: "not a date", at: "soon", line: "" }
            ]
        }
        function test_cooldown(data) {
            fake.displayNameChangeAvailableAt = data.at
            fake.profileChanged()
            const label = item("displayNameCooldownLabel")
            const tile = item("saveDisplayNameTile")
            compare(label.visible, data.line !== "")
            compare(tile.enabled, data.line === "")
            if (data.line !== "") {
                compare(label.text, "You can change your display name again in about " + data.line + " hour(s).")
                compare(tile.color, Theme.surfaceAlt)
                mouseClick(tile)
                compare(fake.callsNamed("updateDisplayName").length, 0)
            }
        }

        function test_cooldown_ends_at_next_profile_changed() {
            const moment = Date.now() + 2000
            fake.displayNameChangeAvailableAt = localIso(2000)
            fake.profileChanged()
            const label = item("displayNameCooldownLabel")
            verify(label.visible)
            tryVerify(() => Date.now() > moment + 1000, 10000)
            verify(label.visible) // no timer of its own
            fake.profileChanged()
            verify(!label.visible)
            verify(item("saveDisplayNameTile").enabled)
        }

        function test_display_name_trim_and_fields_taken_once() {
            const field = item("displayNameField")
            compare(field.text, "Alice A.")
            compare(item("bioField").text, "Tea\nand hills")
            fake.myDisplayName = "Changed elsewhere"
            fake.myBio = "Other"
            fake.profileChanged()
            compare(field.text, "Alice A.")
            compare(item("bioField").text, "Tea\nand hills")

            field.text = "   \t "
            verify(!item("saveDisplayNameTile").enabled)
            field.text = "  New Name  "
            mouseClick(item("saveDisplayNameTile"))
            compare(fake.callsNamed("updateDisplayName")[0].args[0], "New Name")
            compare(field.text, "  New Name  ")
            // Enter sends nothing.
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(fake.callsNamed("updateDisplayName").length, 1)
        }

        function test_display_name_limit_data() {
            const forty = "x".repeat(40)
            const emoji = "\uD83D\uDE00"
            return [
                { tag: "stored 41", stored: "y".repeat(41), paste: "", result: "y".repeat(40) },
                { tag: "stored cut inside an emoji", stored: "y".repeat(39) + emoji, paste: "",
                  result: "y".repeat(39) },
                { tag: "paste fits partly", stored: "y".repeat(37), paste: "abcdef",
                  result: "y".repeat(37) + "abc" },
                { tag: "paste cut inside an emoji", stored: "y".repeat(37), paste: "ab" + emoji,
                  result: "y".repeat(37) + "ab" },
                { tag: "full field takes nothing", stored: forty, paste: "z", result: forty }
            ]
        }
        function test_display_name_limit(data) {
            fake.myDisplayName = data.stored
            const other = createTemporaryObject(pageComponent, root, { session: fake })
            const field = findChild(other, "displayNameField")
            if (data.paste !== "") {
                field.cursorPosition = field.text.length
                field.insert(field.cursorPosition, data.paste)
            }
            compare(field.text, data.result)
            mouseClick(findChild(other, "saveDisplayNameTile"))
            compare(fake.lastCall().name, "updateDisplayName")
            compare(fake.lastCall().args[0], data.result)
        }

        function test_typed_41st_character() {
            const field = item("displayNameField")
            field.text = "x".repeat(40)
            field.forceActiveFocus()
            field.cursorPosition = 40
            keyClick(Qt.Key_A)
            compare(field.text.length, 40)
        }

        function test_saves_confirmed_by_service_data() {
            return [
                { tag: "display name, accepted", field: "displayName", ok: true,
                  toast: "Display name updated." },
                { tag: "bio, accepted", field: "bio", ok: true, toast: "Bio updated." },
                { tag: "display name, refused", field: "displayName", ok: false,
                  error: "Too soon." },
                { tag: "bio, refused", field: "bio", ok: false, error: "Couldn't update your bio." }
            ]
        }
        function test_saves_confirmed_by_service(data) {
            const method = data.field === "bio" ? "updateBio" : "updateDisplayName"
            fake.respond[method] = () => Qt.callLater(() => {
                if (data.ok)
                    fake.profileFieldSaved(data.field)
                else
                    fake.chatError(data.error)
            })
            mouseClick(item(data.field === "bio" ? "saveBioTile" : "saveDisplayNameTile"))
            compare(fake.callsNamed(method).length, 1)
            // Nothing at the tap itself.
            compare(item("toastLabel").text, "")
            if (data.ok) {
                tryCompare(item("toastLabel"), "text", data.toast, 10000)
                compare(item("errorLabel").text, "")
            } else {
                tryCompare(item("errorLabel"), "text", data.error, 10000)
                compare(item("toastLabel").text, "")
            }
        }

        function test_bio_sent_as_typed() {
            const bio = item("bioField")
            bio.text = ""
            verify(item("bioPlaceholder").visible)
            mouseClick(item("saveBioTile"))
            bio.text = "  two\nlines  "
            verify(!item("bioPlaceholder").visible)
            mouseClick(item("saveBioTile"))
            const calls = fake.callsNamed("updateBio")
            compare(calls[0].args[0], "")
            compare(calls[1].args[0], "  two\nlines  ")
            compare(bio.textFormat, TextEdit.PlainText)
            // A long bio leaves the frame at 90 px.
            bio.text = "line\n".repeat(30)
            compare(bio.parent.height, 90)
        }
    }
}
