import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo

// Three real group pages with the real session objects against the local
// chat service (see tst_groupchat_e2e.cpp for annSession, benSession and
// cleoSession).
Item {
    id: root
    width: 1260
    height: 760

    Component {
        id: pageComponent
        GroupChatPage {
            width: 420
            height: 760
        }
    }

    SignalSpy { id: annIds; target: annSession; signalName: "ownGroupMessageIdAssigned" }

    TestCase {
        name: "GroupChatAgainstService"
        when: windowShown

        readonly property int answerMs: 20000
        property int groupId: 0

        function group(session) {
            return (session.groupChats || []).find(g => g.id === groupId) || null
        }

        function memberId(session, username) {
            return group(session).members.find(m => m.username === username).id
        }

        // The first row of a page with this text, or null.
        function rowWithText(page, text) {
            for (let i = 0; i < page.messageModel.count; ++i) {
                if (page.messageModel.get(i).text === text)
                    return page.messageModel.get(i)
            }
            return null
        }

        function test_threeMembers() {
            verify(serviceReady, "the local chat service is not ready")
            annSession.createGroupChat("Trio", ["ben", "cleo"])
            tryVerify(() => (annSession.groupChats || []).some(g => g.name === "Trio"), answerMs)
            groupId = annSession.groupChats.find(g => g.name === "Trio").id
            tryVerify(() => group(benSession) !== null && group(cleoSession) !== null, answerMs)

            const pages = [annSession, benSession, cleoSession].map(
                (s, i) => createTemporaryObject(pageComponent, root,
                                                { session: s, groupId: groupId, groupName: "Trio", x: 420 * i }))
            const annPage = pages[0], benPage = pages[1], cleoPage = pages[2]
            for (const p of pages)
                tryCompare(p, "loadingMessages", false, answerMs)
            compare(findChild(annPage, "memberCountLabel").text, "3 members")

            // Ben's and Cleo's messages reach Ann's page under their names.
            benPage.sendText("from ben")
            cleoPage.sendText("from cleo")
            tryVerify(() => rowWithText(annPage, "from ben") && rowWithText(annPage, "from cleo"), answerMs)
            compare(rowWithText(annPage, "from ben").senderDisplayName, benSession.myDisplayName)
            compare(rowWithText(annPage, "from cleo").senderDisplayName, cleoSession.myDisplayName)
            verify(!rowWithText(annPage, "from ben").mine)

            // Ann's text opens for Ben under the group's current key.
            annIds.clear()
            annPage.sendText("from ann")
            annIds.wait(answerMs)
            tryVerify(() => rowWithText(benPage, "from ann") !== null, answerMs)
            compare(rowWithText(benPage, "from ann").senderDisplayName, annSession.myDisplayName)
            const annRow = rowWithText(annPage, "from ann")
            verify(Number(annRow.msgId) > 0, "the own row took its id")
            compare(Number(rowWithText(benPage, "from ann").msgId), Number(annRow.msgId))

            // Ann's reaction reaches Ben's snapshot.
            annPage.sendReaction(annRow.msgId, "👍")
            tryVerify(() => rowWithText(benPage, "from ann").reactions.indexOf("👍") >= 0, answerMs)
            const seen = JSON.parse(rowWithText(benPage, "from ann").reactions)
            compare(seen.length, 1)
            compare(seen[0].mine, false)

            // Ann hands the admin role to Ben; Ben removes Ann; her page shows
            // the notice, then leaves.
            let annLeft = 0
            annPage.back.connect(() => { annLeft += 1 })
            annSession.transferGroupAdmin(groupId, memberId(annSession, "ben"))
            tryVerify(() => group(benSession) && Number(group(benSession).creatorId) === memberId(benSession, "ben"),
                      answerMs)
            benSession.removeGroupChatMember(groupId, memberId(benSession, "ann"))
            tryCompare(findChild(annPage, "errorLabel"), "text", "You no longer have access to this group.", answerMs)
            compare(annLeft, 0)
            tryCompare(annPage, "accessLost", true, answerMs)
            tryVerify(() => annLeft === 1, answerMs)
            // Ben's page stays open.
            verify(!benPage.accessLost)
        }
    }
}
