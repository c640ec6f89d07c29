import QtQuick
import QtQuick.Controls
import QtTest
import Kavlo
import "../common"

// The home page against the shared stand-in session: its list, lines and
// timers, the search, the popups, the rows and the wide-window pane.
Item {
    id: root
    width: 1180
    height: 760


    Component {
        id: pageComponent
        FriendsPage {}
    }

    Component {
        id: stackComponent
        StackView { anchors.fill: parent }
    }

    Component {
        id: chatPageComponent
        ChatPage {}
    }

    SignalSpy { id: openChatSpy; signalName: "openChat" }
    SignalSpy { id: openProfileSpy; signalName: "openProfile" }
    SignalSpy { id: openUserProfileSpy; signalName: "openUserProfile" }
    SignalSpy { id: openGroupChatSpy; signalName: "openGroupChat" }

    ScreenTestCase {
        id: testCase
        name: "HomePage"
        when: windowShown
        subject: page

        property var fake
        property var page

        // The service's text for the local time `secs` seconds ago.
        function stamp(secs) {
            const d = new Date(Date.now() - secs * 1000)
            const pad = n => (n < 10 ? "0" : "") + n
            return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " "
                    + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds())
        }

        function friend(id, name, extra) {
            const f = { id: id, username: "user" + id, displayName: name, publicKey: "", status: "online",
                        lastSeenAt: null, lastMessageAt: null, groupId: null, bio: "", avatarUrl: "",
                        unreadCount: 0 }
            for (const k in extra)
                f[k] = extra[k]
            if (extra && extra.noName)
                delete f.displayName
            return f
        }

        function group(id, name, extra) {
            const g = { id: id, name: name, creatorId: 1, currentKeyVersion: 1, lastMessageAt: null,
                        unread: 0, members: [], myKeys: [], people: [] }
            for (const k in extra)
                g[k] = extra[k]
            return g
        }

        function makePage(width, fixture) {
            fake = makeSession()
            fake.respond.setPresence = status => { fake.myPresenceStatus = status }
            page = createTemporaryObject(pageComponent, root, { session: fake, width: width || 1180,
                                                                height: root.height })
            verify(page)
            for (const spy of [openChatSpy, openProfileSpy, openUserProfileSpy, openGroupChatSpy]) {
                spy.target = page
                spy.clear()
            }
            if (fixture)
                sync(fixture)
            return page
        }

        // A successful sync; waits until the list shows it.
        function sync(fixture) {
            const before = page.listRevision
            fake.applySync(fixture)
            tryVerify(() => page.listRevision > before, 10000)
        }

        function rows() {
            const list = []
            const view = child("friendsList")
            // The list places moved rows when it is next polished.
            view.forceLayout()
            for (const item of kids(view.contentItem)) {
                if (item.objectName === "convoRow")
                    list.push(item)
            }
            return list.sort((a, b) => a.y - b.y)
        }

        function rowNamed(name) {
            const found = rows().filter(r => r.modelData.displayName === name)
            verify(found.length === 1, "no row " + name)
            return found[0]
        }

        // The arguments of a spy's `i`th signal as an array.
        function args(spy, i) {
            return Array.prototype.slice.call(spy.signalArguments[i || 0])
        }

        // The children of an item as an array.
        function kids(item) {
            const list = []
            for (let i = 0; i < item.children.length; ++i)
                list.push(item.children[i])
            return list
        }

        function keys(list) {
            return list.map(e => e.key)
        }

        // ---- The list ------------------------------------------------------

        function test_unifiedList_data() {
            return [
                { tag: "timed first, later first, whatever kind and unread count",
                  friends: [friend(1, "Zed", { lastMessageAt: "2026-12-20 10:00:00", unreadCount: 9 }),
                            friend(2, "Amy", { unreadCount: 50 })],
                  groups: [group(5, "Band", { lastMessageAt: "2026-12-20 11:00:00" })],
                  order: ["group-5", "dm-1", "dm-2"] },
                { tag: "untimed friends and groups mixed by locale name",
                  friends: [friend(1, "ben"), friend(2, "Émile")],
                  groups: [group(5, "Cleo"), group(6, "alice")],
                  order: ["group-6", "dm-1", "group-5", "dm-2"] },
                { tag: "empty and unreadable times count as none",
                  friends: [friend(1, "b", { lastMessageAt: "" }), friend(2, "a", { lastMessageAt: "yesterday" }),
                            friend(3, "z", { lastMessageAt: "2026-01-01 00:00:00" })],
                  groups: [group(5, "c", { lastMessageAt: "not a time" })],
                  order: ["dm-3", "dm-2", "dm-1", "group-5"] },
                { tag: "missing names are empty and come first among untimed",
                  friends: [friend(1, "Al"), friend(2, "", { noName: true }), friend(3, null)],
                  groups: [group(5, null), group(6, "Bo", { lastMessageAt: "2026-01-01 00:00:00" })],
                  order: ["group-6", "dm-2", "dm-3", "group-5", "dm-1"] },
                { tag: "ties keep friends then groups, each in session order",
                  friends: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11].map(i => friend(i, "same",
                                { lastMessageAt: i % 2 ? "2026-01-01 00:00:00" : null })),
                  groups: [group(20, "same", { lastMessageAt: "2026-01-01 00:00:00" }), group(21, "same")],
                  order: ["dm-1", "dm-3", "dm-5", "dm-7", "dm-9", "dm-11", "group-20",
                          "dm-0", "dm-2", "dm-4", "dm-6", "dm-8", "dm-10", "group-21"] },
                { tag: "nothing", friends: [], groups: [], order: [] }
            ]
        }

        function test_unifiedList(data) {
            makePage(1180, { friends: data.friends, groupChats: data.groups })
            const list = page.unifiedList()
            compare(keys(list), data.order)
            for (const e of list)
                compare(typeof e.displayName, "string")
            // The rows follow the list (those past the view's end come after
            // the page's first frame).
            // A row made ahead of a flick is made asynchronously and placed
            // when its making ends, so the order is waited for too.
            const shown = () => keys(rows().map(r => r.modelData)).join(" ")
            tryVerify(() => rows().length === data.order.length && shown() === data.order.join(" "), 10000,
                      "rows in the order " + data.order.join(" "))
            compare(keys(rows().map(r => r.modelData)), data.order)
        }

        function test_entryFields() {
            makePage(1180, {
                friends: [friend(12, "Ann", { username: "ann", status: "away", avatarUrl: "http://127.0.0.1:9/a.png",
                                              lastSeenAt: "2026-12-20 10:00:00", unreadCount: undefined })],
                groupChats: [group(7, "Team", { members: [{ id: 1 }, { id: 2 }, { id: 3 }], unread: null,
                                                lastMessageAt: "" })]
            })
            const list = page.unifiedList()
            compare(list[0], { kind: "dm", key: "dm-12", username: "ann", displayName: "Ann",
                               avatarUrl: "http://127.0.0.1:9/a.png", status: "away", lastSeenAt: "2026-12-20 10:00:00",
                               lastMessageAt: null, unreadCount: 0 })
            compare(list[1], { kind: "group", key: "group-7", groupId: 7, displayName: "Team", memberCount: 3,
                               lastMessageAt: null, unreadCount: 0 })
            compare(page.formatUnreadCount(99), "99")
            compare(page.formatUnreadCount(100), "99+")
            compare(page.formatUnreadCount(0), "0")
        }

        // ---- State, lines and timers ---------------------------------------

        function test_loading() {
            makePage()
            // The pane, created without a friend, stops the direct poll itself.
            compare(fake.callNames().filter(n => n !== "stopMessagePolling"), ["refreshFriends"])
            verify(page.loadingFriends)
            verify(child("loadingOverlay").active)
            verify(!child("noConversationsLabel").visible)

            // A failed sync says nothing: a later error ends the loading.
            fake.chatError("Couldn't update your status.")
            verify(!page.loadingFriends)
            compare(child("errorLabel").text, "Couldn't update your status.")
            tryVerify(() => child("noConversationsLabel").visible, 10000)
            tryCompare(child("loadingOverlay"), "visible", false, 10000)

            makePage()
            fake.applySync({ friends: [] })
            verify(!page.loadingFriends)
            tryVerify(() => child("noConversationsLabel").visible, 10000)
            sync({ friends: [friend(1, "Al")] })
            tryVerify(() => !child("noConversationsLabel").visible, 10000)
        }

        // Each line stays its full time after its latest message.
        function test_linesAndTimers() {
            makePage()
            const error = child("errorLabel")
            const toast = child("toastLabel")
            verify(!error.visible && !toast.visible)
            const start = Date.now()
            fake.chatError("first")
            page.showToast("one")
            verify(error.visible && toast.visible)
            tryVerify(() => error.y < toast.y, 10000)
            tryVerify(() => Date.now() - start >= 2000, 10000)
            page.showToast("two")
            const toastAt = Date.now()
            tryVerify(() => Date.now() - start >= 3000, 10000)
            fake.chatError("second")
            const errorAt = Date.now()
            compare(error.text, "second")
            tryCompare(toast, "text", "", 10000)
            verify(Date.now() - toastAt >= 2950, "toast cleared early")
            compare(error.text, "second")
            tryCompare(error, "text", "", 10000)
            verify(Date.now() - errorAt >= 3950, "error cleared early")
            verify(!error.visible && !toast.visible)
        }

        function test_friendRequestSent_data() {
            return [
                { tag: "sent, no display name", args: ["dee", "", false], text: "Friend request sent to dee." },
                { tag: "sent", args: ["dee", "Dee D", false], text: "Friend request sent to Dee D." },
                { tag: "auto-accepted", args: ["dee", "Dee D", true], text: "You and Dee D are now friends." },
                { tag: "markup stays text", args: ["dee", "<b>x</b>", false], text: "Friend request sent to <b>x</b>." }
            ]
        }

        function test_friendRequestSent(data) {
            makePage()
            fake.friendRequestSent(data.args[0], data.args[1], data.args[2])
            const toast = child("toastLabel")
            compare(toast.text, data.text)
            compare(toast.textFormat, Text.PlainText)
            verify(child("toastTimer").running)
        }

        function test_pickChat_data() {
            return [{ tag: "839", width: 839, wide: false }, { tag: "840", width: 840, wide: true }]
        }

        function test_pickChat(data) {
            makePage(data.width)
            compare(page.isWide, data.wide)
            page.pickChat("ann", "Ann")
            compare(openChatSpy.count, data.wide ? 0 : 1)
            compare(page.activeChatUsername, data.wide ? "ann" : "")
            compare(page.activeChatDisplayName, data.wide ? "Ann" : "")
            if (!data.wide)
                compare(args(openChatSpy), ["ann", "Ann"])
        }

        // ---- Search and the add-friend field --------------------------------

        function typeIntoAddField(text) {
            const field = child("addField")
            mouseClick(field)
            verify(field.activeFocus)
            for (const ch of text)
                keyClick(ch)
        }

        function users(n) {
            const list = []
            for (let i = 0; i < n; ++i)
                list.push({ id: 100 + i, username: "user" + i, displayName: "User " + i, avatarUrl: "" })
            return list
        }

        function test_searchDebounce() {
            makePage(1180, "home-page")
            fake.clearCalls()
            typeIntoAddField("bobby")
            tryVerify(() => fake.callsNamed("searchUsers").length === 1, 10000)
            compare(fake.callsNamed("searchUsers")[0].args, ["bobby"])
            verify(!child("searchDebounce").running)
            compare(fake.callsNamed("searchUsers").length, 1)
        }

        function test_dropdownRuleAndHeights() {
            makePage(1180, "home-page")
            const dropdown = page.part("searchDropdown")
            const field = child("addField")
            const box = child("addFieldBox")
            fake.userSearchResults(users(3))
            verify(!dropdown.visible) // the field has no focus yet
            mouseClick(field)
            tryCompare(dropdown, "visible", true, 10000)
            compare(dropdown.height, 120)
            compare(dropdown.width, box.width)
            compare(dropdown.y, box.height + 4)
            fake.userSearchResults(users(1))
            compare(dropdown.height, 40)
            // Past five the dropdown stays five rows high and scrolls.
            fake.userSearchResults(users(7))
            compare(dropdown.height, 200)
            const list = child("suggestionList", dropdown.contentItem)
            verify(list.clip)
            tryVerify(() => list.contentHeight === 280, 10000)
            // Losing the focus hides it; the results stay.
            field.focus = false
            tryCompare(dropdown, "visible", false, 10000)
            compare(page.searchResults.length, 7)
            mouseClick(field)
            tryCompare(dropdown, "visible", true, 10000)
            // An empty answer hides it.
            fake.userSearchResults([])
            tryCompare(dropdown, "visible", false, 10000)
        }

        function suggestionRows() {
            const list = child("suggestionList", child("searchDropdown").contentItem)
            list.forceLayout()
            const found = []
            for (const item of kids(list.contentItem))
                if (item.objectName === "suggestionRow")
                    found.push(item)
            return found.sort((a, b) => a.y - b.y)
        }

        function test_pickAndProfileFromSuggestion() {
            makePage(1180, "home-page")
            const dropdown = page.part("searchDropdown")
            const field = child("addField")
            mouseClick(field)
            fake.userSearchResults(users(2))
            tryCompare(dropdown, "visible", true, 10000)
            waitForRendering(page)

            // The tile opens the profile and leaves field and results alone.
            const second = suggestionRows()[1]
            mouseClick(child("suggestionAvatar", second))
            compare(openUserProfileSpy.count, 1)
            compare(args(openUserProfileSpy), ["user1"])
            compare(field.text, "")
            compare(page.searchResults.length, 2)

            // The rest of the row picks: field filled, results gone, focus off,
            // and a search for the picked name 300 ms later.
            fake.clearCalls()
            mouseClick(child("suggestionArea", second))
            compare(field.text, "user1")
            compare(page.searchResults.length, 0)
            verify(!field.activeFocus)
            tryCompare(dropdown, "visible", false, 10000)
            tryVerify(() => fake.callsNamed("searchUsers").length === 1, 10000)
            compare(fake.callsNamed("searchUsers")[0].args, ["user1"])
            compare(fake.callsNamed("sendFriendRequest").length, 0)
        }

        function test_addSendsUntrimmed_data() {
            return [{ tag: "ADD", enter: false }, { tag: "Enter", enter: true }]
        }

        function test_addSendsUntrimmed(data) {
            makePage(1180, "home-page")
            const addLabel = child("addButton").children[0]
            compare([addLabel.text, addLabel.font.pixelSize], ["ADD", 12])
            const field = child("addField")
            typeIntoAddField(" bo b ")
            fake.userSearchResults(users(3))
            fake.clearCalls()
            if (data.enter)
                keyClick(Qt.Key_Return)
            else
                mouseClick(child("addButton"))
            compare(fake.callsNamed("sendFriendRequest").length, 1)
            compare(fake.callsNamed("sendFriendRequest")[0].args, [" bo b "])
            compare(field.text, "")
            compare(page.searchResults.length, 0)
            // The emptied field searches again: for the empty text.
            tryVerify(() => fake.callsNamed("searchUsers").length === 1, 10000)
            compare(fake.callsNamed("searchUsers")[0].args, [""])
            // An empty field sends nothing.
            fake.clearCalls()
            mouseClick(child("addButton"))
            keyClick(Qt.Key_Return)
            compare(fake.callsNamed("sendFriendRequest").length, 0)
        }

        // ---- Popups ----------------------------------------------------------

        function openMenuFor(name) {
            const row = rowNamed(name)
            mouseClick(child("menuArea", row))
            const menu = child("friendActionMenu")
            tryCompare(menu, "opened", true, 10000)
            return menu
        }

        function chooseAction(key) {
            const menu = child("friendActionMenu")
            mouseClick(child("action-" + key, menu.contentItem))
            tryCompare(menu, "visible", false, 10000)
        }

        function test_menuAndConfirmation_data() {
            return [
                { tag: "remove, confirmed", key: "remove", how: "confirm", call: "removeFriend",
                  title: "Remove friend?", message: "Remove Cleo and delete your chat history with them." },
                { tag: "block, confirmed", key: "block", how: "confirm", call: "blockUser", title: "Block Cleo?",
                  message: "They won't be able to friend or message you again. This also removes them as a friend." },
                { tag: "remove, cancelled", key: "remove", how: "cancel" },
                { tag: "block, Escape", key: "block", how: "escape" },
                { tag: "remove, press outside", key: "remove", how: "outside" }
            ]
        }

        function test_menuAndConfirmation(data) {
            makePage(1180, "home-page")
            const menu = openMenuFor("Cleo")
            compare(child("menuHeader", menu.contentItem).text, "Cleo")
            compare(menu.width, 280)
            chooseAction(data.key)
            const confirm = child("confirmPopup")
            tryCompare(confirm, "opened", true, 10000)
            compare(confirm.width, 300)
            if (data.title) {
                compare(child("confirmTitle", confirm.contentItem).text, data.title)
                compare(child("confirmMessage", confirm.contentItem).text, data.message)
            }
            // A sync meanwhile leaves the popup's friend as it was.
            sync("home-page")
            fake.clearCalls()
            if (data.how === "confirm")
                mouseClick(child("confirmButton", confirm.contentItem))
            else if (data.how === "cancel")
                mouseClick(child("cancelButton", confirm.contentItem))
            else if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(page, 5, page.height - 5)
            tryCompare(confirm, "visible", false, 10000)
            compare(fake.callNames(), data.call ? [data.call] : [])
            if (data.call)
                compare(fake.lastCall().args, ["cleo"])
        }

        function test_groupRowsOfferNoMenu() {
            makePage(1180, "home-page")
            const row = rowNamed("Climbing")
            compare(child("menuCell", row).width, 0)
            verify(!child("menuArea", row).enabled)
            verify(!child("presenceDot", row).visible)
            compare(child("secondLine", row).text, "1 members")
            compare(child("secondLine", row).color, Theme.textDimmer)
            // The row's right end, where a scroll bar stands when one is needed.
            mouseClick(row, row.width - 4, row.height / 2)
            verify(!page.part("friendActionMenu").visible)
            compare(openGroupChatSpy.count, 1)
            compare(args(openGroupChatSpy), [7, "Climbing"])
        }

        function openReportFor(name) {
            openMenuFor(name)
            chooseAction("report")
            const report = child("reportPopup")
            tryCompare(report, "opened", true, 10000)
            return report
        }

        // The friend menu, the confirmation and the report dialog are made
        // at their first opening and kept: a second opening shows the same
        // dialog, fresh.
        function test_dialogsMadeAtFirstOpening() {
            makePage(1180, "home-page")
            compare(page.friendActionMenu, null)
            compare(page.confirmPopup, null)
            compare(page.reportPopup, null)
            compare(page.requestsPopup, null)
            compare(page.part("noSuchPart"), null)

            const report = openReportFor("Cleo")
            const menu = page.friendActionMenu
            verify(menu !== null)
            compare(page.reportPopup, report)
            compare(page.confirmPopup, null, "a report makes no confirmation")
            child("reasonField", report.contentItem).text = "spam"
            mouseClick(child("reportCancelButton", report.contentItem))
            tryCompare(report, "visible", false, 10000)
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            compare(openReportFor("Ben"), report)
            compare(child("reportTitle", report.contentItem).text, "Report Ben")
            compare(child("reasonField", report.contentItem).text, "")
            compare(page.part("reportPopup"), report)
            compare(page.friendActionMenu, menu)
            compare(page.requestsPopup, null, "only the requests button makes the requests popup")
        }

        function test_report() {
            makePage(1180, "home-page")
            const report = openReportFor("Cleo")
            compare(child("reportTitle", report.contentItem).text, "Report Cleo")
            const submit = child("submitButton", report.contentItem)
            const field = child("reasonField", report.contentItem)
            // Empty: Submit is grey and does nothing.
            compare(submit.color, Theme.surfaceAlt)
            fake.clearCalls()
            mouseClick(submit)
            verify(report.opened)
            compare(fake.callNames(), [])
            verify(child("reasonPlaceholder", report.contentItem).visible)

            // Spaces and line breaks are a reason, sent exactly.
            mouseClick(field)
            verify(field.activeFocus)
            compare(child("reasonBox", report.contentItem).border.color, Theme.accent)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(field.text, " \n ")
            verify(report.opened) // Enter is a new line, not a submit
            compare(submit.color, Theme.accent)
            verify(!child("reasonPlaceholder", report.contentItem).visible)
            mouseClick(submit)
            tryCompare(report, "visible", false, 10000)
            compare(fake.callsNamed("reportUser")[0].args, ["cleo", " \n "])
            compare(child("toastLabel").text, "Report submitted.")

            // Reopened for the same friend: the reason is empty again.
            openReportFor("Cleo")
            compare(field.text, "")
        }

        // A friend dropped by a sync while the popup is open gets no report,
        // and no confirmation either.
        function test_reportOfDroppedFriend() {
            makePage(1180, "home-page")
            const report = openReportFor("Cleo")
            const field = child("reasonField", report.contentItem)
            mouseClick(field)
            keyClick("x")
            sync({ friends: fake.friends.filter(f => f.username !== "cleo") })
            compare(child("reportTitle", report.contentItem).text, "Report Cleo")
            mouseClick(child("submitButton", report.contentItem))
            tryCompare(report, "visible", false, 10000)
            compare(child("toastLabel").text, "")
            verify(!child("toastLabel").visible)
        }

        function requestRows(popup, name) {
            const found = []
            const search = item => {
                for (const c of kids(item)) {
                    if (c.objectName === name)
                        found.push(c)
                    else
                        search(c)
                }
            }
            search(popup.contentItem)
            return found.sort((a, b) => a.y - b.y)
        }

        function test_requestsVisibility_data() {
            const req = { id: "5", username: "a", displayName: "A", createdAt: "", avatarUrl: "" }
            return [
                { tag: "none", incoming: [], sent: [], empty: true, heading: false },
                { tag: "sent only", incoming: [], sent: [req], empty: true, heading: true },
                { tag: "incoming only", incoming: [req], sent: [], empty: false, heading: false },
                { tag: "both", incoming: [req], sent: [req], empty: false, heading: true }
            ]
        }

        function test_requestsVisibility(data) {
            makePage(1180, { pendingRequests: data.incoming, outgoingRequests: data.sent })
            const badge = child("requestsBadge")
            compare(badge.visible, data.incoming.length > 0)
            mouseClick(child("requestsButton"))
            const popup = child("requestsPopup")
            tryCompare(popup, "opened", true, 10000)
            compare(popup.width, 380)
            compare(popup.height, 520)
            compare(child("noRequestsLabel", popup.contentItem).visible, data.empty)
            compare(child("sentHeading", popup.contentItem).visible, data.heading)
            compare(requestRows(popup, "requestRow").length, data.incoming.length)
            compare(requestRows(popup, "sentRow").length, data.sent.length)
        }

        function test_requestsActions() {
            makePage(1180, "home-page")
            compare(child("reqCountLabel").text, "2")
            compare(child("requestsBadge").width, 18)
            mouseClick(child("requestsButton"))
            const popup = child("requestsPopup")
            tryCompare(popup, "opened", true, 10000)
            const incoming = requestRows(popup, "requestRow")
            const sent = requestRows(popup, "sentRow")
            compare(incoming.length, 2)
            compare(sent.length, 1)
            // A request without a display name: "?" and an empty name.
            compare(child("requestName", incoming[1]).text, "")
            compare(child("avatarInitial", incoming[1]).text, "?")
            compare(child("avatarInitial", incoming[0]).text, "D")

            fake.clearCalls()
            mouseClick(child("acceptButton", incoming[0]))
            mouseClick(child("declineButton", incoming[0]))
            mouseClick(child("withdrawButton", sent[0]))
            compare(fake.calls.map(c => [c.name].concat(c.args)),
                    [["respondToFriendRequest", "9007199254740993", true],
                     ["respondToFriendRequest", "9007199254740993", false],
                     ["cancelFriendRequest", "9007199254740995"]])
            verify(popup.opened)

            // The lists are live while the popup is open; so is the badge.
            const more = fake.pendingRequests.concat([{ id: "77", username: "fred", displayName: "Fred" }])
            fake.applySync({ pendingRequests: more })
            tryCompare(child("reqCountLabel"), "text", "3", 10000)
            tryVerify(() => requestRows(popup, "requestRow").length === 3, 10000)

            // A tile closes the popup before the profile opens.
            let openWhenAsked = null
            const probe = () => { openWhenAsked = popup.opened }
            page.openUserProfile.connect(probe)
            mouseClick(child("requestAvatar", requestRows(popup, "sentRow")[0]))
            page.openUserProfile.disconnect(probe)
            compare(openWhenAsked, false)
            compare(args(openUserProfileSpy), ["eli"])
        }

        // Overflowing lists: the scroll bar stands beside the rows, so the
        // rightmost pixel of a row's "⋯", of "Decline" and of "Withdraw" acts.
        function test_scrollBarBesideTheRows() {
            const friends = [], incoming = []
            for (let i = 1; i <= 30; ++i) {
                friends.push(friend(i, "F" + i))
                incoming.push({ id: String(100 + i), username: "r" + i, displayName: "R" + i })
            }
            makePage(1180, { friends: friends, pendingRequests: incoming,
                             outgoingRequests: [{ id: "500", username: "eli", displayName: "Eli" }] })
            const scroll = child("friendsScrollView")
            tryCompare(scroll.ScrollBar.vertical, "visible", true, 10000)
            const row = rows()[0]
            verify(row.mapToItem(scroll, row.width, 0).x <= scroll.ScrollBar.vertical.x)
            const cell = child("menuCell", row)
            mouseClick(cell, cell.width - 1, cell.height / 2)
            tryCompare(child("friendActionMenu"), "opened", true, 10000)
            child("friendActionMenu").close()
            tryCompare(child("friendActionMenu"), "visible", false, 10000)

            mouseClick(child("requestsButton"))
            const popup = child("requestsPopup")
            tryCompare(popup, "opened", true, 10000)
            const requests = child("requestsScroll", popup.contentItem)
            tryCompare(requests.ScrollBar.vertical, "visible", true, 10000)
            fake.clearCalls()
            const decline = child("declineButton", requestRows(popup, "requestRow")[0])
            mouseClick(decline, decline.width - 1, decline.height / 2)
            const flick = requests.contentItem
            flick.contentY = flick.contentHeight - flick.height
            const withdraw = child("withdrawButton", requestRows(popup, "sentRow")[0])
            tryVerify(() => withdraw.mapToItem(requests, 0, 0).y + withdraw.height <= requests.height, 10000)
            mouseClick(withdraw, withdraw.width - 1, withdraw.height / 2)
            compare(fake.calls.map(c => [c.name].concat(c.args)),
                    [["respondToFriendRequest", "101", false], ["cancelFriendRequest", "500"]])
        }

        function test_requestsBadgeUncapped() {
            const list = []
            for (let i = 0; i < 100; ++i)
                list.push({ id: String(i), username: "u" + i, displayName: "U" })
            makePage(1180, { pendingRequests: list, outgoingRequests: [] })
            const label = child("reqCountLabel")
            compare(label.text, "100")
            compare(child("requestsBadge").width, label.implicitWidth + 8)
        }

        function test_pillAndAvatar() {
            makePage(1180, "home-page")
            const dot = child("presenceDot", child("presencePill"))
            const label = child("presenceLabel")
            compare(label.text, "Active")
            compare(dot.color, "#5ce68c")
            mouseClick(child("presencePill"))
            compare(fake.lastCall().args, ["away"])
            compare(label.text, "Idle")
            compare(dot.color, "#f2c94c")
            mouseClick(child("presencePill"))
            compare(fake.lastCall().args, ["online"])
            compare(label.text, "Active")

            const avatar = child("ownAvatar")
            compare(child("avatarInitial", avatar).text, "A")
            fake.myUsername = ""
            compare(child("avatarInitial", avatar).text, "?")
            fake.myAvatarUrl = "http://127.0.0.1:9/me.png"
            verify(!child("avatarInitial", avatar).visible)
            mouseClick(avatar)
            compare(openProfileSpy.count, 1)
        }

        // ---- Rows ------------------------------------------------------------

        function test_rowBadges_data() {
            return [
                { tag: "0", count: 0, text: "" }, { tag: "1", count: 1, text: "1" },
                { tag: "99", count: 99, text: "99" }, { tag: "100", count: 100, text: "99+" },
                { tag: "250", count: 250, text: "99+" }
            ]
        }

        function test_rowBadges(data) {
            makePage(1180, { friends: [friend(1, "Al", { unreadCount: data.count })],
                             groupChats: [group(2, "Gr", { unread: data.count })] })
            for (const row of rows()) {
                const badge = child("unreadBadge", row)
                compare(badge.visible, data.count > 0)
                if (data.count > 0) {
                    compare(child("unreadLabel", row).text, data.text)
                    verify(badge.width >= 22)
                    compare(badge.width, Math.max(22, child("unreadLabel", row).implicitWidth + 14))
                }
            }
        }

        function test_rowPresence_data() {
            return [
                { tag: "online now", status: "online", ago: 5, text: "Active", tier: "active" },
                { tag: "away now", status: "away", ago: 5, text: "Idle", tier: "idle" },
                { tag: "a minute ago", status: "online", ago: 60, text: "Disconnected", tier: "disconnected" },
                { tag: "never seen", status: "online", ago: -1, text: "Offline", tier: "offline" }
            ]
        }

        function test_rowPresence(data) {
            makePage(1180, { friends: [friend(1, "Al", { status: data.status,
                                                           lastSeenAt: data.ago < 0 ? null : stamp(data.ago),
                                                           lastMessageAt: stamp(10) })] })
            const row = rows()[0]
            const colour = { active: "#5ce68c", idle: "#f2c94c", disconnected: "#ff9f43", offline: "#4a4a4a" }
            compare(child("secondLine", row).text, data.text)
            compare(child("secondLine", row).color, colour[data.tier])
            compare(child("presenceDot", row).color, colour[data.tier])
            verify(child("timeLabel", row).visible)
            verify(/^\d\d:\d\d$/.test(child("timeLabel", row).text))
        }

        // Rows of unchanged entries survive a sync, so a press that spans one
        // still clicks; presence is worked out again all the same.
        function test_pressAcrossSync() {
            makePage(800, { friends: [friend(1, "Al", { lastSeenAt: stamp(5) }), friend(2, "Bo")] })
            const row = rowNamed("Al")
            compare(child("secondLine", row).text, "Active")
            mousePress(row, row.width / 2, row.height / 2)
            const seen = stamp(120)
            sync({ friends: [friend(1, "Al", { lastSeenAt: seen }), friend(2, "Bo")] })
            compare(rowNamed("Al"), row)
            mouseRelease(row, row.width / 2, row.height / 2)
            compare(openChatSpy.count, 1)
            compare(args(openChatSpy), ["user1", "Al"])
            verify(child("secondLine", row).text.indexOf("Last seen") === 0)
        }

        // A sync that brings nothing new still works the rows' presence out
        // again: here the last-seen time ages past the active window.
        function test_unchangedSyncRefreshesPresence() {
            const seen = stamp(43)
            const lists = () => ({ friends: [friend(1, "Al", { lastSeenAt: seen })] })
            makePage(1180, lists())
            const line = child("secondLine", rows()[0])
            compare(line.text, "Active")
            tryVerify(() => Date.now() - Date.parse(seen.replace(" ", "T")) > 46000, 10000)
            compare(line.text, "Active") // time alone changes nothing
            sync(lists())
            compare(line.text, "Disconnected")
        }

        function test_rowsFollowTheLists() {
            makePage(1180, { friends: [friend(1, "Al", { lastMessageAt: "2026-01-02 00:00:00" }),
                                        friend(2, "Bo", { lastMessageAt: "2026-01-01 00:00:00" }), friend(3, "Cy")] })
            const bo = rowNamed("Bo")
            sync({ friends: [friend(1, "Al", { lastMessageAt: "2026-01-02 00:00:00" }),
                             friend(2, "Bo", { lastMessageAt: "2026-01-03 00:00:00", unreadCount: 4 })] })
            compare(rows().map(r => r.modelData.displayName), ["Bo", "Al"])
            compare(rowNamed("Bo"), bo)
            compare(child("unreadLabel", bo).text, "4")
        }

        // A sync hands the list only what changed; whatever the changes, the
        // rows end in the order and with the fields a list built afresh has.
        function test_listFollowsChanges_data() {
            const t = n => "2026-01-0" + n + " 00:00:00"
            const base = () => ({
                friends: [friend(1, "Al", { lastMessageAt: t(2) }), friend(2, "Bo", { lastMessageAt: t(1) }),
                          friend(3, "Cy"), friend(4, "Di")],
                groupChats: [group(7, "Team", { lastMessageAt: t(3), members: [{}, {}] }), group(8, "Book")]
            })
            const change = (edit) => { const l = base(); edit(l); return l }
            return [
                { tag: "unread count", steps: [change(l => { l.friends[1].unreadCount = 3 })] },
                { tag: "moves to the top", steps: [change(l => { l.friends[1].lastMessageAt = t(5) })] },
                { tag: "untimed renamed", steps: [change(l => { l.friends[3].displayName = "Aa" })] },
                { tag: "first message", steps: [change(l => { l.friends[2].lastMessageAt = t(4) })] },
                { tag: "status and avatar", steps: [change(l => {
                    l.friends[0].status = "away"; l.friends[0].avatarUrl = "http://x/a.png" })] },
                { tag: "group renamed, member joins, new message", steps: [change(l => {
                    l.groupChats[1].name = "Aardvarks"; l.groupChats[0].members = [{}, {}, {}]
                    l.groupChats[1].lastMessageAt = t(6) })] },
                { tag: "friend added and dropped", steps: [change(l => {
                    l.friends.splice(1, 1); l.friends.push(friend(5, "Eve", { lastMessageAt: t(7) })) })] },
                { tag: "session order of equal names", steps: [
                    change(l => { l.friends[2].displayName = "Di" }),
                    change(l => { l.friends[2].displayName = "Di"; l.friends.reverse() })] },
                { tag: "group dropped", steps: [change(l => { l.groupChats.shift() })] },
                { tag: "several syncs", steps: [
                    change(l => { l.friends[3].lastMessageAt = t(8) }),
                    change(l => { l.friends[3].lastMessageAt = t(8); l.friends[0].unreadCount = 2 }),
                    change(l => { l.friends[3].lastMessageAt = t(8); l.friends[0].lastMessageAt = t(9) }),
                    base()] }
            ]
        }

        // Each case twice: the first change right after the fill (it then makes
        // the lookups by id itself), and after the page made them on a later turn.
        function test_listFollowsChanges(data) {
            for (const settled of [false, true]) {
                makePage(1180, {
                    friends: [friend(1, "Al", { lastMessageAt: "2026-01-02 00:00:00" }),
                              friend(2, "Bo", { lastMessageAt: "2026-01-01 00:00:00" }), friend(3, "Cy"),
                              friend(4, "Di")],
                    groupChats: [group(7, "Team", { lastMessageAt: "2026-01-03 00:00:00", members: [{}, {}] }),
                                 group(8, "Book")]
                })
                if (settled)
                    tryVerify(() => page.conversationState.friendPlace !== null, 10000)
                for (let i = 0; i < data.steps.length; ++i) {
                    const at = (settled ? "settled, " : "") + "step " + i
                    sync(data.steps[i])
                    const fresh = page.unifiedList()
                    compare(keys(page.conversationEntries), keys(fresh), at)
                    compare(rows().map(r => r.modelData.key), keys(fresh), at)
                    for (let k = 0; k < fresh.length; ++k) {
                        for (const field in fresh[k])
                            compare(page.conversationEntries[k][field], fresh[k][field],
                                    at + " " + fresh[k].key + " " + field)
                    }
                }
            }
        }

        function test_rowTaps() {
            makePage(800, { friends: [friend(1, "", { username: "ann" })] })
            const row = rows()[0]
            compare(child("avatarInitial", row).text, "?")
            compare(child("nameLabel", row).text, "")
            mouseClick(child("rowAvatar", row))
            compare(args(openUserProfileSpy), ["ann"])
            compare(openChatSpy.count, 0)
            mouseClick(child("nameLabel", row))
            compare(args(openChatSpy), ["ann", ""])
        }

        // ---- Body and pane -----------------------------------------------------

        function test_paneFollowsWidth() {
            makePage(1180, "home-page")
            const column = child("listColumn")
            compare(page.chatPane, null, "the pane's page is made when the pane first shows")
            compare(column.width, 1140)
            mouseClick(child("nameLabel", rowNamed("Cleo")))
            compare(openChatSpy.count, 0)
            const pane = child("chatPane")
            tryCompare(pane, "visible", true, 10000)
            compare(pane.friendUsername, "cleo")
            compare(pane.friendDisplayName, "Cleo")
            tryCompare(column, "width", 360, 10000)
            compare(pane.width, 764)

            page.width = 800
            tryCompare(pane, "visible", false, 10000)
            compare(page.activeChatUsername, "cleo")
            tryCompare(column, "width", 760, 10000)
            page.width = 1180
            tryCompare(pane, "visible", true, 10000)
            compare(pane.friendUsername, "cleo")

            pane.back()
            compare(page.activeChatUsername, "")
            tryCompare(pane, "visible", false, 10000)
            pane.openProfile("cleo")
            compare(args(openUserProfileSpy), ["cleo"])
        }

        function lastLoad() {
            const loads = fake.callsNamed("loadMessages")
            return loads.length ? loads[loads.length - 1].args[0] : ""
        }

        // Back on top after a pushed conversation took the session's poll,
        // the home page has its pane load its conversation again.
        function test_paneTakesConversationBack() {
            fake = makeSession()
            const stack = createTemporaryObject(stackComponent, root)
            page = stack.push(pageComponent, { session: fake })
            fake.applySync("home-page")
            tryCompare(page, "loadingFriends", false, 10000)
            page.pickChat("cleo", "Cleo")
            tryVerify(() => lastLoad() === "cleo", 10000)
            stack.push(chatPageComponent, { session: fake, friendUsername: "ben", friendDisplayName: "Ben" })
            tryVerify(() => lastLoad() === "ben", 10000)
            fake.clearCalls()
            stack.pop()
            tryCompare(stack, "busy", false, 10000)
            tryVerify(() => lastLoad() === "cleo", 10000)

            // With the pane closed there is nothing to take back.
            chatPaneBack()
            stack.push(chatPageComponent, { session: fake, friendUsername: "ben", friendDisplayName: "Ben" })
            tryCompare(stack, "busy", false, 10000)
            fake.clearCalls()
            stack.pop()
            tryCompare(stack, "busy", false, 10000)
            compare(fake.callsNamed("loadMessages").length, 0)
        }

        // The pane takes its conversation back only while it is shown, when
        // it shows again, and only for someone still among the friends: a
        // hidden pane would mark messages read, a dropped friend's reload
        // would put "You're not friends with %1 yet." up at every return.
        function test_paneTakesBackOnlyWhatItShows_data() {
            return [
                { tag: "pane hidden by a narrow window", narrow: true, reloadWhenWide: true },
                { tag: "friend removed meanwhile", removed: true, reloadWhenWide: false }
            ]
        }

        function test_paneTakesBackOnlyWhatItShows(data) {
            fake = makeSession()
            const stack = createTemporaryObject(stackComponent, root)
            page = stack.push(pageComponent, { session: fake })
            fake.applySync("home-page")
            tryCompare(page, "loadingFriends", false, 10000)
            page.pickChat("cleo", "Cleo")
            tryVerify(() => lastLoad() === "cleo", 10000)
            if (data.narrow) {
                page.width = 800
                tryCompare(child("chatPane"), "visible", false, 10000)
            }
            stack.push(chatPageComponent, { session: fake, friendUsername: "ben", friendDisplayName: "Ben" })
            tryCompare(stack, "busy", false, 10000)
            if (data.removed) {
                const home = fake.loadFixture("home-page")
                fake.applySync({ friends: home.friends.filter(f => f.username !== "cleo") })
            }
            fake.clearCalls()
            stack.pop()
            tryCompare(stack, "busy", false, 10000)
            compare(fake.callsNamed("loadMessages").length, 0)
            compare(fake.callsNamed("markRead").length, 0)
            compare(child("errorLabel").text, "")

            page.width = 1180
            tryCompare(child("chatPane"), "visible", true, 10000)
            if (data.reloadWhenWide)
                tryVerify(() => lastLoad() === "cleo", 10000)
            else
                compare(fake.callsNamed("loadMessages").length, 0)
        }

        function chatPaneBack() {
            child("chatPane").back()
            compare(page.activeChatUsername, "")
        }

        function test_groupDialogSize_data() {
            return [{ tag: "pane shown", pane: true, width: 312 }, { tag: "no pane", pane: false, width: 380 }]
        }

        function test_groupDialogSize(data) {
            makePage(1180, "home-page")
            if (data.pane)
                page.pickChat("cleo", "Cleo")
            tryCompare(child("listColumn"), "width", data.pane ? 360 : 1140, 10000)
            mouseClick(child("newGroupButton"))
            const dialog = child("createGroupChatDialog")
            tryCompare(dialog, "opened", true, 10000)
            compare(dialog.width, data.width)
            compare(dialog.session, fake)
        }

        // Controls drawn from items say what they are to assistive technology,
        // and their press action does what a click does.
        function test_accessibleControls() {
            makePage(1180, "home-page")
            const row = rowNamed("Cleo")
            const table = [
                [child("presencePill"), Accessible.Button, "Active"],
                [child("ownAvatar"), Accessible.Button, "Your profile"],
                [child("requestsButton"), Accessible.Button, "Requests (2)"],
                [child("newGroupButton"), Accessible.Button, "+ New Group Chat"],
                [child("addButton"), Accessible.Button, "ADD"],
                [child("addField"), Accessible.EditableText, "Add friend by username"],
                [row, Accessible.Button, "Cleo"],
                [child("menuArea", row), Accessible.Button, "Friend actions"],
                [child("rowAvatar", row), Accessible.Button, "Profile picture of Cleo"]
            ]
            for (const [item, role, name] of table) {
                compare(item.Accessible.role, role, name)
                compare(item.Accessible.name, name)
            }
            // The row's press action opens the conversation (here, the pane).
            row.Accessible.pressAction()
            compare(page.activeChatUsername, "cleo")
        }

        // ---- Outside text is shown as typed ---------------------------------------

        function test_markupShowsLiterally() {
            const markup = "<b>x</b><img src=\"http://127.0.0.1:9/pixel.png\">"
            makePage(1180, "home-page")
            const name = child("nameLabel", rowNamed(markup))
            compare(name.text, markup)
            compare(name.textFormat, Text.PlainText)

            fake.chatError(markup)
            compare(child("errorLabel").textFormat, Text.PlainText)
            compare(child("errorLabel").text, markup)

            mouseClick(child("addField"))
            fake.userSearchResults([{ id: 1, username: "x", displayName: markup, avatarUrl: "" }])
            tryCompare(child("searchDropdown"), "visible", true, 10000)
            const suggestion = child("suggestionText", suggestionRows()[0])
            compare(suggestion.text, markup + "  ·  x")
            compare(suggestion.textFormat, Text.PlainText)

            fake.applySync({ pendingRequests: [{ id: "1", username: "x", displayName: markup }] })
            mouseClick(child("requestsButton"))
            const popup = child("requestsPopup")
            tryCompare(popup, "opened", true, 10000)
            const request = child("requestName", requestRows(popup, "requestRow")[0])
            compare(request.text, markup)
            compare(request.textFormat, Text.PlainText)
        }
    }
}
