pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "controls"
import "conversations.js" as Conversations
import "presence.js" as Presence

// The home page: one list of every friend and group chat, most recent
// activity first, with friend requests, user search, friend actions and the
// own presence; on wide windows the open direct conversation stands beside
// the list. The page talks to the service only through `session` and asks
// the main window for navigation by its signals.
//
// Map of this file:
//   page state, signals and functions (the conversation list, pickChat)
//   session handlers and the three timers
//   the four centred popups: friend action menu, confirmation, report, requests
//   the page column: header, error and toast lines, body row
//     list column: requests row, add-friend row, conversation list, group dialog
//     side pane: one embedded ChatPage
//   the loading cover (last child)
//   inline components: popup card, button pair, request row, conversation row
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
    readonly property alias friendActionMenu: friendMenuPart.object
    readonly property alias confirmPopup: confirmPart.object
    readonly property alias reportPopup: reportPart.object
    // The friend requests popup, made at the first tap on "Requests".
    readonly property alias requestsPopup: requestsPart.object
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
        return count > 99 ? "99+" : String(count)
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
    // "reportPopup", "requestsPopup"), made first when it does not exist
    // yet; null for an unknown name.
    function part(name) {
        const parts = {
            "friendActionMenu": friendMenuPart, "confirmPopup": confirmPart, "reportPopup": reportPart,
            "requestsPopup": requestsPart
        }
        return parts[name] !== undefined ? parts[name].get() : null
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

    Timer {
        id: searchDebounce
        objectName: "searchDebounce"
        interval: 300
        onTriggered: root.session.searchUsers(addField.text)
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

    // ---- Friend action menu ------------------------------------------------
    // Made at the first tap on a row's menu (part("friendActionMenu")).
    OnDemand {
        id: friendMenuPart
        owner: root
        CardPopup {
            id: friendActionMenu
            objectName: "friendActionMenu"

            property var friend: null

            function openFor(f) {
                friend = f
                open()
            }

            maximumWidth: 280
            padding: 8

            Column {
                width: parent.width
                spacing: 2

                Label {
                    objectName: "menuHeader"
                    text: friendActionMenu.friend ? friendActionMenu.friend.displayName : ""
                    textFormat: Text.PlainText
                    color: Theme.textDim
                    font.pixelSize: 12
                    leftPadding: 10
                    topPadding: 4
                    bottomPadding: 6
                }

                Repeater {
                    model: [
                        { key: "remove", label: qsTr("Remove Friend"), color: Theme.error },
                        { key: "block", label: qsTr("Block"), color: Theme.error },
                        { key: "report", label: qsTr("Report"), color: Theme.textPrimary }
                    ]
                    delegate: Rectangle {
                        id: actionRow
                        required property var modelData
                        objectName: "action-" + modelData.key
                        width: parent ? parent.width : 0
                        height: 42
                        radius: 6
                        color: actionArea.pressed ? Theme.surfaceAlt : "transparent"

                        Accessible.role: Accessible.MenuItem
                        Accessible.name: modelData.label
                        Accessible.onPressAction: actionRow.choose()

                        function choose() {
                            const f = friendActionMenu.friend
                            friendActionMenu.close()
                            if (modelData.key === "remove") {
                                root.part("confirmPopup").openFor(qsTr("Remove friend?"),
                                                     qsTr("Remove %1 and delete your chat history with them.")
                                                     .arg(f.displayName), "remove", f)
                            } else if (modelData.key === "block") {
                                root.part("confirmPopup").openFor(qsTr("Block %1?").arg(f.displayName),
                                                     qsTr("They won't be able to friend or message you again. This also removes them as a friend."),
                                                     "block", f)
                            } else {
                                root.part("reportPopup").openFor(f)
                            }
                        }

                        Label {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            verticalAlignment: Text.AlignVCenter
                            text: actionRow.modelData.label
                            color: actionRow.modelData.color
                            font.pixelSize: 14
                        }

                        MouseArea {
                            id: actionArea
                            anchors.fill: parent
                            onClicked: actionRow.choose()
                        }
                    }
                }
            }
        }
    }

    // ---- Confirmation of a removal or block --------------------------------
    // Made at its first opening (part("confirmPopup")).
    OnDemand {
        id: confirmPart
        owner: root
        ConfirmPopup {
            id: confirmPopup
            objectName: "confirmPopup"

            property string actionTitle: ""
            property string message: ""
            property string pendingAction: ""
            property var pendingFriend: null

            function openFor(title, msg, action, f) {
                actionTitle = title
                message = msg
                pendingAction = action
                pendingFriend = f
                open()
            }

            function confirm() {
                const f = pendingFriend
                if (pendingAction === "remove")
                    root.session.removeFriend(f.username)
                else if (pendingAction === "block")
                    root.session.blockUser(f.username)
                close()
            }

            title: confirmPopup.actionTitle
            body: confirmPopup.message
            onActionTriggered: confirmPopup.confirm()
        }
    }

    // ---- Report popup ------------------------------------------------------
    // Made at its first opening (part("reportPopup")).
    OnDemand {
        id: reportPart
        owner: root
        CardPopup {
            id: reportPopup
            objectName: "reportPopup"

            property var friend: null
            readonly property bool canSubmit: reasonField.text.length > 0

            function openFor(f) {
                friend = f
                reasonField.text = ""
                open()
            }

            function submit() {
                if (!canSubmit)
                    return
                const username = friend.username
                // A friend that a sync has dropped meanwhile gets no report: the
                // session sends nothing, so nothing is confirmed either.
                const goesOut = root.isFriend(username)
                root.session.reportUser(username, reasonField.text)
                close()
                if (goesOut)
                    root.showToast(qsTr("Report submitted."))
            }

            maximumWidth: 300
            padding: 20

            Column {
                width: parent.width
                spacing: 14

                Label {
                    objectName: "reportTitle"
                    width: parent.width
                    text: qsTr("Report %1").arg(reportPopup.friend ? reportPopup.friend.displayName : "")
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 16
                    font.bold: true
                    wrapMode: Text.WordWrap
                }

                Rectangle {
                    objectName: "reasonBox"
                    width: parent.width
                    height: 80
                    radius: 10
                    color: Theme.surfaceAlt
                    border.width: reasonField.activeFocus ? 1.4 : 1
                    border.color: reasonField.activeFocus ? Theme.accent : Theme.border

                    TextEdit {
                        id: reasonField
                        objectName: "reasonField"
                        anchors.fill: parent
                        anchors.margins: 10
                        textFormat: TextEdit.PlainText
                        color: Theme.textPrimary
                        font.pixelSize: 13
                        wrapMode: TextEdit.Wrap
                        clip: true

                        Accessible.role: Accessible.EditableText
                        Accessible.name: qsTr("Reason")

                        Label {
                            objectName: "reasonPlaceholder"
                            text: qsTr("Reason")
                            color: Theme.textDimmer
                            font: reasonField.font
                            visible: reasonField.text.length === 0 && reasonField.preeditText.length === 0
                        }
                    }
                }

                ButtonPair {
                    width: parent.width
                    actionText: qsTr("Submit")
                    actionEnabled: reportPopup.canSubmit
                    actionName: "submitButton"
                    cancelName: "reportCancelButton"
                    onCancelled: reportPopup.close()
                    onTriggered: reportPopup.submit()
                }
            }
        }
    }

    // ---- Friend requests popup ---------------------------------------------
    // Made at the first tap on "Requests" (part("requestsPopup")).
    OnDemand {
        id: requestsPart
        owner: root
        CardPopup {
            id: requestsPopup
            objectName: "requestsPopup"

            // Read from the session only while the popup shows.
            readonly property var incoming: visible && root.session && root.session.pendingRequests
                                            ? root.session.pendingRequests : []
            readonly property var sent: visible && root.session && root.session.outgoingRequests
                                        ? root.session.outgoingRequests : []

            maximumWidth: 380
            height: Math.min(root.height - 96, 520)
            padding: 16

            ColumnLayout {
                anchors.fill: parent
                spacing: 10

                Label {
                    text: qsTr("Friend Requests")
                    color: Theme.textPrimary
                    font.pixelSize: 16
                    font.bold: true
                }

                ScrollView {
                    id: requestsScroll
                    objectName: "requestsScroll"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentWidth: availableWidth
                    ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                    // The bar stands beside the rows, never over their buttons.
                    rightPadding: ScrollBar.vertical.visible ? ScrollBar.vertical.width : 0

                    Column {
                        width: requestsScroll.availableWidth
                        spacing: 8

                        Label {
                            objectName: "noRequestsLabel"
                            width: parent.width
                            visible: requestsPopup.incoming.length === 0
                            text: qsTr("No pending requests.")
                            color: Theme.textDimmer
                            font.pixelSize: 13
                            horizontalAlignment: Text.AlignHCenter
                            topPadding: 24
                        }

                        Repeater {
                            model: requestsPopup.incoming
                            delegate: RequestRow {
                                objectName: "requestRow"
                                width: parent ? parent.width : 0
                                onProfileRequested: username => {
                                    requestsPopup.close()
                                    root.openUserProfile(username)
                                }
                                onAccepted: id => root.session.respondToFriendRequest(id, true)
                                onDeclined: id => root.session.respondToFriendRequest(id, false)
                            }
                        }

                        Label {
                            objectName: "sentHeading"
                            width: parent.width
                            visible: requestsPopup.sent.length > 0
                            text: qsTr("SENT")
                            color: Theme.textDim
                            font.pixelSize: 12
                            font.bold: true
                            font.letterSpacing: 1
                            topPadding: 16
                        }

                        Repeater {
                            model: requestsPopup.sent
                            delegate: RequestRow {
                                objectName: "sentRow"
                                width: parent ? parent.width : 0
                                outgoing: true
                                onProfileRequested: username => {
                                    requestsPopup.close()
                                    root.openUserProfile(username)
                                }
                                onWithdrawn: id => root.session.cancelFriendRequest(id)
                            }
                        }
                    }
                }

                FlatButton {
                    objectName: "closeButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    radius: 10
                    color: Theme.surfaceAlt
                    text: qsTr("Close")
                    textColor: Theme.textPrimary
                    onClicked: requestsPopup.close()
                }
            }
        }
    }

    // ---- Page column -------------------------------------------------------
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        // Header: title, own presence, own avatar.
        RowLayout {
            Layout.fillWidth: true

            Label {
                text: qsTr("Kavlo")
                color: Theme.textPrimary
                font.pixelSize: 22
                font.bold: true
                Accessible.role: Accessible.Heading
            }

            Item { Layout.fillWidth: true }

            Rectangle {
                id: presencePill
                objectName: "presencePill"

                readonly property bool away: root.session !== null && root.session.myPresenceStatus === "away"

                function toggle() {
                    root.session.setPresence(root.session.myPresenceStatus === "online" ? "away" : "online")
                }

                Layout.preferredWidth: 84
                Layout.preferredHeight: 30
                radius: 15
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                Accessible.role: Accessible.Button
                Accessible.name: presenceLabel.text
                Accessible.onPressAction: presencePill.toggle()

                Row {
                    anchors.centerIn: parent
                    spacing: 6

                    Rectangle {
                        objectName: "presenceDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: Presence.tierColor(presencePill.away ? "idle" : "active")
                    }

                    Label {
                        id: presenceLabel
                        objectName: "presenceLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.session && root.session.myPresenceStatus === "online" ? qsTr("Active")
                                                                                         : qsTr("Idle")
                        color: Theme.textSecondary
                        font.pixelSize: 12
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: presencePill.toggle()
                }
            }

            AvatarTile {
                id: ownAvatar
                objectName: "ownAvatar"
                implicitWidth: 30
                implicitHeight: 30
                Layout.leftMargin: 8
                Layout.topMargin: 0
                Layout.alignment: Qt.AlignVCenter
                radius: 8
                color: Theme.surface
                initialPixelSize: 13
                avatarUrl: root.session ? root.nameText(root.session.myAvatarUrl) : ""
                name: root.session ? root.nameText(root.session.myUsername) : ""
                tappableWithoutPicture: true
                pointingHand: false
                Accessible.name: qsTr("Your profile")
                onTapped: root.openProfile()
            }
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

                // Requests and new-group buttons.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Rectangle {
                        id: requestsButton
                        objectName: "requestsButton"
                        Layout.preferredWidth: 132
                        Layout.preferredHeight: 36
                        radius: 10
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border

                        readonly property int count: root.session ? root.session.pendingRequestCount : 0

                        Accessible.role: Accessible.Button
                        Accessible.name: count > 0 ? qsTr("Requests (%1)").arg(count) : qsTr("Requests")
                        Accessible.onPressAction: root.part("requestsPopup").open()

                        Row {
                            anchors.centerIn: parent
                            spacing: 6

                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Requests")
                                color: Theme.textPrimary
                                font.pixelSize: 13
                            }

                            Rectangle {
                                objectName: "requestsBadge"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: requestsButton.count > 0
                                height: 18
                                width: Math.max(18, reqCountLabel.implicitWidth + 8)
                                radius: 9
                                color: Theme.accent

                                Label {
                                    id: reqCountLabel
                                    objectName: "reqCountLabel"
                                    anchors.centerIn: parent
                                    text: String(requestsButton.count)
                                    color: Theme.accentText
                                    font.pixelSize: 10
                                    font.bold: true
                                }
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.part("requestsPopup").open()
                        }
                    }

                    FlatButton {
                        objectName: "newGroupButton"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 36
                        radius: 10
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border
                        text: qsTr("+ New Group Chat")
                        textColor: Theme.textPrimary
                        pixelSize: 13
                        onClicked: root.openCreateGroupChatDialog()
                    }
                }

                // Add-friend field with its suggestions, and ADD.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    FieldBox {
                        id: addFieldBox
                        objectName: "addFieldBox"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 42
                        input: addField
                        animated: false

                        FieldInput {
                            id: addField
                            objectName: "addField"
                            anchors.leftMargin: 12
                            rightInset: 12
                            font.pixelSize: 14
                            placeholder: qsTr("Add friend by username")
                            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText

                            Accessible.role: Accessible.EditableText
                            Accessible.name: placeholder

                            onTextChanged: searchDebounce.restart()
                            onAccepted: addButton.trigger()
                        }

                        Popup {
                            id: searchDropdown
                            objectName: "searchDropdown"

                            readonly property int rows: Math.min(root.searchResults.length, 5)

                            x: 0
                            y: addFieldBox.height + 4
                            width: addFieldBox.width
                            height: 40 * rows
                            padding: 0
                            modal: false
                            focus: false
                            closePolicy: Popup.NoAutoClose
                            visible: addField.activeFocus && root.searchResults.length > 0

                            background: Rectangle {
                                color: Theme.surfaceAlt
                                radius: 10
                                border.width: 1
                                border.color: Theme.border
                            }

                            // Results past the fifth scroll inside the five rows.
                            ListView {
                                id: suggestionList
                                objectName: "suggestionList"
                                anchors.fill: parent
                                clip: true
                                boundsBehavior: Flickable.StopAtBounds
                                model: root.searchResults
                                ScrollBar.vertical: ScrollBar {
                                    policy: root.searchResults.length > 5 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                                }
                                delegate: Item {
                                    id: suggestionRow
                                    objectName: "suggestionRow"
                                    required property var modelData
                                    readonly property string displayName: root.nameText(modelData.displayName)
                                    readonly property string username: root.nameText(modelData.username)

                                    function pick() {
                                        addField.text = username
                                        root.searchResults = []
                                        addField.focus = false
                                    }

                                    width: ListView.view ? ListView.view.width : 0
                                    height: 40

                                    Accessible.role: Accessible.ListItem
                                    Accessible.name: suggestionText.text
                                    Accessible.onPressAction: suggestionRow.pick()

                                    AvatarTile {
                                        id: suggestionAvatar
                                        objectName: "suggestionAvatar"
                                        x: 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        implicitWidth: 26
                                        implicitHeight: 26
                                        radius: 8
                                        color: Theme.surfaceAlt
                                        initialPixelSize: 11
                                        avatarUrl: root.nameText(suggestionRow.modelData.avatarUrl)
                                        name: suggestionRow.displayName
                                        tappableWithoutPicture: true
                                        onTapped: root.openUserProfile(suggestionRow.username)
                                    }

                                    Label {
                                        id: suggestionText
                                        objectName: "suggestionText"
                                        anchors.left: suggestionAvatar.right
                                        anchors.leftMargin: 10
                                        anchors.right: parent.right
                                        anchors.rightMargin: 12
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: suggestionRow.displayName + "  ·  " + suggestionRow.username
                                        textFormat: Text.PlainText
                                        color: Theme.textPrimary
                                        font.pixelSize: 13
                                        elide: Text.ElideRight
                                    }

                                    MouseArea {
                                        objectName: "suggestionArea"
                                        anchors.left: suggestionAvatar.right
                                        anchors.right: parent.right
                                        anchors.top: parent.top
                                        anchors.bottom: parent.bottom
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: suggestionRow.pick()
                                    }
                                }
                            }
                        }
                    }

                    FlatButton {
                        id: addButton
                        objectName: "addButton"

                        function trigger() {
                            if (addField.text.length === 0)
                                return
                            root.session.sendFriendRequest(addField.text)
                            addField.text = ""
                            root.searchResults = []
                        }

                        Layout.preferredWidth: 64
                        Layout.preferredHeight: 42
                        radius: 10
                        color: pressed ? Qt.darker(Theme.accent, 1.15) : Theme.accent
                        text: qsTr("ADD")
                        textColor: Theme.accentText
                        pixelSize: 12
                        bold: true
                        onClicked: trigger()
                    }
                }

                // The conversation list, with its text for an empty list
                // above it (there are no rows then).
                Label {
                    objectName: "noConversationsLabel"
                    Layout.fillWidth: true
                    visible: !root.loadingFriends && conversationModel.count === 0
                    text: qsTr("No friends yet.")
                    color: Theme.textDimmer
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    topPadding: 24
                }

                ScrollView {
                    id: friendsScrollView
                    objectName: "friendsScrollView"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentWidth: availableWidth
                    // A bar that is not needed would still take the presses
                    // on the rows' right ends; a needed one stands beside them.
                    ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                    rightPadding: ScrollBar.vertical.visible ? ScrollBar.vertical.width : 0

                    // Only the rows in view (and a little beyond) exist: an
                    // account with a thousand conversations opens and syncs
                    // as quickly as a small one.
                    ListView {
                        id: friendsList
                        objectName: "friendsList"
                        spacing: 8
                        boundsBehavior: Flickable.StopAtBounds
                        model: conversationModel

                        delegate: ConversationRow {
                            id: conversationDelegate
                            objectName: "convoRow"
                            width: ListView.view ? ListView.view.width : 0
                            revision: root.listRevision
                            unreadText: root.formatUnreadCount(modelData.unreadCount)
                            onRowTapped: {
                                const entry = conversationDelegate.modelData
                                if (entry.kind === "group")
                                    root.openGroupChat(entry.groupId, entry.displayName)
                                else
                                    root.pickChat(entry.username, entry.displayName)
                            }
                            onAvatarTapped: root.openUserProfile(conversationDelegate.modelData.username)
                            onMenuTapped: root.part("friendActionMenu").openFor(conversationDelegate.modelData)
                        }
                    }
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

    // ---- Inline components -------------------------------------------------

    // Cancel on the left, the popup's action on the right: half the row each.
    component ButtonPair: Row {
        id: pair

        property string actionText: ""
        property bool actionEnabled: true
        property string actionName: "confirmButton"
        property string cancelName: "cancelButton"

        signal cancelled()
        signal triggered()

        spacing: 10

        FlatButton {
            objectName: pair.cancelName
            width: (pair.width - 10) / 2
            height: 40
            radius: 10
            color: Theme.surfaceAlt
            text: qsTr("Cancel")
            textColor: Theme.textDim
            pointingHand: false
            onClicked: pair.cancelled()
        }

        FlatButton {
            objectName: pair.actionName
            width: (pair.width - 10) / 2
            height: 40
            radius: 10
            color: pair.actionEnabled ? Theme.accent : Theme.surfaceAlt
            text: pair.actionText
            textColor: pair.actionEnabled ? Theme.accentText : Theme.textDimmer
            bold: true
            enabled: pair.actionEnabled
            pointingHand: false
            onClicked: pair.triggered()
        }
    }

    // One incoming or sent friend request: avatar tile, name, and Accept and
    // Decline, or "Waiting for response" and Withdraw.
    component RequestRow: Rectangle {
        id: requestRow

        required property var modelData
        property bool outgoing: false
        readonly property string displayName: modelData.displayName === undefined || modelData.displayName === null
                                               ? "" : String(modelData.displayName)

        signal profileRequested(string username)
        signal accepted(string id)
        signal declined(string id)
        signal withdrawn(string id)

        height: 56
        radius: 10
        color: Theme.surfaceAlt

        RowLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10

            AvatarTile {
                objectName: "requestAvatar"
                implicitWidth: 36
                implicitHeight: 36
                Layout.topMargin: 0
                Layout.alignment: Qt.AlignVCenter
                radius: 10
                color: Theme.surface
                initialPixelSize: 14
                avatarUrl: requestRow.modelData.avatarUrl ? String(requestRow.modelData.avatarUrl) : ""
                name: requestRow.displayName
                tappableWithoutPicture: true
                onTapped: requestRow.profileRequested(requestRow.modelData.username)
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 1

                Label {
                    objectName: "requestName"
                    Layout.fillWidth: true
                    text: requestRow.displayName
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    elide: Text.ElideRight
                }

                Label {
                    visible: requestRow.outgoing
                    text: qsTr("Waiting for response")
                    color: Theme.textDimmer
                    font.pixelSize: 11
                }
            }

            FlatButton {
                objectName: "acceptButton"
                visible: !requestRow.outgoing
                Layout.preferredWidth: 66
                Layout.preferredHeight: 32
                radius: 8
                color: Theme.accent
                text: qsTr("Accept")
                textColor: Theme.accentText
                pixelSize: 12
                bold: true
                onClicked: requestRow.accepted(requestRow.modelData.id)
            }

            FlatButton {
                objectName: "declineButton"
                visible: !requestRow.outgoing
                Layout.preferredWidth: 66
                Layout.preferredHeight: 32
                radius: 8
                color: Theme.surface
                text: qsTr("Decline")
                textColor: Theme.textDim
                pixelSize: 12
                onClicked: requestRow.declined(requestRow.modelData.id)
            }

            FlatButton {
                objectName: "withdrawButton"
                visible: requestRow.outgoing
                Layout.preferredWidth: 76
                Layout.preferredHeight: 32
                radius: 8
                color: Theme.surface
                text: qsTr("Withdraw")
                textColor: Theme.error
                pixelSize: 12
                onClicked: requestRow.withdrawn(requestRow.modelData.id)
            }
        }
    }

    // One conversation of the list: a friend ("dm") or a group chat.
    component ConversationRow: Rectangle {
        id: convoRow

        required property var modelData
        // Changes at every rebuild of the list: presence and time are worked
        // out again from the entry and the clock.
        property int revision: 0
        property string unreadText: ""
        readonly property bool isGroup: modelData.kind === "group"
        readonly property var presence: {
            revision
            return isGroup ? null : Presence.presenceInfo(modelData.status, modelData.lastSeenAt)
        }
        readonly property string timeText: {
            revision
            return Presence.formatConversationTime(modelData.lastMessageAt)
        }

        signal rowTapped()
        signal avatarTapped()
        signal menuTapped()

        height: 58
        radius: 10
        color: convoArea.pressed ? Theme.surfaceAlt : Theme.surface

        Accessible.role: Accessible.Button
        Accessible.name: modelData.displayName
        Accessible.description: isGroup ? memberLine.text : (presence ? presence.text : "")
        Accessible.onPressAction: convoRow.rowTapped()

        MouseArea {
            id: convoArea
            objectName: "convoArea"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: convoRow.rowTapped()
        }

        RowLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10

            AvatarTile {
                objectName: "rowAvatar"
                visible: !convoRow.isGroup
                implicitWidth: 36
                implicitHeight: 36
                Layout.topMargin: 0
                Layout.alignment: Qt.AlignVCenter
                radius: 10
                color: Theme.surfaceAlt
                initialPixelSize: 14
                avatarUrl: convoRow.modelData.avatarUrl ? String(convoRow.modelData.avatarUrl) : ""
                name: convoRow.modelData.displayName
                tappableWithoutPicture: true
                onTapped: convoRow.avatarTapped()
            }

            Rectangle {
                objectName: "groupTile"
                visible: convoRow.isGroup
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                Layout.alignment: Qt.AlignVCenter
                radius: 10
                color: Theme.surfaceAlt

                Label {
                    anchors.centerIn: parent
                    text: "👥"
                    font.pixelSize: 15
                }
            }

            Rectangle {
                objectName: "presenceDot"
                visible: !convoRow.isGroup
                Layout.preferredWidth: 10
                Layout.preferredHeight: 10
                Layout.alignment: Qt.AlignVCenter
                radius: 5
                color: Presence.tierColor(convoRow.presence ? convoRow.presence.tier : "")
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Label {
                    objectName: "nameLabel"
                    Layout.fillWidth: true
                    text: convoRow.modelData.displayName
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    elide: Text.ElideRight
                }

                Label {
                    id: memberLine
                    objectName: "secondLine"
                    Layout.fillWidth: true
                    text: convoRow.isGroup ? qsTr("%1 members").arg(convoRow.modelData.memberCount)
                                           : (convoRow.presence ? convoRow.presence.text : "")
                    color: convoRow.isGroup ? Theme.textDimmer
                                            : Presence.tierColor(convoRow.presence ? convoRow.presence.tier : "")
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 4

                Label {
                    objectName: "timeLabel"
                    Layout.alignment: Qt.AlignRight
                    visible: convoRow.modelData.lastMessageAt !== null
                             && convoRow.modelData.lastMessageAt !== undefined
                    text: convoRow.timeText
                    color: Theme.textDimmer
                    font.pixelSize: 10
                }

                Rectangle {
                    objectName: "unreadBadge"
                    Layout.alignment: Qt.AlignRight
                    visible: convoRow.modelData.unreadCount > 0
                    Layout.preferredHeight: 22
                    Layout.preferredWidth: Math.max(22, unreadLabel.implicitWidth + 14)
                    radius: 11
                    color: Theme.accent

                    Label {
                        id: unreadLabel
                        objectName: "unreadLabel"
                        anchors.centerIn: parent
                        text: convoRow.unreadText
                        color: Theme.accentText
                        font.pixelSize: 11
                        font.bold: true
                    }
                }
            }

            Item {
                objectName: "menuCell"
                Layout.preferredWidth: convoRow.isGroup ? 0 : 24
                Layout.preferredHeight: 24
                Layout.alignment: Qt.AlignVCenter

                Label {
                    anchors.centerIn: parent
                    visible: !convoRow.isGroup
                    text: "⋯"
                    color: Theme.textDim
                    font.pixelSize: 18
                }

                MouseArea {
                    objectName: "menuArea"
                    anchors.fill: parent
                    enabled: !convoRow.isGroup
                    cursorShape: Qt.PointingHandCursor
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Friend actions")
                    Accessible.onPressAction: if (enabled) convoRow.menuTapped()
                    onClicked: convoRow.menuTapped()
                }
            }
        }
    }
}
