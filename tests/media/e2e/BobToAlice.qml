import QtQuick
import QtTest

// Bob sends Alice one file through the local chat service; `sendAndReceive`
// returns what Alice's session object made of it once her poll brought it
// ({id, type, content, durationMs}). Checks go to the given TestCase.
Item {
    id: mail

    // Alice's incoming messages from Bob, as the poll reported them.
    property var received: []

    Connections {
        target: aliceSession
        function onMessageReceived(withUsername, id, type, content, createdAt, durationMs, mine) {
            if (withUsername === "bob" && !mine)
                mail.received.push({ id: id, type: type, content: content, durationMs: durationMs })
        }
    }

    SignalSpy { id: loaded; target: aliceSession; signalName: "messagesLoaded" }
    SignalSpy { id: aliceErrors; target: aliceSession; signalName: "chatError" }
    SignalSpy { id: bobIds; target: bobSession; signalName: "ownMessageIdAssigned" }
    SignalSpy { id: bobErrors; target: bobSession; signalName: "chatError" }

    // Alice opens her conversation with Bob: her poll runs from then on.
    function openAlicesConversation(test) {
        test.verify(serviceReady, "the local chat service runs with two friends signed in")
        aliceSession.loadMessages("bob")
        test.tryVerify(() => loaded.count > 0, 20000, "Alice's conversation opened")
    }

    function sendAndReceive(test, kind, fileUrl, durationMs) {
        const idsBefore = bobIds.count
        const before = received.length
        const nonce = kind === "image" ? bobSession.sendImageMessage("alice", fileUrl)
                                       : bobSession.sendVideoMessage("alice", fileUrl, durationMs)
        test.verify(nonce.length > 0, "Bob's session sent the " + kind)
        test.tryVerify(() => bobIds.count > idsBefore, 60000, "the service took the " + kind)
        test.compare(bobErrors.count, 0)
        test.tryVerify(() => received.length > before, 60000, "Alice's poll brought the " + kind)
        const message = received[received.length - 1]
        test.compare(message.type, kind)
        test.compare(aliceErrors.count, 0)
        return message
    }
}
