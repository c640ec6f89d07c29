import QtQuick
import QtTest
import Kavlo
import "../common"

// The conversation screen under the direct and the group page: each shared
// send path reaches the page's own session call and leaves the own row, a
// group page that lost access sends nothing on any of them, and every
// member the main window, the home page and the tests reach stays on each
// page.
Item {
    id: root
    width: 720
    height: 760

    Component {
        id: chatComponent
        ChatPage {
            anchors.fill: parent
            friendUsername: "mia"
            friendDisplayName: "Mia"
        }
    }

    Component {
        id: groupComponent
        GroupChatPage {
            anchors.fill: parent
            groupId: 7
            groupName: "Walk"
        }
    }

    ScreenTestCase {
        id: tc
        name: "ConversationScreen"
        when: windowShown

        function pageOf(kind) {
            const page = makePage(kind === "direct" ? chatComponent : groupComponent, {}, null, root)
            page.session.clearCalls()
            return page
        }

        // The shared send paths, the page's session call they end in (with
        // the conversation first) and the own row they leave.
        function test_sendPaths_data() {
            const rows = []
            const paths = [
                { path: "sendText", args: ["hi"], type: "text", role: "text", duration: 0,
                    direct: "sendChatMessage", group: "sendGroupTextMessage", callArgs: ["hi"] },
                { path: "sendPickedFile", args: ["file:///tmp/a.png"], type: "image", role: "imageUrl", duration: 0,
                    direct: "sendImageMessage", group: "sendGroupImageMessage", callArgs: ["file:///tmp/a.png"] },
                { path: "sendPickedFile", args: ["file:///tmp/b.MP4"], type: "video", role: "videoUrl", duration: 0,
                    direct: "sendVideoMessage", group: "sendGroupVideoMessage", callArgs: ["file:///tmp/b.MP4", 0] },
                { path: "sendCameraPhoto", args: ["file:///tmp/c.jpg"], type: "image", role: "imageUrl", duration: 0,
                    direct: "sendImageMessage", group: "sendGroupImageMessage", callArgs: ["file:///tmp/c.jpg"] },
                { path: "sendCameraVideo", args: ["file:///tmp/d.mp4", 4200], type: "video", role: "videoUrl",
                    duration: 4200, direct: "sendVideoMessage", group: "sendGroupVideoMessage",
                    callArgs: ["file:///tmp/d.mp4", 4200] },
                { path: "sendVoiceClip", args: ["file:///tmp/e.m4a", 1500], type: "voice", role: "voiceUrl",
                    duration: 1500, direct: "sendVoiceMessage", group: "sendGroupVoiceMessage",
                    callArgs: ["file:///tmp/e.m4a", 1500] }
            ]
            for (const kind of ["direct", "group"]) {
                for (const p of paths) {
                    rows.push(Object.assign({}, p, {
                        tag: kind + " " + p.path + " " + p.type, kind: kind, call: p[kind],
                        target: kind === "direct" ? "mia" : 7
                    }))
                }
            }
            return rows
        }

        function test_sendPaths(data) {
            const page = pageOf(data.kind)
            page[data.path].apply(page, data.args)
            const calls = page.session.calls
            compare(calls.length, 1, "one session call")
            compare(calls[0].name, data.call)
            compare(calls[0].args.map(String), [String(data.target)].concat(data.callArgs.map(String)))
            compare(page.messageModel.count, 1, "one own row")
            const row = page.messageModel.get(0)
            compare(row.mine, true)
            compare(Number(row.msgId), 0)
            compare(row.type, data.type)
            compare(row[data.role], data.args[0])
            compare(row.durationMs, data.duration)
            compare(row.status, "sent")
            verify(row.clientNonce !== "", "the row keeps the send's nonce")
        }

        // After the service refused the group, no path sends, adds a row or
        // starts the recorder.
        function test_lostAccessSendsNothing() {
            const page = pageOf("group")
            page.session.groupAccessLost(7)
            verify(page.accessLost)
            page.session.clearCalls()
            page.sendText("late")
            page.sendPickedFile("file:///tmp/a.png")
            page.sendCameraPhoto("file:///tmp/c.jpg")
            page.sendCameraVideo("file:///tmp/d.mp4", 4200)
            page.sendVoiceClip("file:///tmp/e.m4a", 1500)
            page.startVoiceRecording()
            page.sendReaction(12, "👍")
            compare(page.session.calls.length, 0, "nothing reached the session")
            compare(page.messageModel.count, 0)
            compare(page.voiceRecorder, null, "no recorder was made")
        }

        // The members reached from outside the page (the main window, the
        // home page's pane, the tests), on each page: its own and the ones
        // it has from the shared screen.
        function test_members_data() {
            const shared = {
                properties: ["session", "loadingMessages", "emojiPanelOpen", "emojiCategoryIndex", "emojiCategories",
                    "defaultReactionEmojis", "voiceWaveformPattern", "pendingReactMsgId", "voiceRecorder",
                    "isRecordingVoice", "pendingSendVoice", "waitingForMicPermission", "voiceElapsedMs",
                    "cameraCapture", "fileDialog", "imageViewer", "videoViewer", "reactionEmojiSheet", "emojiPanel",
                    "composer", "sendButton"],
                functions: ["back", "indexForMsgId", "ensureMessagesLoaded", "scrollToEnd", "makeRow", "contentFor",
                    "rowFromEntry", "appendOwnMessage", "sendText", "sendPickedFile", "sendCameraPhoto",
                    "sendCameraVideo", "sendVoiceClip", "startVoiceRecording", "cancelVoiceRecording",
                    "finishVoiceRecording", "openCamera", "part", "dropRecordings", "showError", "sendReaction",
                    "openReactionPicker", "formatDuration", "formatMessageTime"]
            }
            return [
                {
                    tag: "direct", kind: "direct",
                    properties: shared.properties.concat(["friendUsername", "friendDisplayName", "friendPresenceInfo",
                        "friendTyping", "lastTypingSentAt", "currentTimeMs", "recordingBar"]),
                    functions: shared.functions.concat(["openProfile", "friendEntry", "friendPresence",
                        "friendAvatarUrl", "resumeConversation", "markShownRead", "postHeldReadMark", "textOf",
                        "numberOf", "composerTextChanged", "pickMicDevice"])
                },
                {
                    tag: "group", kind: "group",
                    properties: shared.properties.concat(["groupId", "groupName", "accessLost", "memberCount",
                        "messageModel", "messageList", "errorLabel", "groupInfoPanel", "reactionDetails",
                        "onTopOfStack"]),
                    functions: shared.functions.concat(["openUserProfile", "currentGroupInfo", "memberList",
                        "ownIdInGroupList", "rememberOwnId", "myUserIdGuess", "showReactionDetails",
                        "openGroupInfo", "leaveNow"])
                }
            ]
        }

        function test_members(data) {
            const page = pageOf(data.kind)
            for (const name of data.properties)
                verify(name in page, "no property " + name)
            for (const name of data.functions)
                compare(typeof page[name], "function", name)
        }
    }
}
