pragma ComponentBehavior: Bound
import QtQuick

// One row of a conversation screen's message list: a MessageItem with the
// roles both pages' rows carry, the screen's quick emojis and voice bars,
// the viewers for its photo and video, and its reactions handed to the
// screen. The page's delegate adds its own roles, whether it shows senders
// and ticks, and what a tap on a chip does.
//
// The list hands a row's view to another message (reuseItems): parked, the
// view is hidden (it takes no input, is not read out, and a press on it
// ends) and drops what it held for its message (release()); taken again,
// it shows its new message's roles.
MessageItem {
    id: row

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

    // The screen whose list shows the row.
    property ConversationScreen screen: null

    width: ListView.view ? ListView.view.width : 0
    quickEmojis: screen ? screen.defaultReactionEmojis : []
    waveform: screen ? screen.voiceWaveformPattern : []
    onOpenImage: url => row.screen.part("imageViewer").show(url)
    onOpenVideo: url => row.screen.part("videoViewer").show(url)
    onReactionPicked: emoji => row.screen.sendReaction(row.msgId, emoji)
    onMoreReactionsRequested: row.screen.openReactionPicker(row.msgId)

    ListView.onPooled: {
        row.visible = false
        row.release()
    }
    ListView.onReused: row.visible = true
}
