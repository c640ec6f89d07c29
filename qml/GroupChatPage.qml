pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Kavlo
import "controls"
import "conversation"
import "conversation/formatters.js" as Formatters
import "conversation/reactions.js" as Reactions
import "conversation/messagerows.js" as MessageRows
import "conversation/groupemojis.js" as GroupEmojis

// The page of one group conversation, pushed on the main window's stack with
// the group's id and name. A plain item: the window's background shows
// through.
//
// Map of the file:
//   inputs and signals, view state, reaction state, emoji table
//   functions: lookups, loading, rows, sending, reactions, leaving, formatters
//   lifecycle: creation, change of group, destruction
//   messageModel, the timers, the session connection
//   the page column: header, error label, message list, composer row
//   popups: viewers, reaction picker and details, camera, file dialog,
//           information panel
//   the loading cover
Item {
    id: root

    // --- inputs and signals ---------------------------------------------------
    property var session: null
    property int groupId: 0
    property string groupName: ""

    signal back()
    signal openUserProfile(string username)

    // --- view state -------------------------------------------------------------
    property bool loadingMessages: true
    property bool emojiPanelOpen: false
    property int emojiCategoryIndex: 0
    // Voice recording (the shared recorder holds the state).
    // The recorder, with its capture session and device list, is made at the
    // first tap on the microphone (null until then): Qt Multimedia and its
    // back end start only when the user asks for them.
    readonly property alias voiceRecorder: voicePart.object
    readonly property bool isRecordingVoice: voicePart.object !== null && voicePart.object.isRecordingVoice
    readonly property bool pendingSendVoice: voicePart.object !== null && voicePart.object.pendingSendVoice
    readonly property bool waitingForMicPermission: voicePart.object !== null
                                                    && voicePart.object.waitingForMicPermission
    readonly property int voiceElapsedMs: voicePart.object !== null ? voicePart.object.voiceElapsedMs : 0
    // Set once the service has refused this group: the page shows why, sends
    // nothing more and leaves shortly after.
    readonly property bool accessLost: _private.accessLost
    readonly property int memberCount: memberList().length

    // The same stylised shape in every voice bubble.
    readonly property var voiceWaveformPattern: MessageRows.voiceWaveformPattern

    // --- reactions --------------------------------------------------------------
    readonly property var defaultReactionEmojis: ["👍", "❤\uFE0F", "😂", "😮", "😢"]
    property var pendingReactMsgId: null

    // --- emoji table (names translated here, emojis generated) -----------------
    readonly property var emojiCategories: [
        { name: qsTr("Smileys & Emotion"), icon: GroupEmojis.emojis[0][0], emojis: GroupEmojis.emojis[0] },
        { name: qsTr("People & Body"), icon: GroupEmojis.emojis[1][0], emojis: GroupEmojis.emojis[1] },
        { name: qsTr("Animals & Nature"), icon: GroupEmojis.emojis[2][0], emojis: GroupEmojis.emojis[2] },
        { name: qsTr("Food & Drink"), icon: GroupEmojis.emojis[3][0], emojis: GroupEmojis.emojis[3] },
        { name: qsTr("Activities"), icon: GroupEmojis.emojis[4][0], emojis: GroupEmojis.emojis[4] },
        { name: qsTr("Travel & Places"), icon: GroupEmojis.emojis[5][0], emojis: GroupEmojis.emojis[5] },
        { name: qsTr("Objects"), icon: GroupEmojis.emojis[6][0], emojis: GroupEmojis.emojis[6] },
        { name: qsTr("Symbols"), icon: GroupEmojis.emojis[7][0], emojis: GroupEmojis.emojis[7] }
    ]

    readonly property alias messageModel: messageModel
    readonly property alias messageList: messageList
    readonly property alias emojiPanel: emojiPanel
    readonly property alias composer: composerRow.composer
    readonly property alias sendButton: composerRow.sendButton
    readonly property alias errorLabel: errorLabel
    // The popups and the information panel are made when first needed and
    // kept (null until then); part(name) makes one first when it does not
    // exist yet.
    readonly property alias groupInfoPanel: groupInfoPart.object
    readonly property alias reactionEmojiSheet: reactionSheetPart.object
    readonly property alias reactionDetails: reactionDetailsPart.object
    readonly property alias cameraCapture: cameraPart.object
    readonly property alias fileDialog: fileDialogPart.object
    readonly property alias imageViewer: imageViewerPart.object
    readonly property alias videoViewer: videoViewerPart.object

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

    // --- lookups ----------------------------------------------------------------
    function indexForMsgId(id) {
        return MessageRows.indexForMsgId(messageModel, id)
    }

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

    // --- loading ----------------------------------------------------------------
    function ensureMessagesLoaded() {
        if (groupId > 0) {
            loadingMessages = true
            session.loadGroupMessages(groupId)
        } else {
            session.stopGroupMessagePolling()
            messageModel.clear()
        }
    }

    function scrollToEnd() {
        messageList.jumpToEnd()
    }

    // --- rows -------------------------------------------------------------------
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

    // The one content role of a type ("text" to text, "image" to imageUrl,
    // ...); none for a type the page does not know.
    function contentFor(type, content) {
        const roles = { "text": "text", "image": "imageUrl", "voice": "voiceUrl", "video": "videoUrl" }
        const result = {}
        if (roles[type] !== undefined)
            result[roles[type]] = MessageRows.textOf(content)
        return result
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
        const row = makeRow(0, true, 0, "", "", type, contentFor(type, content), durationMs, "", clientNonce)
        row.status = MessageRows.ownStatus(clientNonce)
        messageModel.append(row)
        scrollTimer.restart()
    }

    // --- sending ----------------------------------------------------------------
    function sendText(text) {
        if (text === "" || _private.accessLost)
            return
        const clientNonce = session.sendGroupTextMessage(groupId, text)
        appendOwnMessage("text", text, 0, clientNonce)
        composerRow.text = ""
    }

    // A file from the file dialog: a video by its name's ending, else a photo.
    function sendPickedFile(fileUrl) {
        if (_private.accessLost)
            return
        if (MessageRows.isVideoFile(fileUrl))
            appendOwnMessage("video", String(fileUrl), 0, session.sendGroupVideoMessage(groupId, fileUrl, 0))
        else
            appendOwnMessage("image", String(fileUrl), 0, session.sendGroupImageMessage(groupId, fileUrl))
    }

    function sendCameraPhoto(fileUrl) {
        if (_private.accessLost)
            return
        appendOwnMessage("image", String(fileUrl), 0, session.sendGroupImageMessage(groupId, fileUrl))
    }

    function sendCameraVideo(fileUrl, durationMs) {
        if (_private.accessLost)
            return
        appendOwnMessage("video", String(fileUrl), durationMs,
                         session.sendGroupVideoMessage(groupId, fileUrl, durationMs))
    }

    // A finished recording: the session's send, then the own voice row.
    function sendVoiceClip(fileUrl, durationMs) {
        if (_private.accessLost)
            return
        appendOwnMessage("voice", String(fileUrl), durationMs,
                         session.sendGroupVoiceMessage(groupId, fileUrl, durationMs))
    }

    // The microphone face of the send button.
    function startVoiceRecording() {
        if (!_private.accessLost)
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

    // Puts a text into the red error line for 4000 ms from now.
    function showError(message) {
        errorLabel.text = message
        errorTimer.restart()
    }

    // --- reactions --------------------------------------------------------------
    // Toggles the user's own reaction on the row at once, then asks the
    // service. A row still waiting for its service id takes no reaction.
    function sendReaction(msgId, emoji) {
        if (_private.accessLost || msgId === null || msgId === undefined || MessageRows.numberOf(msgId) === 0)
            return
        const index = indexForMsgId(msgId)
        if (index < 0)
            return
        const entry = {
            userId: 0,
            displayName: MessageRows.textOf(session.myDisplayName),
            avatarUrl: MessageRows.textOf(session.myAvatarUrl),
            emoji: emoji,
            createdAt: "",
            mine: true
        }
        messageModel.setProperty(index, "reactions",
                                 Reactions.toggle(messageModel.get(index).reactions, emoji, entry))
        session.reactToGroupMessage(groupId, String(msgId), emoji)
    }

    function openReactionPicker(msgId) {
        pendingReactMsgId = msgId
        part("reactionEmojiSheet").openFor(root.emojiCategories)
    }

    function showReactionDetails(reactions) {
        part("reactionDetails").show(Reactions.parse(reactions))
    }

    // The part of that name ("groupInfoPanel", "reactionEmojiSheet",
    // "reactionDetails", "cameraCapture", "fileDialog", "imageViewer",
    // "videoViewer", "voiceRecorder"), made first when it does not exist
    // yet; null for another name.
    function part(name) {
        const parts = {
            "groupInfoPanel": groupInfoPart, "reactionEmojiSheet": reactionSheetPart,
            "reactionDetails": reactionDetailsPart, "cameraCapture": cameraPart, "fileDialog": fileDialogPart,
            "imageViewer": imageViewerPart, "videoViewer": videoViewerPart, "voiceRecorder": voicePart
        }
        return parts[name] !== undefined ? parts[name].get() : null
    }

    function openGroupInfo() {
        part("groupInfoPanel").open()
    }

    function openCamera() {
        part("cameraCapture").show()
    }

    // A recording never outlives its controls: when the page hides (a pane
    // narrowed away or closed, a page covered or closed), a voice recording
    // is dropped as its trash button would, and the camera page closes
    // (dropping its take). A change of group leaves both alone.
    function dropRecordings() {
        if (isRecordingVoice || waitingForMicPermission)
            voicePart.object.cancelVoiceRecording()
        if (cameraPart.object && cameraPart.object.opened)
            cameraPart.object.close()
    }

    // --- leaving ----------------------------------------------------------------
    function leaveNow() {
        leaveTimer.stop()
        root.back()
    }

    // --- formatters -------------------------------------------------------------
    function formatDuration(ms) {
        return Formatters.formatDuration(ms)
    }

    function formatMessageTime(createdAt) {
        return Formatters.formatMessageTime(createdAt)
    }

    // --- lifecycle --------------------------------------------------------------
    onGroupIdChanged: {
        if (!_private.completed)
            return
        composerRow.text = ""
        emojiPanelOpen = false
        messageModel.clear()
        rememberOwnId()
        ensureMessagesLoaded()
    }

    Component.onCompleted: {
        _private.completed = true
        rememberOwnId()
        ensureMessagesLoaded()
    }

    onVisibleChanged: {
        if (!visible)
            dropRecordings()
    }

    Component.onDestruction: {
        if (session && typeof session.stopGroupMessagePolling === "function")
            session.stopGroupMessagePolling()
    }

    ListModel {
        id: messageModel
    }

    Timer {
        id: errorTimer
        interval: 4000
        onTriggered: errorLabel.text = ""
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

    // True unless the page stands in a page stack below another page.
    readonly property bool onTopOfStack: StackView.view === null || StackView.status === StackView.Active
                                         || StackView.status === StackView.Activating

    StackView.onActivated: {
        if (_private.accessLost)
            leaveTimer.restart()
    }

    // --- the session's group signals -------------------------------------------
    Connections {
        target: root.session
        ignoreUnknownSignals: true

        function onGroupMessagesLoaded(gid, messages) {
            if (gid !== root.groupId)
                return
            root.loadingMessages = false
            const list = messages || []
            const rows = []
            for (let i = 0; i < list.length; ++i)
                rows.push(root.rowFromEntry(list[i]))
            MessageRows.rebuild(messageModel, rows, _private.rowRoles)
            if (list.length > 0)
                scrollTimer.restart()
        }

        function onGroupMessageReceived(gid, id, senderId, senderDisplayName, senderAvatarUrl, type, content,
                                        createdAt, durationMs, mine) {
            if (gid !== root.groupId)
                return
            messageModel.append(root.makeRow(MessageRows.numberOf(id), mine, senderId, senderDisplayName,
                                             senderAvatarUrl, MessageRows.textOf(type),
                                             root.contentFor(type, content), durationMs, createdAt, ""))
            scrollTimer.restart()
        }

        function onGroupMessageSendFailed(gid, clientNonce) {
            if (gid === root.groupId)
                MessageRows.markFailed(messageModel, clientNonce)
        }

        function onOwnGroupMessageIdAssigned(gid, id, clientNonce) {
            if (gid === root.groupId)
                MessageRows.assignOwnId(messageModel, id, clientNonce)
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
            errorTimer.stop()
            errorLabel.text = qsTr("You no longer have access to this group.")
            if (root.onTopOfStack)
                leaveTimer.start()
        }

        function onMediaPermissionResult(granted) {
            if (voicePart.object)
                voicePart.object.handleMediaPermissionResult(granted)
        }

        function onGroupChatsChanged() {
            root.rememberOwnId()
        }

        function onGroupReactionsUpdated(gid, reactions) {
            if (gid !== root.groupId)
                return
            const list = reactions || []
            for (let i = 0; i < list.length; ++i) {
                const index = root.indexForMsgId(list[i].messageId)
                if (MessageRows.numberOf(list[i].messageId) !== 0 && index >= 0)
                    messageModel.setProperty(index, "reactions", JSON.stringify(list[i].reactions || []))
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

        // Header: back, group badge, name and member count, more.
        RowLayout {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10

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
            }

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
            }

            ColumnLayout {
                id: titleBlock
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 1

                Label {
                    id: titleLabel
                    objectName: "titleLabel"
                    Layout.fillWidth: true
                    text: root.groupName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 17
                    font.bold: true
                    color: Theme.textPrimary

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.openGroupInfo()
                    }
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
            }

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
        }

        ErrorLine {
            id: errorLabel
            objectName: "errorLabel"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // Message list: one row per message, oldest at the top.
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
                required createdAt
                required reactions
                required status
                required senderDisplayName
                // Carried, not drawn.
                required property string senderAvatarUrl

                width: ListView.view.width
                showSender: true
                showTicks: false
                quickEmojis: root.defaultReactionEmojis
                waveform: root.voiceWaveformPattern
                onOpenImage: url => root.part("imageViewer").show(url)
                onOpenVideo: url => root.part("videoViewer").show(url)
                onChipClicked: root.showReactionDetails(messageDelegate.reactions)
                onReactionPicked: emoji => root.sendReaction(messageDelegate.msgId, emoji)
                onMoreReactionsRequested: root.openReactionPicker(messageDelegate.msgId)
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

    OnDemand {
        id: voicePart
        owner: root
        VoiceRecorder {
            onPermissionRequested: root.session.requestMediaPermissions()
            onClipReady: (fileUrl, durationMs) => root.sendVoiceClip(fileUrl, durationMs)
            onFailed: message => root.showError(message)
        }
    }

    // --- popups and the information panel (made when first needed) ---------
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
        id: reactionDetailsPart
        owner: root
        ReactionDetailsPopup {
            objectName: "reactionDetails"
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

    // --- the loading cover ------------------------------------------------------
    // Inactive until the page is complete: an opening answered from the
    // cache (inside the first load) never shows the cover fading out.
    LoadingOverlay {
        objectName: "loadingCover"
        active: _private.completed && root.loadingMessages && messageModel.count === 0
        label: qsTr("Loading messages…")
    }
}
