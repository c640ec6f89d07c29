pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "controls"
import "home"
import "home/conversations.js" as Conversations

// The home page: one list of every friend and group chat, most recent
// activity first, with friend requests, user search, friend actions and the
// own presence; on wide windows the open direct conversation stands beside
// the list. The page talks to the service only through `session` and asks
// the main window for navigation by its signals.
//
// Map of this file:
//   page state, signals and functions (the conversation list, pickChat)
//   session handlers and the two timers
//   the four centred popups, each made at its first opening: friend action
//     menu, confirmation, report, requests (home/HomePopups.qml)
//   the page column: header (home/HomeHeader.qml), error and toast lines,
//   body row
//     list column: requests and new-group buttons (home/ListButtons.qml),
//       add-friend row with its suggestions, made at the first results
//       (home/AddFriendRow.qml, home/SearchSuggestions.qml), conversation
//       list (home/ConversationList.qml, home/ConversationRow.qml), group
//       dialog
//     side pane: one embedded ChatPage
//   the loading cover (last child)
Item {
    id: root

    property var session: null

    readonly property bool isWide: width >= 840
    property string activeChatUsername: ""
    property string activeChatDisplayName: ""
    property bool loadingFriends: true
    property var searchResults: []

    // The side pane shows a friend's conversation.
    readonly property bool paneShown: isWide && activeChatUsername.length > 0
    onPaneShownChanged: {
        if (paneShown) {
            chatPanePart.get()
            takePaneConversationBack()
        }
    }
    // The pane's conversation page and the group-creation dialog are made
    // the first time they show (null until then).
    readonly property alias chatPane: chatPanePart.object
    readonly property alias createGroupChatDialog: createGroupChatPart.object
    // The friend menu, the removal/block confirmation and the report
    // dialog, made at their first opening (null until then; see part()).
    readonly property alias friendActionMenu: popups.friendActionMenu
    readonly property alias confirmPopup: popups.confirmPopup
    readonly property alias reportPopup: popups.reportPopup
    // The friend requests popup, made at the first tap on "Requests".
    readonly property alias requestsPopup: popups.requestsPopup
    // Counts the rebuilds of the conversation list; rows read it to work out
    // their presence and time texts again at every sync.
    property int listRevision: 0
    // Keys and entries of conversationModel's rows, in row order, and what
    // of the session's lists they were built from (conversations.js).
    property var conversationKeys: []
    property var conversationEntries: []
    property var conversationState: Conversations.newState()

    signal openChat(string username, string displayName)
    signal openProfile()
    signal openUserProfile(string username)
    signal openGroupChat(int groupId, string groupName)

    function showToast(message) {
        toastLabel.text = message
        toastTimer.restart()
    }

    function formatUnreadCount(count) {
        return Conversations.unreadText(count)
    }

    // A name as the screens show it: a missing name is the empty text.
    function nameText(value) {
        return Conversations.nameText(value)
    }

    // The conversation list: a fresh, sorted array of ConversationEntry.
    function unifiedList() {
        return Conversations.build(session ? session.friends : [], session ? session.groupChats : [])
    }

    // "+ New Group Chat": the dialog, made at its first opening.
    function openCreateGroupChatDialog() {
        createGroupChatPart.get().open()
    }

    // The part of that name ("friendActionMenu", "confirmPopup",
    // "reportPopup", "requestsPopup", "searchDropdown"), made first when it
    // does not exist yet; null for an unknown name.
    function part(name) {
        return name === "searchDropdown" ? addFriendRow.suggestions() : popups.part(name)
    }

    function pickChat(username, displayName) {
        if (isWide) {
            activeChatUsername = username
            activeChatDisplayName = displayName
        } else {
            openChat(username, displayName)
        }
    }

    // Whether the last sync still lists this user name among the friends.
    function isFriend(username) {
        return !!(session && session.friendByUsername(username))
    }

    // Brings the list's model to the order of unifiedList(). Rows of entries
    // that stay keep their delegates (a press that spans a sync still
    // clicks); only the rows of conversations whose shown fields changed are
    // touched, and only they are read from the session. Either way the rows
    // work out their presence and time again (listRevision).
    function refreshConversations() {
        const changes = session ? session.conversationChanges(conversationState.revision)
                                : { revision: 0, full: true, friends: [], groups: [], friendIds: [], groupIds: [] }
        if (changes.full || changes.revision !== conversationState.revision)
            Conversations.update(conversationModel, conversationKeys, conversationEntries, conversationState,
                                 changes)
        if (Conversations.lookupsPending(conversationState))
            makeLookupsSoon.restart()
        listRevision += 1
    }

    ListModel {
        id: conversationModel
    }

    Connections {
        target: root.session
        ignoreUnknownSignals: true

        function onChatError(message) {
            root.loadingFriends = false
            errorLabel.text = message
            errorTimer.restart()
        }

        function onFriendsChanged() {
            root.loadingFriends = false
            refreshSoon.restart()
        }

        function onGroupChatsChanged() {
            refreshSoon.restart()
        }

        function onUserSearchResults(results) {
            root.searchResults = results
        }

        function onFriendRequestSent(username, displayName, autoAccepted) {
            const name = displayName.length > 0 ? displayName : username
            root.showToast(autoAccepted ? qsTr("You and %1 are now friends.").arg(name)
                                        : qsTr("Friend request sent to %1.").arg(name))
        }
    }

    // A sync announces the friends and then the groups: the list is built
    // once for both, right after them.
    Timer {
        id: refreshSoon
        interval: 0
        onTriggered: root.refreshConversations()
    }

    // A first fill leaves the list's lookups by id for later (see
    // conversations.js update()). They are made on a turn of their own once
    // the rows are drawn, so that the next sync's turn does not carry them
    // too; a sync that comes first makes them itself.
    Timer {
        id: makeLookupsSoon
        interval: 250
        onTriggered: Conversations.madeLookups(root.conversationState)
    }

    Timer {
        id: errorTimer
        objectName: "errorTimer"
        interval: 4000
        onTriggered: errorLabel.text = ""
    }

    Timer {
        id: toastTimer
        objectName: "toastTimer"
        interval: 3000
        onTriggered: toastLabel.text = ""
    }

    Component.onCompleted: {
        refreshConversations()
        if (session)
            session.refreshFriends()
    }

    // A conversation page pushed meanwhile may have taken the session's one
    // polled conversation from the pane. The pane takes it back only while it
    // is shown (a hidden pane would mark messages read that nobody sees) and
    // only for someone still among the friends (a blocked or removed friend's
    // conversation stays as it is, without a new load's error).
    function takePaneConversationBack() {
        if (paneShown && chatPane && isFriend(activeChatUsername))
            chatPane.resumeConversation()
    }

    // Back on top of the stack; and when the pane shows again (above).
    StackView.onActivated: takePaneConversationBack()

    // ---- Popups ------------------------------------------------------------
    HomePopups {
        id: popups
        page: root
        session: root.session
        onToastRequested: message => root.showToast(message)
        onOpenUserProfile: username => root.openUserProfile(username)
    }

    // ---- Page column -------------------------------------------------------
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        HomeHeader {
            Layout.fillWidth: true
            session: root.session
            onOpenProfile: root.openProfile()
        }

        ErrorLine {
            id: errorLabel
            objectName: "errorLabel"
            Layout.fillWidth: true
        }

        ToastLine {
            id: toastLabel
            objectName: "toastLabel"
            Layout.fillWidth: true
        }

        // Body: the list column and, on a wide page, the conversation pane.
        RowLayout {
            id: bodyRow
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            ColumnLayout {
                id: listColumn
                objectName: "listColumn"
                Layout.fillWidth: !root.paneShown
                Layout.preferredWidth: root.paneShown ? 360 : -1
                Layout.fillHeight: true
                spacing: 12

                ListButtons {
                    Layout.fillWidth: true
                    session: root.session
                    onRequestsTapped: root.part("requestsPopup").open()
                    onNewGroupTapped: root.openCreateGroupChatDialog()
                }

                AddFriendRow {
                    id: addFriendRow
                    Layout.fillWidth: true
                    session: root.session
                    searchResults: root.searchResults
                    onResultsCleared: root.searchResults = []
                    onOpenUserProfile: username => root.openUserProfile(username)
                }

                ConversationList {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: conversationModel
                    loading: root.loadingFriends
                    revision: root.listRevision
                    onRowTapped: entry => {
                        if (entry.kind === "group")
                            root.openGroupChat(entry.groupId, entry.displayName)
                        else
                            root.pickChat(entry.username, entry.displayName)
                    }
                    onAvatarTapped: username => root.openUserProfile(username)
                    onMenuTapped: entry => root.part("friendActionMenu").openFor(entry)
                }

                // Made at its first opening, centred on the list column.
                OnDemand {
                    id: createGroupChatPart
                    owner: listColumn
                    CreateGroupChatDialog {
                        objectName: "createGroupChatDialog"
                        session: root.session
                    }
                }
            }

            // The pane's conversation page is made the first time the pane
            // shows (as the row's last child) and kept from then on.
            OnDemand {
                id: chatPanePart
                owner: bodyRow
                ChatPage {
                    objectName: "chatPane"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 400
                    visible: root.paneShown
                    session: root.session
                    friendUsername: root.activeChatUsername
                    friendDisplayName: root.activeChatDisplayName
                    onBack: root.activeChatUsername = ""
                    onOpenProfile: username => root.openUserProfile(username)
                }
            }
        }
    }

    LoadingOverlay {
        objectName: "loadingOverlay"
        active: root.loadingFriends
        label: qsTr("Loading…")
    }
}
