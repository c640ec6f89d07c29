pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "controls"
import "conversation"
import "conversation/reactions.js" as Reactions
import "conversation/messagerows.js" as MessageRows
import "conversation/groupemojis.js" as GroupEmojis

// The page of one group conversation, pushed on the main window's stack with
// the group's id and name. A plain item: the window's background shows
// through. The shared conversation screen (conversation/ConversationScreen
// .qml: rows, sending, reactions, the column, the recorder, the viewers,
// the camera, the file dialog, the loading cover) with the group's header,
// sender labels, the reaction details, lost access and the information
// panel.
//
// Map of this file:
//   inputs and signals, access and members, the page's state
//   functions: lookups, loading, rows, sending, reaction details, leaving
//   lifecycle: creation, change of group, destruction
//   the timers, the session connection
//   the header: back, group badge, name and member count, more
//   the message row
//   parts: reaction details, information panel
ConversationScreen {
    id: root

    // --- inputs and signals --------------------------------------------------
    property int groupId: 0
    property string groupName: ""

    signal openUserProfile(string username)

    // --- access and members --------------------------------------------------
    // Set once the service has refused this group: the page shows why, sends
    // nothing more and leaves shortly after.
    readonly property bool accessLost: _private.accessLost
    readonly property int memberCount: memberList().length
    // True unless the page stands in a page stack below another page.
    readonly property bool onTopOfStack: StackView.view === null || StackView.status === StackView.Active
                                         || StackView.status === StackView.Activating

    // The information panel and the reaction details are made when first
    // needed and kept (null until then), like the shared parts.
    readonly property alias groupInfoPanel: groupInfoPart.object
    readonly property alias reactionDetails: reactionDetailsPart.object

    emojiTable: GroupEmojis.emojis
    sendingBlocked: _private.accessLost
    namedReactions: true
    extraParts: ({ "groupInfoPanel": groupInfoPart, "reactionDetails": reactionDetailsPart })

    QtObject {
        id: _private
        property bool completed: false
        property bool accessLost: false
        // The user's own id, kept whenever the group list names it: after a
        // sync that drops the group (the user left it) the list no longer can.
        property real knownOwnId: -1
        // The roles of a row, as makeRow fills them, and the row's nonce.
        readonly property var rowRoles: ["msgId", "mine", "senderId", "senderDisplayName", "senderAvatarUrl",
            "type", "text", "imageUrl", "voiceUrl", "videoUrl", "durationMs", "createdAt", "reactions",
            "clientNonce", "status"]
    }

    // --- lookups -------------------------------------------------------------
    // The group's entry of the last sync, or null. Reading syncRevision
    // makes bindings that call this follow every sync.
    function currentGroupInfo() {
        if (!session || session.syncRevision < 0)
            return null
        const group = session.groupChatById(groupId)
        return group ? group : null
    }

    function memberList() {
        const group = currentGroupInfo()
        return group !== null && group.members ? group.members : []
    }

    // The own id as the group list names it, or -1.
    function ownIdInGroupList() {
        const group = currentGroupInfo()
        const me = session ? session.myUsername : ""
        const members = group !== null && group.members ? group.members : []
        for (let i = 0; i < members.length; ++i) {
            if (members[i].username === me)
                return Number(members[i].id)
        }
        return -1
    }

    function rememberOwnId() {
        const id = ownIdInGroupList()
        if (id >= 0)
            _private.knownOwnId = id
    }

    // The signed-in user's id as far as the page can tell, or -1: from an
    // own row the session sent, else from the group list, else as last seen
    // there.
    function myUserIdGuess() {
        for (let i = 0; i < messageModel.count; ++i) {
            const r = messageModel.get(i)
            if (r.mine && Number(r.senderId) !== 0)
                return Number(r.senderId)
        }
        const id = ownIdInGroupList()
        return id >= 0 ? id : _private.knownOwnId
    }

    // --- loading -------------------------------------------------------------
    function ensureMessagesLoaded() {
        if (groupId > 0) {
            loadingMessages = true
            session.loadGroupMessages(groupId)
        } else {
            session.stopGroupMessagePolling()
            messageModel.clear()
        }
    }

    // --- rows ----------------------------------------------------------------
    // Every path fills every role, in the same order and with the same types:
    // the first row appended fixes the role types of the model.
    function makeRow(msgId, mine, senderId, senderDisplayName, senderAvatarUrl, type, content,
                     durationMs, createdAt, clientNonce) {
        return {
            msgId: msgId,
            mine: mine === true,
            senderId: MessageRows.numberOf(senderId),
            senderDisplayName: MessageRows.textOf(senderDisplayName),
            senderAvatarUrl: MessageRows.textOf(senderAvatarUrl),
            type: type,
            text: content.text || "",
            imageUrl: content.imageUrl || "",
            voiceUrl: content.voiceUrl || "",
            videoUrl: content.videoUrl || "",
            durationMs: MessageRows.numberOf(durationMs),
            createdAt: MessageRows.textOf(createdAt),
            reactions: "[]",
            clientNonce: MessageRows.textOf(clientNonce),
            // "sent", or "failed" for an own row whose send never went.
            status: "sent"
        }
    }

    function rowFromEntry(m) {
        return makeRow(MessageRows.numberOf(m.id), m.mine, m.senderId, m.senderDisplayName, m.senderAvatarUrl,
                       MessageRows.textOf(m.type), {
                           text: MessageRows.textOf(m.text), imageUrl: MessageRows.textOf(m.imageUrl),
                           voiceUrl: MessageRows.textOf(m.voiceUrl), videoUrl: MessageRows.textOf(m.videoUrl)
                       }, m.durationMs, m.createdAt, "")
    }

    // Appends the own row of a message just handed to the session (type
    // "text", "image", "voice" or "video"; content the text or the file URL)
    // and moves the list to its end on the next turn.
    function appendOwnMessage(type, content, durationMs, clientNonce) {
        appendOwnRow(makeRow(0, true, 0, "", "", type, contentFor(type, content), durationMs, "", clientNonce),
                     clientNonce)
        scrollTimer.restart()
    }

    // --- sending -------------------------------------------------------------
    // The session's send of each kind, then the own row (nothing reaches
    // here once access is lost: see sendingBlocked).
    function handOff(type, content, durationMs) {
        let nonce
        if (type === "text")
            nonce = session.sendGroupTextMessage(groupId, content)
        else if (type === "image")
            nonce = session.sendGroupImageMessage(groupId, content)
        else if (type === "video")
            nonce = session.sendGroupVideoMessage(groupId, content, durationMs)
        else
            nonce = session.sendGroupVoiceMessage(groupId, content, durationMs)
        appendOwnMessage(type, String(content), durationMs, nonce)
    }

    onSendWanted: (type, content, durationMs) => handOff(type, content, durationMs)
    onReactionWanted: (msgId, emoji) => session.reactToGroupMessage(groupId, msgId, emoji)

    // --- reaction details, the information panel, leaving --------------------
    function showReactionDetails(reactions) {
        part("reactionDetails").show(Reactions.parse(reactions))
    }

    function openGroupInfo() {
        part("groupInfoPanel").open()
    }

    function leaveNow() {
        leaveTimer.stop()
        root.back()
    }

    // --- lifecycle -----------------------------------------------------------
    onGroupIdChanged: {
        if (!_private.completed)
            return
        clearConversation()
        rememberOwnId()
        ensureMessagesLoaded()
    }

    Component.onCompleted: {
        _private.completed = true
        rememberOwnId()
        ensureMessagesLoaded()
    }

    Component.onDestruction: {
        if (session && typeof session.stopGroupMessagePolling === "function")
            session.stopGroupMessagePolling()
    }

    StackView.onActivated: {
        if (_private.accessLost)
            leaveTimer.restart()
    }

    // Moves the list to its end once the current event is done, so that it
    // sees the rows just appended laid out.
    Timer {
        id: scrollTimer
        interval: 0
        onTriggered: root.scrollToEnd()
    }

    // After a refusal the notice stays this long before the page goes. A
    // page under another one (a member's profile, a conversation opened from
    // it) leaves nothing: it waits until it is on top again, shows its notice
    // there and leaves then.
    Timer {
        id: leaveTimer
        objectName: "leaveTimer"
        interval: 1500
        onTriggered: {
            if (root.onTopOfStack)
                root.back()
        }
    }

    // --- the session's group signals -----------------------------------------
    Connections {
        target: root.session
        ignoreUnknownSignals: true

        function onGroupMessagesLoaded(gid, messages) {
            if (gid !== root.groupId)
                return
            root.loadingMessages = false
            const list = messages || []
            const rows = list.map(entry => root.rowFromEntry(entry))
            MessageRows.rebuild(root.messageModel, rows, _private.rowRoles)
            if (list.length > 0)
                scrollTimer.restart()
        }

        function onGroupMessageReceived(gid, id, senderId, senderDisplayName, senderAvatarUrl, type, content,
                                        createdAt, durationMs, mine) {
            if (gid !== root.groupId)
                return
            root.messageModel.append(root.makeRow(MessageRows.numberOf(id), mine, senderId, senderDisplayName,
                                                  senderAvatarUrl, MessageRows.textOf(type),
                                                  root.contentFor(type, content), durationMs, createdAt, ""))
            scrollTimer.restart()
        }

        function onGroupMessageSendFailed(gid, clientNonce) {
            if (gid === root.groupId)
                MessageRows.markFailed(root.messageModel, clientNonce)
        }

        function onOwnGroupMessageIdAssigned(gid, id, clientNonce) {
            if (gid === root.groupId)
                MessageRows.assignOwnId(root.messageModel, id, clientNonce)
        }

        function onGroupChatError(message) {
            root.loadingMessages = false
            // The notice of a refused group stays until the page goes.
            if (!_private.accessLost)
                root.showError(message)
        }

        function onGroupMemberRemoved(gid, userId) {
            if (gid === root.groupId && Number(userId) === root.myUserIdGuess())
                root.back()
        }

        function onGroupChatDeleted(gid) {
            if (gid === root.groupId)
                root.back()
        }

        function onGroupChatRenamed(gid, name) {
            if (gid === root.groupId)
                root.groupName = name
        }

        function onGroupAccessLost(gid) {
            if (gid !== root.groupId || _private.accessLost)
                return
            _private.accessLost = true
            root.loadingMessages = false
            root.showLastingError(qsTr("You no longer have access to this group."))
            if (root.onTopOfStack)
                leaveTimer.start()
        }

        function onGroupChatsChanged() {
            root.rememberOwnId()
        }

        function onGroupReactionsUpdated(gid, reactions) {
            if (gid === root.groupId)
                root.applyReactions(reactions)
        }
    }

    // --- the header: back, group badge, name and member count, more ----------
    headerItems: [
        TextButton {
            id: backGlyph
            objectName: "backGlyph"
            Layout.alignment: Qt.AlignVCenter
            text: "‹"
            font.pixelSize: 26
            color: Theme.textPrimary
            tapMargin: 10
            accessibleName: qsTr("Back")
            onClicked: root.leaveNow()
        },

        Rectangle {
            id: groupBadge
            objectName: "groupBadge"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            radius: 8
            color: Theme.surfaceAlt
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Group information")
            Accessible.onPressAction: root.openGroupInfo()

            Label {
                anchors.centerIn: parent
                text: "👥"
                font.pixelSize: 13
                Accessible.ignored: true
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.openGroupInfo()
            }
        },

        ColumnLayout {
            id: titleBlock
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            HeaderTitle {
                id: titleLabel
                objectName: "titleLabel"
                Layout.fillWidth: true
                text: root.groupName
                onClicked: root.openGroupInfo()
            }

            Label {
                id: memberCountLabel
                objectName: "memberCountLabel"
                Layout.fillWidth: true
                text: qsTr("%1 members").arg(root.memberCount)
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.textDim
            }
        },

        TextButton {
            id: moreGlyph
            objectName: "moreGlyph"
            Layout.alignment: Qt.AlignVCenter
            text: "⋯"
            font.pixelSize: 18
            color: Theme.textDim
            tapMargin: 10
            accessibleName: qsTr("Group information")
            onClicked: root.openGroupInfo()
        }
    ]

    // --- the message row -----------------------------------------------------
    // The group row's own roles for the row view made ahead of the first
    // message.
    Binding {
        target: root.messageList
        property: "sampleRowExtra"
        value: ({ senderDisplayName: "Bob", senderAvatarUrl: "" })
    }

    messageDelegate: Component {
        ConversationRow {
            id: messageDelegate
            objectName: "messageDelegate"

            required senderDisplayName
            // Carried, not drawn.
            required property string senderAvatarUrl

            screen: root
            showSender: true
            showTicks: false
            onChipClicked: root.showReactionDetails(messageDelegate.reactions)
        }
    }

    // --- parts: reaction details, information panel (made when first needed) ---
    OnDemand {
        id: reactionDetailsPart
        owner: root
        ReactionDetailsPopup {
            objectName: "reactionDetails"
        }
    }

    OnDemand {
        id: groupInfoPart
        owner: root
        GroupInfoPanel {
            objectName: "groupInfoPanel"
            session: root.session
            groupId: root.groupId
            onOpenUserProfile: username => root.openUserProfile(username)
        }
    }
}
