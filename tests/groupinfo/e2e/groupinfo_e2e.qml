import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo

// The real group creation dialog and information panels with the real
// session objects against the local chat service (see tst_groupinfo_e2e.cpp
// for annSession, benSession, cleoSession, doraSession and `service`).
Item {
    id: root
    width: 420
    height: 760

    Item {
        anchors.fill: parent
        CreateGroupChatDialog { id: dialog; session: annSession }
        GroupInfoPanel { id: annPanel; session: annSession }
        GroupInfoPanel { id: benPanel; session: benSession }
        GroupInfoPanel { id: cleoPanel; session: cleoSession }
    }

    SignalSpy { id: createdSpy; target: dialog; signalName: "created" }
    SignalSpy { id: benLoaded; target: benSession; signalName: "groupMessagesLoaded" }
    SignalSpy { id: cleoLoaded; target: cleoSession; signalName: "groupMessagesLoaded" }
    SignalSpy { id: doraLoaded; target: doraSession; signalName: "groupMessagesLoaded" }
    SignalSpy { id: benReceived; target: benSession; signalName: "groupMessageReceived" }
    SignalSpy { id: doraLost; target: doraSession; signalName: "groupAccessLost" }
    SignalSpy { id: cleoRemoved; target: cleoSession; signalName: "groupMemberRemoved" }
    SignalSpy { id: annSent; target: annSession; signalName: "ownGroupMessageIdAssigned" }

    TestCase {
        name: "GroupInfoAgainstService"
        when: windowShown

        readonly property int answerMs: 20000
        property int groupId: 0

        function group(session) {
            const groups = session.groupChats || []
            for (const g of groups) {
                if (g.id === groupId)
                    return g
            }
            return null
        }

        function memberNames(session) {
            const g = group(session)
            return g ? g.members.map(m => m.username).sort() : []
        }

        function memberId(session, username) {
            for (const m of group(session).members) {
                if (m.username === username)
                    return m.id
            }
            return -1
        }

        function openPanel(panel) {
            panel.groupId = groupId
            panel.open()
            tryCompare(panel, "opened", true, answerMs)
        }

        function closePanel(panel) {
            panel.close()
            tryCompare(panel, "visible", false, answerMs)
        }

        function rowOf(panel, username) {
            const list = panel.memberList
            let found = null
            tryVerify(() => {
                for (let i = 0; i < list.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row && row.username === username)
                        found = row
                }
                return found !== null
            }, answerMs, "no row for " + username)
            return found
        }

        function confirmIn(panel) {
            tryCompare(panel.confirmPopup, "opened", true, answerMs)
            mouseClick(findChild(panel.confirmPopup.contentItem, "confirmButton"))
            tryCompare(panel.confirmPopup, "visible", false, answerMs)
        }

        // A loaded list (from the spy) holds a message with this text.
        function loadedText(spy, text) {
            for (const args of spy.signalArguments) {
                if (args[0] === groupId && args[1].some(m => m.text === text))
                    return true
            }
            return false
        }

        function annSends(text) {
            annSent.clear()
            annSession.sendGroupTextMessage(groupId, text)
            annSent.wait(answerMs)
        }

        function test_groupJourney() {
            verify(serviceReady, "the local chat service is not ready")

            // Ann creates "Crew" with ben and cleo through the dialog.
            dialog.open()
            tryCompare(dialog, "opened", true, answerMs)
            dialog.nameField.text = "  Crew  "
            const list = findChild(dialog.contentItem, "friendList")
            tryCompare(list, "count", 3, answerMs)
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row.username === "ben" || row.username === "cleo")
                    mouseClick(row)
            }
            compare(dialog.selectedUsernames.length, 2)
            mouseClick(findChild(dialog.contentItem, "createButton"))
            tryVerify(() => createdSpy.count > 0 || dialog.createErrorLabel.text.length > 0, answerMs)
            compare(dialog.createErrorLabel.text, "")
            compare(createdSpy.count, 1)
            compare(dialog.opened, false)

            tryVerify(() => (annSession.groupChats || []).some(g => g.name === "Crew"), answerMs)
            groupId = annSession.groupChats.find(g => g.name === "Crew").id
            compare(memberNames(annSession), ["ann", "ben", "cleo"])

            // Each member sees the group and opens its key: ann's message reads.
            tryVerify(() => group(benSession) !== null && group(cleoSession) !== null, answerMs)
            annSends("hello crew")
            benSession.loadGroupMessages(groupId)
            cleoSession.loadGroupMessages(groupId)
            tryVerify(() => loadedText(benLoaded, "hello crew"), answerMs, "ben reads the group")
            tryVerify(() => loadedText(cleoLoaded, "hello crew"), answerMs, "cleo reads the group")
            cleoSession.stopGroupMessagePolling()

            // Ann adds dora through the add-friend popup.
            openPanel(annPanel)
            mouseClick(findChild(annPanel.contentItem, "addMemberButton"))
            tryCompare(annPanel.addFriendPopup, "opened", true, answerMs)
            compare(annPanel.addFriendPopup.candidates.map(f => f.username), ["dora"])
            const candidates = findChild(annPanel.addFriendPopup.contentItem, "candidateList")
            tryCompare(candidates, "count", 1, answerMs)
            mouseClick(candidates.itemAtIndex(0))
            rowOf(annPanel, "dora")
            closePanel(annPanel)
            tryVerify(() => group(doraSession) !== null, answerMs)
            doraSession.loadGroupMessages(groupId)
            tryVerify(() => loadedText(doraLoaded, "hello crew"), answerMs, "dora reads the group")

            // A member's rename reaches the others with their syncs.
            openPanel(benPanel)
            benPanel.renameField.text = " Crew 2 "
            mouseClick(findChild(benPanel.contentItem, "saveButton"))
            tryVerify(() => group(annSession) && group(annSession).name === "Crew 2", answerMs)
            tryVerify(() => group(cleoSession) && group(cleoSession).name === "Crew 2", answerMs)
            tryVerify(() => group(doraSession) && group(doraSession).name === "Crew 2", answerMs)
            closePanel(benPanel)

            // The admin removes dora: her open group is refused at its next
            // poll, and the others read on under the new key.
            openPanel(annPanel)
            mouseClick(findChild(rowOf(annPanel, "dora"), "removeButton"))
            confirmIn(annPanel)
            tryCompare(annPanel, "visible", false, answerMs)
            doraLost.wait(answerMs)
            compare(doraLost.signalArguments[0][0], groupId)
            // Ben holds the re-issued key once his sync brings it.
            tryVerify(() => {
                const mine = group(annSession), his = group(benSession)
                return mine && his && mine.currentKeyVersion > 1
                        && his.currentKeyVersion === mine.currentKeyVersion
                        && his.myKeys.some(k => k.version === mine.currentKeyVersion)
            }, answerMs, "ben has the new key")
            annSends("after dora")
            tryVerify(() => benReceived.signalArguments.some(a => a[0] === groupId && a[6] === "after dora"),
                      answerMs, "ben reads on after the removal")
            tryVerify(() => memberNames(annSession).indexOf("dora") < 0, answerMs)

            // Cleo leaves after confirming.
            openPanel(cleoPanel)
            const leave = findChild(cleoPanel.contentItem, "leaveOrDeleteButton")
            compare(leave.text, "Leave Group")
            mouseClick(leave)
            confirmIn(cleoPanel)
            cleoRemoved.wait(answerMs)
            compare(cleoRemoved.signalArguments[0][0], groupId)
            tryVerify(() => group(cleoSession) === null, answerMs)
            tryVerify(() => memberNames(annSession).join() === "ann,ben", answerMs)

            // A hand-over asked for by someone who is no longer the admin is
            // refused by the service, whose text shows in the panel. The
            // syncs are held so that ann's panel still offers it.
            service.holdSyncs()
            openPanel(annPanel)
            const benId = memberId(annSession, "ben")
            mouseClick(findChild(rowOf(annPanel, "ben"), "makeAdminButton"))
            confirmIn(annPanel)
            tryVerify(() => service.groupAdmin(groupId, "ben") === benId, answerMs)
            verify(annPanel.opened, "the panel stays open after a hand-over")
            compare(annPanel.amAdmin, true, "the held sync leaves the old admin in view")
            const refusal = service.transferRefusal(groupId, benId, "ann")
            verify(refusal.length > 0, "the service refuses a non-admin")
            mouseClick(findChild(rowOf(annPanel, "ben"), "makeAdminButton"))
            confirmIn(annPanel)
            tryCompare(annPanel.infoErrorLabel, "text", refusal, answerMs)
            verify(annPanel.infoErrorLabel.visible)
        }
    }
}
