pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Dialogs
import Kavlo
import "../controls"
import "formatters.js" as Formatters
import "reactions.js" as Reactions
import "messagerows.js" as MessageRows

// What a direct and a group conversation page have alike: the message model
// and its row functions, sending texts, photos, videos and voice clips,
// reactions, the page column, the voice recorder, the viewers, the camera
// hand-off, the file dialog and the loading cover. A page is this screen
// with its own header, its session wiring and its rows: it fills
// headerItems and messageDelegate, answers sendWanted and reactionWanted
// with its session's calls, and appends its own rows through appendOwnRow.
//
// Map of this file:
//   inputs, signals and view state; the recorder's state; the parts
//   functions: rows, sending, voice, parts, errors, reactions, formatters
//   lifecycle: hiding drops the recordings
//   messageModel, errorTimer, the session's permission answer
//   the page column: header (the page's items), error line, message list,
//                    emoji panel, composer row, recording bar
//   the voice recorder
//   parts made when first needed: viewers, reaction picker, camera, file
//   dialog
//   the loading cover (last child)
Item {
    id: root

    // --- inputs and signals --------------------------------------------------
    property var session: null
    // The page's emoji table: one list of emojis for each category name of
    // emojiCategories, in that order.
    property var emojiTable: []
    // While set, nothing more is sent: no message, clip or reaction, and no
    // recording starts.
    property bool sendingBlocked: false
    // Whether the own reaction entry carries the user's name and avatar.
    property bool namedReactions: false
    // The page's own parts by name, beside the shared ones (see part()).
    property var extraParts: ({})

    // The page's header row (back, picture, names, menu), its list row and
    // what the list shows after its last row.
    property alias headerItems: header.data
    property alias messageDelegate: messageList.delegate
    property alias listFooter: messageList.footer

    signal back()
    // A message to hand to the session (type "text", "image", "voice" or
    // "video"; content the text or the file URL): the page calls its
    // session's send and then appends the own row.
    signal sendWanted(string type, var content, var durationMs)
    // The own reaction on a row with a service id was toggled: the page
    // tells its session.
    signal reactionWanted(string msgId, string emoji)
    // The composer's text changed (typed, emptied or an emoji added).
    signal composerEdited(string text)

    // --- view state ----------------------------------------------------------
    property bool loadingMessages: true
    property bool emojiPanelOpen: false
    property int emojiCategoryIndex: 0
    readonly property var defaultReactionEmojis: ["👍", "❤\uFE0F", "😂", "😮", "😢"]
    // The bar heights every voice bubble of the page draws.
    readonly property var voiceWaveformPattern: MessageRows.voiceWaveformPattern
    property var pendingReactMsgId: null

    // --- emoji table (names translated here, emojis from the page) -----------
    readonly property var emojiCategories: {
        const names = [qsTr("Smileys & Emotion"), qsTr("People & Body"), qsTr("Animals & Nature"),
                       qsTr("Food & Drink"), qsTr("Activities"), qsTr("Travel & Places"), qsTr("Objects"),
                       qsTr("Symbols")]
        const table = emojiTable || []
        const categories = []
        for (let i = 0; i < names.length; ++i) {
            const emojis = table[i] || []
            categories.push({ name: names[i], icon: emojis.length > 0 ? emojis[0] : "", emojis: emojis })
        }
        return categories
    }

    // --- voice recording (the shared recorder's state) -----------------------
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

    readonly property alias messageModel: messageModel
    readonly property alias messageList: messageList
    readonly property alias errorLabel: errorLabel
    // The composer's emoji panel, null until it first opens (then kept).
    readonly property alias emojiPanel: emojiPanelLoader.item
    readonly property alias recordingBar: recordingBar
    // The composer's field and send button (the emoji panel types into it).
    readonly property alias composer: composerRow.composer
    readonly property alias sendButton: composerRow.sendButton

    QtObject {
        id: _shared
        property bool completed: false
    }

    // --- rows ----------------------------------------------------------------
    function textOf(value) {
        return MessageRows.textOf(value)
    }

    function numberOf(value) {
        return MessageRows.numberOf(value)
    }

    // Index of the first row whose msgId equals id (both read as numbers), or -1.
    function indexForMsgId(id) {
        return MessageRows.indexForMsgId(messageModel, id)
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

    // Appends the page's own row of a message just handed to the session,
    // with the status its nonce gives ("failed" for a send that never went).
    function appendOwnRow(row, clientNonce) {
        row.status = MessageRows.ownStatus(clientNonce)
        messageModel.append(row)
    }

    // Sets the reactions of the rows named in a list of the service
    // ({ messageId, reactions }); rows without a service id are left alone.
    function applyReactions(reactions) {
        const list = reactions || []
        for (let i = 0; i < list.length; ++i) {
            const entry = list[i]
            if (MessageRows.numberOf(entry.messageId) === 0)
                continue
            const index = indexForMsgId(entry.messageId)
            if (index >= 0)
                messageModel.setProperty(index, "reactions", JSON.stringify(entry.reactions || []))
        }
    }

    // Empties the composer, the emoji panel and the rows, as a change of
    // conversation does.
    function clearConversation() {
        composerRow.text = ""
        emojiPanelOpen = false
        messageModel.clear()
    }

    function scrollToEnd() {
        messageList.jumpToEnd()
    }

    // --- sending -------------------------------------------------------------
    function sendText(text) {
        if (text === "" || sendingBlocked)
            return
        root.sendWanted("text", text, 0)
        composerRow.text = ""
    }

    // A file from the picker: a video by its name's ending, else a photo.
    function sendPickedFile(fileUrl) {
        if (sendingBlocked)
            return
        root.sendWanted(MessageRows.isVideoFile(fileUrl) ? "video" : "image", fileUrl, 0)
    }

    function sendCameraPhoto(fileUrl) {
        if (!sendingBlocked)
            root.sendWanted("image", fileUrl, 0)
    }

    function sendCameraVideo(fileUrl, durationMs) {
        if (!sendingBlocked)
            root.sendWanted("video", fileUrl, durationMs)
    }

    // A finished voice clip, to the conversation shown now.
    function sendVoiceClip(fileUrl, durationMs) {
        if (!sendingBlocked)
            root.sendWanted("voice", fileUrl, durationMs)
    }

    // --- voice and camera ----------------------------------------------------
    // The microphone face of the send button, the recording bar's trash and
    // "Send".
    function startVoiceRecording() {
        if (!sendingBlocked)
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

    function openCamera() {
        const camera = part("cameraCapture")
        if (camera && typeof camera.show === "function")
            camera.show()
    }

    // A recording never outlives its controls: when the page hides (a pane
    // narrowed away or closed, a page covered or closed), a voice recording
    // is dropped as its trash button would, and the camera page closes
    // (dropping its take). A change of conversation leaves both alone.
    function dropRecordings() {
        if (isRecordingVoice || waitingForMicPermission)
            voicePart.object.cancelVoiceRecording()
        if (cameraPart.object && cameraPart.object.opened)
            cameraPart.object.close()
    }

    // --- parts ---------------------------------------------------------------
    // The part of that name ("cameraCapture", "fileDialog", "imageViewer",
    // "videoViewer", "reactionEmojiSheet", "voiceRecorder", or one of the
    // page's extraParts), made first when it does not exist yet; null for
    // another name.
    function part(name) {
        const parts = {
            "cameraCapture": cameraPart, "fileDialog": fileDialogPart, "imageViewer": imageViewerPart,
            "videoViewer": videoViewerPart, "reactionEmojiSheet": reactionSheetPart, "voiceRecorder": voicePart
        }
        const holder = parts[name] !== undefined ? parts[name] : (root.extraParts || {})[name]
        return holder !== undefined ? holder.get() : null
    }

    // --- errors --------------------------------------------------------------
    // Puts a text into the red error line for 4000 ms from now.
    function showError(message) {
        errorLabel.text = message
        errorTimer.restart()
    }

    // Puts a text into the red error line until the page goes.
    function showLastingError(message) {
        errorTimer.stop()
        errorLabel.text = message
    }

    // --- reactions -----------------------------------------------------------
    // Toggles the user's own reaction on the row at once, then asks the
    // service. A row without a service id takes no reaction.
    function sendReaction(msgId, emoji) {
        if (sendingBlocked || msgId === null || msgId === undefined || numberOf(msgId) === 0)
            return
        const index = indexForMsgId(msgId)
        if (index < 0)
            return
        const entry = namedReactions
                    ? {
                          userId: 0, displayName: textOf(session.myDisplayName), avatarUrl: textOf(session.myAvatarUrl),
                          emoji: emoji, createdAt: "", mine: true
                      }
                    : { userId: 0, emoji: emoji, createdAt: "", mine: true }
        messageModel.setProperty(index, "reactions",
                                 Reactions.toggle(messageModel.get(index).reactions, emoji, entry))
        root.reactionWanted(String(msgId), emoji)
    }

    function openReactionPicker(msgId) {
        pendingReactMsgId = msgId
        part("reactionEmojiSheet").openFor(root.emojiCategories)
    }

    // --- formatters ----------------------------------------------------------
    function formatDuration(ms) {
        return Formatters.formatDuration(ms)
    }

    function formatMessageTime(createdAt) {
        return Formatters.formatMessageTime(createdAt)
    }

    // --- lifecycle -----------------------------------------------------------
    Component.onCompleted: _shared.completed = true
    onEmojiPanelOpenChanged: if (emojiPanelOpen) emojiPanelLoader.active = true

    onVisibleChanged: {
        if (!visible)
            dropRecordings()
    }

    ListModel {
        id: messageModel
    }

    Timer {
        id: errorTimer
        interval: 4000
        onTriggered: errorLabel.text = ""
    }

    Connections {
        target: root.session
        ignoreUnknownSignals: true

        function onMediaPermissionResult(granted) {
            if (voicePart.object)
                voicePart.object.handleMediaPermissionResult(granted)
        }
    }

    // --- the page column -----------------------------------------------------
    ColumnLayout {
        id: pageColumn
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, 720)
        spacing: 0

        // The page's header items.
        RowLayout {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
        }

        ErrorLine {
            id: errorLabel
            objectName: "errorLabel"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // Message list: one row per message (the page's delegate), oldest at
        // the top.
        MessageList {
            id: messageList
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            model: messageModel
        }

        // The emoji panel (EmojiPanel.qml), made the first time it opens and
        // kept; loaded by its file, as a component declared here could not
        // be made by a Loader.
        Loader {
            id: emojiPanelLoader
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 256
            visible: root.emojiPanelOpen
            active: false
            source: "EmojiPanel.qml"
            onLoaded: item.objectName = "emojiPanel"

            Binding {
                target: emojiPanelLoader.item
                property: "categories"
                value: root.emojiCategories
            }

            Binding {
                target: emojiPanelLoader.item
                property: "categoryIndex"
                value: root.emojiCategoryIndex
            }

            Connections {
                target: emojiPanelLoader.item
                ignoreUnknownSignals: true
                function onCategoryPicked(index) { root.emojiCategoryIndex = index }
                function onEmojiPicked(emoji) { root.composer.text += emoji }
            }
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
            onTextChanged: root.composerEdited(text)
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

    // --- the voice recorder --------------------------------------------------
    OnDemand {
        id: voicePart
        owner: root
        VoiceRecorder {
            onPermissionRequested: root.session.requestMediaPermissions()
            onClipReady: (fileUrl, durationMs) => root.sendVoiceClip(fileUrl, durationMs)
            onFailed: message => root.showError(message)
        }
    }

    // --- parts (made when first needed, see part()) --------------------------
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

    // --- the loading cover ---------------------------------------------------
    // Inactive until the page is complete: an opening answered from the
    // cache (inside the first load) then never shows the cover fading out.
    LoadingOverlay {
        objectName: "loadingCover"
        active: _shared.completed && root.loadingMessages && messageModel.count === 0
        label: qsTr("Loading messages…")
    }
}
