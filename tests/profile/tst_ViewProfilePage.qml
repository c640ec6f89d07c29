import QtQuick
import QtTest
import Kavlo
import "../common"

// Another user's profile over the stand-in session: one fetch, the exact
// name match, failures, the flag matrix, and the overlay.
Item {
    id: root
    width: 420
    height: 800

    Component { id: fakeComponent; FakeSession {} }
    Component { id: pageComponent; ViewProfilePage { anchors.fill: parent } }

    SignalSpy { id: chatSpy; signalName: "openChat" }
    SignalSpy { id: backSpy; signalName: "back" }

    TestCase {
        name: "ViewProfilePage"
        when: windowShown

        property var fake: null

        function init() {
            fake = createTemporaryObject(fakeComponent, root)
        }

        function open(username) {
            return createTemporaryObject(pageComponent, root, { session: fake, username: username })
        }

        function record(fields) {
            const p = { id: 7, username: "bob", displayName: "Bob B.", bio: "", avatarUrl: "",
                        isSelf: false, isFriend: false }
            for (const k in fields)
                p[k] = fields[k]
            return p
        }

        function test_one_fetch_and_overlay() {
            const page = open("bob")
            compare(fake.callsNamed("fetchUserProfile").length, 1)
            compare(fake.callsNamed("fetchUserProfile")[0].args[0], "bob")
            verify(findChild(page, "loadingOverlay").active)
            verify(!findChild(page, "content").visible)
            // The chevron still takes taps under the loading cover.
            backSpy.target = page
            backSpy.clear()
            mouseClick(findChild(page, "backChevron"))
            compare(backSpy.count, 1)
            fake.userProfileLoaded(record({}))
            verify(findChild(page, "content").visible)
            verify(!findChild(page, "loadingOverlay").active)
            compare(fake.callsNamed("fetchUserProfile").length, 1)
        }

        function test_name_match_data() {
            return [
                { tag: "same name", name: "bob", taken: true },
                { tag: "other name", name: "carol", taken: false },
                { tag: "other letter case", name: "Bob", taken: false },
                { tag: "no user", name: undefined, taken: false }
            ]
        }
        function test_name_match(data) {
            const page = open("bob")
            fake.userProfileLoaded(record({ username: data.name }))
            compare(page.profile !== null, data.taken)
            compare(findChild(page, "content").visible, data.taken)
        }

        function test_flags_data() {
            return [
                { tag: "friend", isFriend: true, isSelf: false, message: true },
                { tag: "stranger", isFriend: false, isSelf: false, message: false },
                { tag: "flag missing", isFriend: undefined, isSelf: undefined, message: false },
                { tag: "self", isFriend: false, isSelf: true, message: false },
                { tag: "self and friend", isFriend: true, isSelf: true, message: false },
                { tag: "friend as 1", isFriend: 1, isSelf: 0, message: true }
            ]
        }
        function test_flags(data) {
            const page = open("bob")
            const p = record({ isFriend: data.isFriend, isSelf: data.isSelf })
            fake.userProfileLoaded(p)
            const tile = findChild(page, "messageTile")
            tryVerify(() => tile.width > 0 || !data.message, 10000)
            compare(tile.visible, data.message)
            if (data.message) {
                chatSpy.target = page
                chatSpy.clear()
                mouseClick(tile)
                compare(chatSpy.count, 1)
                compare(chatSpy.signalArguments[0][0], "bob")
                compare(chatSpy.signalArguments[0][1], "Bob B.")
            }
        }

        function test_bio_and_avatar_data() {
            return [
                { tag: "bio", bio: "Hi <b>there</b>", shown: true },
                { tag: "empty bio", bio: "", shown: false },
                { tag: "null bio", bio: null, shown: false },
                { tag: "missing bio", bio: undefined, shown: false }
            ]
        }
        function test_bio_and_avatar(data) {
            const page = open("bob")
            fake.userProfileLoaded(record({ bio: data.bio, displayName: "", avatarUrl: data.shown ? "file:///nope.png" : undefined }))
            compare(findChild(page, "bioText").visible, data.shown)
            compare(findChild(page, "noBio").visible, !data.shown)
            if (data.shown) {
                compare(findChild(page, "bioText").text, "Hi <b>there</b>")
                compare(findChild(page, "bioText").textFormat, Text.PlainText)
            }
            // Initial "?" from the empty display name, shown only without a picture.
            const initial = findChild(page, "avatarInitial")
            compare(initial.text, "?")
            compare(initial.visible, !data.shown)
            compare(findChild(page, "avatarArea").enabled, data.shown)
            if (data.shown) {
                compare(page.imageViewer, null) // made at the first tap only
                mouseClick(findChild(page, "avatarTile"))
                compare(String(findChild(page, "photo").source), "file:///nope.png")
            }
        }

        function test_failures_data() {
            return [
                { tag: "loading takes the failure", loaded: false, message: "Can't reach the Kavlo server.",
                  error: "Can't reach the Kavlo server.", overlay: false },
                { tag: "empty text keeps loading", loaded: false, message: "", error: "", overlay: true },
                { tag: "a shown record ignores it", loaded: true, message: "Couldn't load that profile.",
                  error: "", overlay: false }
            ]
        }
        function test_failures(data) {
            const page = open("bob")
            if (data.loaded)
                fake.userProfileLoaded(record({}))
            fake.userProfileFailed(data.message)
            compare(page.errorMessage, data.error)
            compare(findChild(page, "errorLabel").visible, data.error !== "")
            compare(page.profile !== null, data.loaded)
            compare(findChild(page, "loadingOverlay").active, data.overlay)
        }

        function test_two_instances() {
            const older = open("bob")
            const newer = open("carol")
            fake.userProfileLoaded(record({}))
            compare(newer.profile, null)
            // The newer one's fetch fails: the older one keeps its record, no error.
            fake.userProfileFailed("No such user.")
            compare(newer.errorMessage, "No such user.")
            compare(older.errorMessage, "")
            verify(findChild(older, "content").visible)
            // A record for the newer one clears its error.
            fake.userProfileLoaded(record({ username: "carol", displayName: "Carol" }))
            compare(newer.errorMessage, "")
            compare(findChild(newer, "displayNameLine").text, "Carol")
            compare(findChild(older, "displayNameLine").text, "Bob B.")
        }
    }
}
