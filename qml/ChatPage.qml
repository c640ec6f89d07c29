pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Kavlo
import "presence.js" as Presence
import "controls"
import "conversation"
import "conversation/formatters.js" as Formatters
import "conversation/reactions.js" as Reactions
import "conversation/chatloads.js" as ChatLoads
import "conversation/messagerows.js" as MessageRows
import "conversation/directemojis.js" as DirectEmojis

// The page of one direct conversation. Pushed on the main window's stack for
// one friend, or embedded once in the home page's wide-window pane, where
// friendUsername follows the home page's choice. A plain item sized by its
// container.
//
// Map of the file:
//   inputs and signals, view state, reaction state, emoji table
//   functions: lookups, loading and taking the conversation back, rows,
//              sending, typing heartbeat, reactions, formatters
//   lifecycle: creation, change of friend, destruction, activation
//   messageModel, errorTimer, the session connection
//   the page column: header, error label, message list (bubbles, typing
//                    footer), emoji panel, composer row, recording bar
//   the voice recorder
//   popups: image and video viewers, reaction picker, camera, file picker,
//           chat menu, deletion
//   the loading cover
Item {
    id: root

    // --- inputs and signals ---------------------------------------------------
    property var session: null
    property string friendUsername: ""
    property string friendDisplayName: ""

    signal back()
    signal openProfile(string username)

    // --- view state -------------------------------------------------------------
    property bool emojiPanelOpen: false
    property int emojiCategoryIndex: 0
    property bool loadingMessages: true
    readonly property var friendPresenceInfo: friendPresence()
    property bool friendTyping: false
    property real lastTypingSentAt: 0
    // The wall clock in milliseconds, as the typing heartbeat reads it.
    property var currentTimeMs: function () { return Date.now() }

    // --- reactions --------------------------------------------------------------
    readonly property var defaultReactionEmojis: ["👍", "❤\uFE0F", "😂", "😮", "😢"]
    // The bar heights every voice bubble of the page draws.
    readonly property var voiceWaveformPattern: MessageRows.voiceWaveformPattern
    property var pendingReactMsgId: null

    // --- emoji table (names translated here, emojis generated) -----------------
    readonly property var emojiCategories: [
        { name: qsTr("Smileys & Emotion"), icon: DirectEmojis.emojis[0][0], emojis: DirectEmojis.emojis[0] },
        { name: qsTr("People & Body"), icon: DirectEmojis.emojis[1][0], emojis: DirectEmojis.emojis[1] },
        { name: qsTr("Animals & Nature"), icon: DirectEmojis.emojis[2][0], emojis: DirectEmojis.emojis[2] },
        { name: qsTr("Food & Drink"), icon: DirectEmojis.emojis[3][0], emojis: DirectEmojis.emojis[3] },
        { name: qsTr("Activities"), icon: DirectEmojis.emojis[4][0], emojis: DirectEmojis.emojis[4] },
        { name: qsTr("Travel & Places"), icon: DirectEmojis.emojis[5][0], emojis: DirectEmojis.emojis[5] },
        { name: qsTr("Objects"), icon: DirectEmojis.emojis[6][0], emojis: DirectEmojis.emojis[6] },
        { name: qsTr("Symbols"), icon: DirectEmojis.emojis[7][0], emojis: DirectEmojis.emojis[7] }
    ]

    // --- voice recording (the shared recorder's state) --------------------------
    // The recorder, with its capture session and device list, is made at the
    // first tap on the microphone (null until then): Qt Multimedia and its
    // back end start only when the user asks for them.
    readonly property alias voiceRecorder: voicePart.object
    readonly property bool isRecordingVoice: voicePart.object !== null && voicePart.object.isRecordingVoice
    readonly property bool pendingSendVoice: voicePart.object !== null && voicePart.object.pendingSendVoice
    readonly property bool waitingForMicPermission: voicePart.object !== null
                                                    && voicePart.object.waitingForMicPermission
    readonly property int voiceElapsedMs: voicePart.object !== null ? voicePart.object.voiceElapsedMs : 0
    // The popups are made when first needed and kept (null until then);
    // part(name) makes one first when it does not exist yet.
    readonly property alias cameraCapture: cameraPart.object
    readonly property alias fileDialog: fileDialogPart.object
    readonly property alias imageViewer: imageViewerPart.object
    readonly property alias videoViewer: videoViewerPart.object
    readonly property alias reactionEmojiSheet: reactionSheetPart.object
    readonly property alias emojiPanel: emojiPanel
    readonly property alias recordingBar: recordingBar

    // The composer's field and send button (the emoji panel types into it).
    readonly property alias composer: composerRow.composer
    readonly property alias sendButton: composerRow.sendButton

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

    // --- lookups ----------------------------------------------------------------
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

    // Index of the first row whose msgId equals id (both read as numbers), or -1.
    function indexForMsgId(id) {
        return MessageRows.indexForMsgId(messageModel, id)
    }

    // --- loading and taking the conversation back ------------------------------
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

    function scrollToEnd() {
        messageList.jumpToEnd()
    }

    // --- read marks -------------------------------------------------------------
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

    // --- rows -------------------------------------------------------------------
    function textOf(value) {
        return MessageRows.textOf(value)
    }

    function numberOf(value) {
        return MessageRows.numberOf(value)
    }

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

    // The one content role of a type: "text" to text, "image" to imageUrl, ...
    function contentFor(type, content) {
        const roles = { "text": "text", "image": "imageUrl", "voice": "voiceUrl", "video": "videoUrl" }
        const content_ = {}
        if (roles[type] !== undefined)
            content_[roles[type]] = textOf(content)
        return content_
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
        const row = makeRow(0, true, type, contentFor(type, content), durationMs, "", textOf(clientNonce))
        row.status = MessageRows.ownStatus(clientNonce)
        messageModel.append(row)
        Qt.callLater(root.scrollToEnd) // qmllint disable type
    }

    // --- sending and the typing heartbeat --------------------------------------
    function sendText(text) {
        if (text === "")
            return
        const clientNonce = session.sendChatMessage(friendUsername, text)
        appendOwnMessage("text", text, 0, clientNonce)
        composerRow.text = ""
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

    // --- photos, videos and voice clips ----------------------------------------
    // Each hand-off calls the session first, then appends the own row.

    // A file from the picker: a video by its name's ending, else a photo.
    function sendPickedFile(fileUrl) {
        if (MessageRows.isVideoFile(fileUrl)) {
            const nonce = session.sendVideoMessage(friendUsername, fileUrl, 0)
            appendOwnMessage("video", String(fileUrl), 0, nonce)
        } else {
            sendCameraPhoto(fileUrl)
        }
    }

    function sendCameraPhoto(fileUrl) {
        const nonce = session.sendImageMessage(friendUsername, fileUrl)
        appendOwnMessage("image", String(fileUrl), 0, nonce)
    }

    function sendCameraVideo(fileUrl, durationMs) {
        const nonce = session.sendVideoMessage(friendUsername, fileUrl, durationMs)
        appendOwnMessage("video", String(fileUrl), durationMs, nonce)
    }

    // A finished voice clip, to the friend shown now.
    function sendVoiceClip(fileUrl, durationMs) {
        const nonce = session.sendVoiceMessage(friendUsername, fileUrl, durationMs)
        appendOwnMessage("voice", String(fileUrl), durationMs, nonce)
    }

    function openCamera() {
        const camera = part("cameraCapture")
        if (camera && typeof camera.show === "function")
            camera.show()
    }

    // The part of that name ("cameraCapture", "fileDialog", "imageViewer",
    // "videoViewer", "reactionEmojiSheet", "voiceRecorder"), made first when
    // it does not exist yet; null for another name.
    function part(name) {
        const parts = {
            "cameraCapture": cameraPart, "fileDialog": fileDialogPart, "imageViewer": imageViewerPart,
            "videoViewer": videoViewerPart, "reactionEmojiSheet": reactionSheetPart, "voiceRecorder": voicePart
        }
        return parts[name] !== undefined ? parts[name].get() : null
    }

    // A recording never outlives its controls: when the page hides (a pane
    // narrowed away or closed, a page covered or closed), a voice recording
    // is dropped as its trash button would, and the camera page closes
    // (dropping its take). A change of friend leaves both alone.
    function dropRecordings() {
        if (isRecordingVoice || waitingForMicPermission)
            voicePart.object.cancelVoiceRecording()
        if (cameraPart.object && cameraPart.object.opened)
            cameraPart.object.close()
    }

    // The microphone face of the send button, the recording bar's trash and
    // "Send".
    function startVoiceRecording() {
        voicePart.get().startVoiceRecording()
    }

    function cancelVoiceRecording() {
        if (voicePart.object)
            voicePart.object.cancelVoiceRecording()
    }

    function finishVoiceRecording() {
        if (voicePart.object)
            voicePart.object.finishVoiceRecording()
    }

    function pickMicDevice() {
        return voicePart.get().pickMicDevice()
    }

    // Puts a text into the red error line for 4000 ms from now.
    function showError(message) {
        errorLabel.text = message
        errorTimer.restart()
    }

    // --- reactions --------------------------------------------------------------
    // Toggles the user's own reaction on the row at once, then asks the
    // service. A row without a service id takes no reaction.
    function sendReaction(msgId, emoji) {
        if (msgId === null || msgId === undefined || numberOf(msgId) === 0)
            return
        const index = indexForMsgId(msgId)
        if (index < 0)
            return
        const entry = { userId: 0, emoji: emoji, createdAt: "", mine: true }
        messageModel.setProperty(index, "reactions",
                                 Reactions.toggle(messageModel.get(index).reactions, emoji, entry))
        session.reactToMessage(String(msgId), emoji)
    }

    function openReactionPicker(msgId) {
        pendingReactMsgId = msgId
        part("reactionEmojiSheet").openFor(root.emojiCategories)
    }

    // --- formatters -------------------------------------------------------------
    function formatDuration(ms) {
        return Formatters.formatDuration(ms)
    }

    function formatMessageTime(createdAt) {
        return Formatters.formatMessageTime(createdAt)
    }

    // --- lifecycle --------------------------------------------------------------
    onFriendUsernameChanged: {
        if (!_private.completed)
            return
        composerRow.text = ""
        emojiPanelOpen = false
        friendTyping = false
        lastTypingSentAt = 0
        _private.readMarkHeld = 0
        messageModel.clear()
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

    onVisibleChanged: {
        if (!visible)
            dropRecordings()
        else
            postHeldReadMark()
    }

    ListModel {
        id: messageModel
    }

    Timer {
        id: errorTimer
        interval: 4000
        onTriggered: errorLabel.text = ""
    }

    // --- the session's conversation signals ------------------------------------
    Connections {
        target: root.session
        ignoreUnknownSignals: true

        function onMessagesLoaded(withUsername, messages) {
            if (withUsername !== root.friendUsername)
                return
            root.loadingMessages = false
            const list = messages || []
            const rows = []
            for (let i = 0; i < list.length; ++i)
                rows.push(root.rowFromEntry(list[i]))
            MessageRows.resetTicks(_private.ticks, MessageRows.rebuild(messageModel, rows, _private.rowRoles))
            if (list.length > 0) {
                root.markShownRead(list[list.length - 1].id)
                Qt.callLater(root.scrollToEnd) // qmllint disable type
            }
        }

        function onMessageReceived(withUsername, id, type, content, createdAt, durationMs, mine) {
            if (withUsername !== root.friendUsername)
                return
            messageModel.append(root.makeRow(root.numberOf(id), mine, root.textOf(type),
                                             root.contentFor(type, content), durationMs, createdAt, ""))
            if (mine)
                MessageRows.noteOwnRow(_private.ticks, id, "sent")
            root.markShownRead(id)
            Qt.callLater(root.scrollToEnd) // qmllint disable type
        }

        function onOwnMessageIdAssigned(withUsername, id, clientNonce) {
            if (withUsername !== root.friendUsername)
                return
            const status = MessageRows.assignOwnId(messageModel, id, clientNonce)
            if (status !== "")
                MessageRows.noteOwnRow(_private.ticks, id, status)
        }

        function onMessageSendFailed(withUsername, clientNonce) {
            if (withUsername === root.friendUsername)
                MessageRows.markFailed(messageModel, clientNonce)
        }

        function onMessageStatusesUpdated(withUsername, deliveredUpTo, readUpTo) {
            if (withUsername !== root.friendUsername)
                return
            MessageRows.applyTicks(messageModel, _private.ticks, deliveredUpTo, readUpTo)
        }

        function onChatError(message) {
            root.loadingMessages = false
            root.showError(message)
        }

        function onMediaPermissionResult(granted) {
            if (voicePart.object)
                voicePart.object.handleMediaPermissionResult(granted)
        }

        function onChatCleared(withUsername) {
            if (withUsername === root.friendUsername) {
                messageModel.clear()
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
            if (withUsername !== root.friendUsername)
                return
            const list = reactions || []
            for (let i = 0; i < list.length; ++i) {
                const entry = list[i]
                if (root.numberOf(entry.messageId) === 0)
                    continue
                const index = root.indexForMsgId(entry.messageId)
                if (index >= 0)
                    messageModel.setProperty(index, "reactions", JSON.stringify(entry.reactions || []))
            }
        }
    }

    // --- the page column -------------------------------------------------------
    ColumnLayout {
        id: pageColumn
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, 720)
        spacing: 0

        // Header: back, avatar, name and presence, menu.
        RowLayout {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10

            HeaderGlyph {
                id: backGlyph
                objectName: "backGlyph"
                Layout.alignment: Qt.AlignVCenter
                text: "‹"
                font.pixelSize: 26
                accessibleName: qsTr("Back")
                onClicked: root.back()
            }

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
            }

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

                    Label {
                        id: nameLabel
                        objectName: "nameLabel"
                        Layout.fillWidth: true
                        text: root.friendDisplayName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 17
                        font.bold: true
                        color: Theme.textPrimary

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.openProfile(root.friendUsername)
                        }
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
            }

            HeaderGlyph {
                id: menuGlyph
                objectName: "menuGlyph"
                Layout.alignment: Qt.AlignVCenter
                text: "⋯"
                font.pixelSize: 18
                color: Theme.textDim
                accessibleName: qsTr("Chat menu")
                onClicked: chatMenu.open()
            }
        }

        ErrorLine {
            id: errorLabel
            objectName: "errorLabel"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // Message list: one bubble row per message, the typing bubble after
        // the last row.
        MessageList {
            id: messageList
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            model: messageModel

            delegate: MessageItem {
                id: messageDelegate
                objectName: "messageDelegate"

                required msgId
                required mine
                required type
                required text
                required imageUrl
                required voiceUrl
                required videoUrl
                required durationMs
                required status
                required createdAt
                required reactions

                width: ListView.view.width
                showSender: false
                showTicks: true
                quickEmojis: root.defaultReactionEmojis
                waveform: root.voiceWaveformPattern
                onOpenImage: url => root.part("imageViewer").show(url)
                onOpenVideo: url => root.part("videoViewer").show(url)
                onChipClicked: emoji => root.sendReaction(messageDelegate.msgId, emoji)
                onReactionPicked: emoji => root.sendReaction(messageDelegate.msgId, emoji)
                onMoreReactionsRequested: root.openReactionPicker(messageDelegate.msgId)
            }

            // Created from its file: see TypingFooter.qml.
            footer: Qt.createComponent("conversation/TypingFooter.qml")

            Binding {
                target: messageList.footerItem
                when: messageList.footerItem !== null
                property: "typing"
                value: root.friendTyping
            }

            Binding {
                target: messageList.footerItem
                when: messageList.footerItem !== null
                property: "friendName"
                value: root.friendDisplayName
            }
        }

        EmojiPanel {
            id: emojiPanel
            objectName: "emojiPanel"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 256
            visible: root.emojiPanelOpen
            categories: root.emojiCategories
            categoryIndex: root.emojiCategoryIndex
            onCategoryPicked: index => root.emojiCategoryIndex = index
            onEmojiPicked: emoji => root.composer.text += emoji
        }

        ComposerRow {
            id: composerRow
            objectName: "composerRow"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: !root.isRecordingVoice
            locked: root.isRecordingVoice
            emojiPanelOpen: root.emojiPanelOpen
            onEmojiToggled: root.emojiPanelOpen = !root.emojiPanelOpen
            onSendRequested: text => root.sendText(text)
            onTextChanged: root.composerTextChanged(text) // qmllint disable type
            onMicrophoneRequested: root.startVoiceRecording()
            onAttachClicked: root.part("fileDialog").open()
            onCameraClicked: root.openCamera()
        }

        RecordingBar {
            id: recordingBar
            objectName: "recordingBar"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: root.isRecordingVoice
            recording: root.isRecordingVoice
            elapsedMs: root.voiceElapsedMs
            onDiscardClicked: root.cancelVoiceRecording()
            onSendClicked: root.finishVoiceRecording()
        }
    }

    // --- the voice recorder -----------------------------------------------------
    OnDemand {
        id: voicePart
        owner: root
        VoiceRecorder {
            onPermissionRequested: root.session.requestMediaPermissions()
            onClipReady: (fileUrl, durationMs) => root.sendVoiceClip(fileUrl, durationMs)
            onFailed: message => root.showError(message)
        }
    }

    // --- popups (made when first needed, see part()) -------------------------
    OnDemand {
        id: imageViewerPart
        owner: root
        ImageViewer {
            objectName: "imageViewer"
        }
    }

    OnDemand {
        id: videoViewerPart
        owner: root
        VideoViewer {
            objectName: "videoViewer"
        }
    }

    OnDemand {
        id: reactionSheetPart
        owner: root
        EmojiPickerSheet {
            objectName: "reactionEmojiSheet"
            onEmojiPicked: emoji => {
                if (root.pendingReactMsgId !== null)
                    root.sendReaction(root.pendingReactMsgId, emoji)
            }
        }
    }

    OnDemand {
        id: cameraPart
        owner: root
        CameraCapturePage {
            objectName: "cameraCapture"
            session: root.session
            onPhotoTaken: fileUrl => root.sendCameraPhoto(fileUrl)
            onVideoRecorded: (fileUrl, durationMs) => root.sendCameraVideo(fileUrl, durationMs)
        }
    }

    OnDemand {
        id: fileDialogPart
        owner: root
        FileDialog {
            objectName: "fileDialog"
            title: qsTr("Choose a photo or video")
            nameFilters: [qsTr("Photos and videos (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.mp4 *.mov *.mkv *.webm *.avi)")]
            onAccepted: root.sendPickedFile(selectedFile)
        }
    }

    Popup {
        id: chatMenu
        objectName: "chatMenu"
        x: root.width - 160 - 16
        y: 56
        width: 160
        height: 52
        padding: 6
        modal: true
        focus: true

        background: Rectangle {
            color: Theme.surface
            radius: 12
            border.width: 1
            border.color: Theme.border
        }

        contentItem: Rectangle { // qmllint disable deferred-property-id
            id: deleteItem
            objectName: "deleteChatItem"
            // Placed by the popup inside its 6 px padding (no anchors here,
            // which would stretch it over the whole menu).
            radius: 6
            color: deleteArea.pressed ? Theme.surfaceAlt : "transparent"
            Accessible.role: Accessible.MenuItem
            Accessible.name: qsTr("Delete Chat")
            Accessible.onPressAction: deleteItem.choose()

            function choose() {
                chatMenu.close()
                deleteChatConfirm.open()
            }

            Label {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Delete Chat")
                color: Theme.error
                font.pixelSize: 13
            }

            MouseArea {
                id: deleteArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: deleteItem.choose()
            }
        }
    }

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

    // --- the loading cover ------------------------------------------------------
    // Inactive until the page is complete: an opening answered from the
    // cache (inside the first load) then never shows the cover fading out.
    LoadingOverlay {
        objectName: "loadingCover"
        active: _private.completed && root.loadingMessages && messageModel.count === 0
        label: qsTr("Loading messages…")
    }
}
