pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "presence.js" as Presence
import "controls"
import "conversation"
import "conversation/chatloads.js" as ChatLoads
import "conversation/messagerows.js" as MessageRows
import "conversation/directemojis.js" as DirectEmojis

// The page of one direct conversation. Pushed on the main window's stack for
// one friend, or embedded once in the home page's wide-window pane, where
// friendUsername follows the home page's choice. A plain item sized by its
// container: the shared conversation screen (conversation/ConversationScreen
// .qml: rows, sending, reactions, the column, the recorder, the viewers,
// the camera, the file dialog, the loading cover) with the friend's header,
// delivery ticks, the typing heartbeat and the chat's deletion.
//
// Map of this file:
//   inputs and signals, typing state, the page's state
//   functions: lookups, loading and taking the conversation back, read
//              marks, rows, sending, the typing heartbeat
//   lifecycle: creation, change of friend, destruction, activation
//   the session connection
//   the header: back, avatar, name and presence, menu
//   the message row and the typing footer
//   popups: chat menu, deletion (made at their first opening)
ConversationScreen {
    id: root

    // --- inputs and signals --------------------------------------------------
    property string friendUsername: ""
    property string friendDisplayName: ""

    signal openProfile(string username)

    // --- typing and presence -------------------------------------------------
    readonly property var friendPresenceInfo: friendPresence()
    property bool friendTyping: false
    property real lastTypingSentAt: 0
    // The wall clock in milliseconds, as the typing heartbeat reads it.
    property var currentTimeMs: function () { return Date.now() }

    // The chat menu and the deletion confirmation are made when first
    // needed and kept (null until then), like the shared parts.
    readonly property alias chatMenu: chatMenuPart.object
    readonly property alias deleteChatConfirm: deleteChatPart.object

    emojiTable: DirectEmojis.emojis
    extraParts: ({ "chatMenu": chatMenuPart, "deleteChatConfirm": deleteChatPart })

    QtObject {
        id: _private
        // The shared load count at this page's latest load; 0 before any.
        property int ownLoad: 0
        // The own rows' ticks beside the model (see messagerows.js).
        property var ticks: MessageRows.newTicks()
        property bool completed: false
        // The highest id that arrived while the page was hidden, to be
        // marked read when it shows again; 0 for none.
        property real readMarkHeld: 0
        // The roles of a row, as makeRow fills them.
        readonly property var rowRoles: ["msgId", "mine", "type", "text", "imageUrl", "voiceUrl", "videoUrl",
            "durationMs", "createdAt", "status", "reactions", "clientNonce"]
    }

    // --- lookups -------------------------------------------------------------
    // The friend's entry of the last sync, or null. Reading syncRevision
    // makes bindings that call this follow every sync.
    function friendEntry() {
        if (!session || friendUsername === "" || session.syncRevision < 0)
            return null
        const entry = session.friendByUsername(friendUsername)
        return entry ? entry : null
    }

    function friendPresence() {
        const entry = friendEntry()
        if (entry === null)
            return { tier: "offline", text: qsTr("Offline") }
        return Presence.presenceInfo(entry.status, entry.lastSeenAt)
    }

    function friendAvatarUrl() {
        const entry = friendEntry()
        return entry !== null && entry.avatarUrl ? String(entry.avatarUrl) : ""
    }

    // --- loading and taking the conversation back ----------------------------
    function ensureMessagesLoaded() {
        if (friendUsername !== "") {
            loadingMessages = true
            _private.ownLoad = ChatLoads.next()
            session.loadMessages(friendUsername)
        } else {
            // A page that has loaded may stop the poll only while it holds the
            // latest load: another page may have opened its own since.
            if (_private.ownLoad === 0 || _private.ownLoad === ChatLoads.current())
                session.stopMessagePolling()
            messageModel.clear()
            MessageRows.resetTicks(_private.ticks, [])
        }
    }

    // Loads the conversation again when another page has loaded one since this
    // page's own load (the session polls only the latest). Called when a
    // pushed page is on top again and, for the home pane, by the home page.
    function resumeConversation() {
        if (friendUsername !== "" && _private.ownLoad !== ChatLoads.current())
            ensureMessagesLoaded()
    }

    // --- read marks ----------------------------------------------------------
    // Messages are marked read only while the page is seen: a hidden page (the
    // home pane of a narrowed window, a page under another) holds the mark
    // back, so the friend sees no read tick and the home list counts them,
    // and posts it when it shows again.
    function markShownRead(id) {
        if (visible)
            session.markRead(friendUsername, textOf(id))
        else
            _private.readMarkHeld = Math.max(_private.readMarkHeld, numberOf(id))
    }

    function postHeldReadMark() {
        const held = _private.readMarkHeld
        _private.readMarkHeld = 0
        if (held > 0 && friendUsername !== "")
            session.markRead(friendUsername, String(held))
    }

    // --- rows ----------------------------------------------------------------
    // Every path fills every role, in the same order and with the same types:
    // the first row appended fixes the role types of the model.
    function makeRow(msgId, mine, type, content, durationMs, createdAt, clientNonce) {
        return {
            msgId: msgId,
            mine: mine === true,
            type: type,
            text: content.text || "",
            imageUrl: content.imageUrl || "",
            voiceUrl: content.voiceUrl || "",
            videoUrl: content.videoUrl || "",
            durationMs: numberOf(durationMs),
            createdAt: textOf(createdAt),
            status: "sent",
            reactions: "[]",
            clientNonce: clientNonce
        }
    }

    function rowFromEntry(entry) {
        return makeRow(numberOf(entry.id), entry.mine, textOf(entry.type || "text"), {
                           text: textOf(entry.text), imageUrl: textOf(entry.imageUrl),
                           voiceUrl: textOf(entry.voiceUrl), videoUrl: textOf(entry.videoUrl)
                       }, entry.durationMs, entry.createdAt, "")
    }

    // Appends an own row at id 0 for a message just handed to the session
    // (type "text", "image", "voice" or "video"; content the text or the file
    // URL) and moves the list to its end on the next turn.
    function appendOwnMessage(type, content, durationMs, clientNonce) {
        appendOwnRow(makeRow(0, true, type, contentFor(type, content), durationMs, "", textOf(clientNonce)),
                     clientNonce)
        Qt.callLater(root.scrollToEnd) // qmllint disable type
    }

    // --- sending and the typing heartbeat ------------------------------------
    // The session's send of each kind, then the own row.
    function handOff(type, content, durationMs) {
        let nonce
        if (type === "text")
            nonce = session.sendChatMessage(friendUsername, content)
        else if (type === "image")
            nonce = session.sendImageMessage(friendUsername, content)
        else if (type === "video")
            nonce = session.sendVideoMessage(friendUsername, content, durationMs)
        else
            nonce = session.sendVoiceMessage(friendUsername, content, durationMs)
        appendOwnMessage(type, String(content), durationMs, nonce)
    }

    // No typing mark while a recording hides the composer (an emoji from the
    // panel still changes its text).
    function composerTextChanged(text) {
        const now = currentTimeMs() // qmllint disable type
        if (text !== "" && !isRecordingVoice && now - lastTypingSentAt > 800) {
            lastTypingSentAt = now
            session.sendTypingHeartbeat(friendUsername)
        }
    }

    onSendWanted: (type, content, durationMs) => handOff(type, content, durationMs)
    onReactionWanted: (msgId, emoji) => session.reactToMessage(msgId, emoji)
    onComposerEdited: text => composerTextChanged(text)

    // --- lifecycle -----------------------------------------------------------
    onFriendUsernameChanged: {
        if (!_private.completed)
            return
        friendTyping = false
        lastTypingSentAt = 0
        _private.readMarkHeld = 0
        clearConversation()
        MessageRows.resetTicks(_private.ticks, [])
        ensureMessagesLoaded()
    }

    Component.onCompleted: {
        _private.completed = true
        ensureMessagesLoaded()
    }

    // Stops the poll unless another page has loaded a conversation since
    // this page's own load, whatever order the pages are destroyed in.
    Component.onDestruction: {
        if (session && typeof session.stopMessagePolling === "function"
                && (_private.ownLoad === 0 || _private.ownLoad === ChatLoads.current()))
            session.stopMessagePolling()
    }

    StackView.onActivated: resumeConversation()

    // Hiding drops the recordings (see ConversationScreen); showing again
    // posts the read mark held meanwhile.
    onVisibleChanged: {
        if (visible)
            postHeldReadMark()
    }

    // --- the session's conversation signals ----------------------------------
    Connections {
        target: root.session
        ignoreUnknownSignals: true

        function onMessagesLoaded(withUsername, messages) {
            if (withUsername !== root.friendUsername)
                return
            root.loadingMessages = false
            const list = messages || []
            const rows = list.map(entry => root.rowFromEntry(entry))
            MessageRows.resetTicks(_private.ticks, MessageRows.rebuild(root.messageModel, rows, _private.rowRoles))
            if (list.length > 0) {
                root.markShownRead(list[list.length - 1].id)
                Qt.callLater(root.scrollToEnd) // qmllint disable type
            }
        }

        function onMessageReceived(withUsername, id, type, content, createdAt, durationMs, mine) {
            if (withUsername !== root.friendUsername)
                return
            root.messageModel.append(root.makeRow(root.numberOf(id), mine, root.textOf(type),
                                                  root.contentFor(type, content), durationMs, createdAt, ""))
            if (mine)
                MessageRows.noteOwnRow(_private.ticks, id, "sent")
            root.markShownRead(id)
            Qt.callLater(root.scrollToEnd) // qmllint disable type
        }

        function onOwnMessageIdAssigned(withUsername, id, clientNonce) {
            if (withUsername !== root.friendUsername)
                return
            const status = MessageRows.assignOwnId(root.messageModel, id, clientNonce)
            if (status !== "")
                MessageRows.noteOwnRow(_private.ticks, id, status)
        }

        function onMessageSendFailed(withUsername, clientNonce) {
            if (withUsername === root.friendUsername)
                MessageRows.markFailed(root.messageModel, clientNonce)
        }

        function onMessageStatusesUpdated(withUsername, deliveredUpTo, readUpTo) {
            if (withUsername !== root.friendUsername)
                return
            MessageRows.applyTicks(root.messageModel, _private.ticks, deliveredUpTo, readUpTo)
        }

        function onChatError(message) {
            root.loadingMessages = false
            root.showError(message)
        }

        function onChatCleared(withUsername) {
            if (withUsername === root.friendUsername) {
                root.messageModel.clear()
                MessageRows.resetTicks(_private.ticks, [])
            }
        }

        function onFriendTypingChanged(withUsername, typing) {
            if (withUsername !== root.friendUsername)
                return
            root.friendTyping = typing
            if (typing)
                Qt.callLater(root.scrollToEnd) // qmllint disable type
        }

        function onReactionsUpdated(withUsername, reactions) {
            if (withUsername === root.friendUsername)
                root.applyReactions(reactions)
        }
    }

    // --- the header: back, avatar, name and presence, menu -------------------
    headerItems: [
        HeaderGlyph {
            id: backGlyph
            objectName: "backGlyph"
            Layout.alignment: Qt.AlignVCenter
            text: "‹"
            font.pixelSize: 26
            accessibleName: qsTr("Back")
            onClicked: root.back()
        },

        AvatarTile {
            id: avatar
            objectName: "avatar"
            implicitWidth: 28
            implicitHeight: 28
            Layout.alignment: Qt.AlignVCenter
            Layout.topMargin: 0
            radius: 8
            color: Theme.surface
            initialPixelSize: 12
            tappable: false
            name: root.friendDisplayName
            avatarUrl: root.friendAvatarUrl()
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Profile of %1").arg(root.friendDisplayName)
            Accessible.onPressAction: root.openProfile(root.friendUsername)

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.openProfile(root.friendUsername)
            }
        },

        ColumnLayout {
            id: nameBlock
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    id: presenceDot
                    objectName: "presenceDot"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.preferredWidth: 8
                    Layout.preferredHeight: 8
                    radius: 4
                    color: Presence.tierColor(root.friendPresenceInfo.tier)
                }

                HeaderTitle {
                    id: nameLabel
                    objectName: "nameLabel"
                    Layout.fillWidth: true
                    text: root.friendDisplayName
                    onClicked: root.openProfile(root.friendUsername)
                }
            }

            Label {
                id: presenceLabel
                objectName: "presenceLabel"
                Layout.fillWidth: true
                visible: !root.friendTyping
                text: root.friendPresenceInfo.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Presence.tierColor(root.friendPresenceInfo.tier)
            }
        },

        HeaderGlyph {
            id: menuGlyph
            objectName: "menuGlyph"
            Layout.alignment: Qt.AlignVCenter
            text: "⋯"
            font.pixelSize: 18
            color: Theme.textDim
            accessibleName: qsTr("Chat menu")
            onClicked: root.part("chatMenu").open()
        }
    ]

    // --- the message row and the typing footer -------------------------------
    messageDelegate: Component {
        ConversationRow {
            id: messageDelegate
            objectName: "messageDelegate"
            screen: root
            showSender: false
            showTicks: true
            onChipClicked: emoji => root.sendReaction(messageDelegate.msgId, emoji)
        }
    }

    // Created from its file: see TypingFooter.qml.
    listFooter: Qt.createComponent("conversation/TypingFooter.qml")

    Binding {
        target: root.messageList.footerItem
        when: root.messageList.footerItem !== null
        property: "typing"
        value: root.friendTyping
    }

    Binding {
        target: root.messageList.footerItem
        when: root.messageList.footerItem !== null
        property: "friendName"
        value: root.friendDisplayName
    }

    // --- popups: chat menu, deletion (made when first needed) -----------------
    OnDemand {
        id: chatMenuPart
        owner: root
        ChatMenu {
            objectName: "chatMenu"
            x: root.width - 160 - 16
            y: 56
            onDeleteChosen: root.part("deleteChatConfirm").open()
        }
    }

    OnDemand {
        id: deleteChatPart
        owner: root
        ConfirmPopup {
            id: deleteChatConfirm
            objectName: "deleteChatConfirm"
            title: qsTr("Delete this chat?")
            body: qsTr("Deletes all messages with %1. You'll stay friends.").arg(root.friendDisplayName)
            actionText: qsTr("Delete")
            bodyName: "deleteChatBody"
            cancelName: "cancelDeleteButton"
            actionName: "confirmDeleteButton"
            pointingHand: true
            onActionTriggered: {
                root.session.deleteChat(root.friendUsername)
                deleteChatConfirm.close()
            }
        }
    }
}
