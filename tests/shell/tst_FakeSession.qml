import QtQuick
import QtTest
import "../common"

// The shared stand-in session: its sync fixtures and its call responders,
// which every screen test relies on.
TestCase {
    id: testCase
    name: "FakeSession"

    Component {
        id: fakeComponent
        FakeSession {}
    }

    function test_syncFixture() {
        const fake = createTemporaryObject(fakeComponent, testCase)
        const order = []
        fake.friendsChanged.connect(() => order.push("friends:" + fake.pendingRequests.length))
        fake.groupChatsChanged.connect(() => order.push("groups"))
        fake.profileChanged.connect(() => order.push("profile:" + fake.myUsername))

        fake.applySync("home-basic")
        compare(fake.friends.map(f => f.username), ["ben", "cleo"])
        compare(fake.pendingRequests[0].id, 40)
        compare(fake.outgoingRequests[0].username, "eli")
        compare(fake.blockedUsers[0].id, 9)
        compare(fake.groupChats[0].members.length, 2)
        compare(fake.myDisplayName, "Ann")
        // The lists are in place when the friends signal fires, as after a real sync.
        compare(order, ["friends:1", "groups", "profile:ann"])

        // A partial sync replaces only what it names, and still announces both lists.
        order.length = 0
        fake.applySync({ pendingRequests: [] })
        compare(fake.friends.length, 2)
        compare(fake.pendingRequests.length, 0)
        compare(order, ["friends:0", "groups"])

        let thrown = false
        try {
            fake.applySync("no-such-fixture")
        } catch (e) {
            thrown = true
        }
        verify(thrown, "a missing fixture file is an error, not an empty sync")
    }

    function test_callsAndResponders() {
        const fake = createTemporaryObject(fakeComponent, testCase)
        const seen = []
        fake.loginFailed.connect(message => seen.push([fake.calls.length, message]))
        fake.respond.login = function (username, password, remember) {
            fake.loginFailed("no " + username)
        }
        fake.login("ann", "pw", true)
        // The answer came inside the call, after the call was recorded.
        compare(seen, [[1, "no ann"]])
        compare(fake.lastCall(), { name: "login", args: ["ann", "pw", true] })

        // Sends hand out fresh nonces unless a responder gives one.
        const first = fake.sendChatMessage("ben", "hi")
        const second = fake.sendChatMessage("ben", "again")
        verify(first.length > 0 && first !== second)
        fake.respond.sendGroupTextMessage = () => ""
        compare(fake.sendGroupTextMessage(7, "hi"), "")

        // Built-in answers: logout signs out, the pending chat is read once.
        const out = []
        fake.loggedOut.connect(() => out.push("out"))
        fake.logout()
        compare(out, ["out"])
        fake.pendingChat = "ben"
        compare(fake.consumePendingNotificationChat(), "ben")
        compare(fake.consumePendingNotificationChat(), "")
        compare(fake.callNames(), ["login", "sendChatMessage", "sendChatMessage", "sendGroupTextMessage",
                                   "logout", "consumePendingNotificationChat",
                                   "consumePendingNotificationChat"])
        fake.checkPasswordPolicy("Abcdef1!")
        compare(fake.calls.length, 7, "the local policy check is not a recorded call")
    }
}
