import QtQuick
import QtQuick.Controls
import Kavlo
import "reactions.js" as Reactions

// One message row of a conversation list: the sender's name (group rows of
// others), the bubble on the sender's side, the time (and, where shown, the
// delivery tick) under it, the reaction chips, the "+" badge on the bubble's
// inner bottom corner and the row's quick reaction bar. The page's delegate
// binds the row's roles to it and answers its signals; it calls no session.
//
// Map of this file:
//   the row's data, what differs between the pages, aliases, signals
//   openReactionBar(), release() and the row's height
//   the sender's name
//   the bubble
//   time and tick
//   reaction chips
//   the "+" badge
//   the quick reaction bar (made when first opened)
Item {
    id: messageRow

    // The row's data.
    property var msgId: 0
    property bool mine: false
    property string type: "text"
    property string text: ""
    property string imageUrl: ""
    property string voiceUrl: ""
    property string videoUrl: ""
    property int durationMs: 0
    property string createdAt: ""
    property string status: "sent"
    property string reactions: "[]"
    property string senderDisplayName: ""

    // What differs between the pages.
    // The sender's name above the bubble on others' rows (groups).
    property bool showSender: false
    // Delivery ticks on own rows (direct conversations).
    property bool showTicks: true
    // Whether the row offers reactions (the badge, press-and-hold, the bar);
    // a row without a service id cannot be reacted to.
    property bool reactable: Number(msgId) !== 0
    // The quick bar's emojis.
    property var quickEmojis: []
    // The bar heights of voice bubbles.
    property var waveform: []

    // The chips: one { emoji, count, mine } per distinct emoji.
    readonly property var groupedReactions: Reactions.group(reactions)

    readonly property alias bubble: bubble
    readonly property alias metaRow: metaRow
    readonly property alias reactionRow: reactionRow
    readonly property alias addReactionButton: addReactionButton
    // The row's quick bar, null until it is first opened (set by its loader).
    property var reactionBar: null

    signal openImage(string url)
    signal openVideo(string url)
    // A chip, a quick emoji, or the quick bar's "+" cell.
    signal chipClicked(string emoji)
    signal reactionPicked(string emoji)
    signal moreReactionsRequested()

    function openReactionBar() {
        if (!reactable)
            return
        reactionBarLoader.active = true
        reactionBar.open()
    }

    // Drops what the row holds of its own, so that the row is as if just
    // made for its data: the quick bar closes and goes, a playing clip stops
    // and its player goes. Called when the row's view is handed to another
    // message.
    function release() {
        if (reactionBar !== null)
            reactionBar.close()
        reactionBar = null
        reactionBarLoader.active = false
        bubble.release()
    }

    // The sender's line on others' rows (from the condition, not `visible`,
    // which is false until the row is in a window).
    readonly property bool senderShown: showSender && !mine

    height: (senderShown ? senderLabel.height + 2 : 0) + bubble.height + metaRow.height + 2
            + reactionRow.height + 8

    Label {
        id: senderLabel
        objectName: "senderLabel"
        visible: messageRow.senderShown
        x: 2
        text: messageRow.senderDisplayName
        textFormat: Text.PlainText
        color: Theme.textDim
        font.pixelSize: 11
        font.bold: true
        // An empty name still takes its line.
        height: Math.max(implicitHeight, fontMetrics.height)
        FontMetrics { id: fontMetrics; font: senderLabel.font }
    }

    MessageBubble {
        id: bubble
        objectName: "bubble"
        y: messageRow.senderShown ? senderLabel.height + 2 : 0
        x: messageRow.mine ? messageRow.width - width : 0
        rowWidth: messageRow.width
        mine: messageRow.mine
        type: messageRow.type
        text: messageRow.text
        imageUrl: messageRow.imageUrl
        videoUrl: messageRow.videoUrl
        voiceUrl: messageRow.voiceUrl
        durationMs: messageRow.durationMs
        waveform: messageRow.waveform
        onOpenImage: url => messageRow.openImage(url)
        onOpenVideo: url => messageRow.openVideo(url)
        onReactionBarRequested: messageRow.openReactionBar()
    }

    MetaRow {
        id: metaRow
        objectName: "metaRow"
        y: bubble.y + bubble.height + 3
        x: messageRow.mine ? bubble.x + bubble.width - width : bubble.x
        createdAt: messageRow.createdAt
        mine: messageRow.mine
        status: messageRow.status
        showTicks: messageRow.showTicks
    }

    ReactionChips {
        id: reactionRow
        objectName: "reactionRow"
        y: metaRow.y + metaRow.height + 4
        x: messageRow.mine ? bubble.x + bubble.width - width : bubble.x
        chips: messageRow.groupedReactions
        onChipClicked: emoji => messageRow.chipClicked(emoji)
    }

    ReactionBadge {
        id: addReactionButton
        objectName: "addReactionButton"
        visible: messageRow.reactable
        z: 1
        x: (messageRow.mine ? bubble.x : bubble.x + bubble.width) - width / 2
        y: bubble.y + bubble.height - height / 2
        onClicked: messageRow.openReactionBar()
    }

    // The bar is made the first time it is asked for: a list of a thousand
    // rows does not carry a thousand closed popups. (This file has no bound
    // component behaviour: Qt 6.4 refuses to make a bound inline component
    // from a Loader.)
    Loader {
        id: reactionBarLoader
        active: false
        onLoaded: messageRow.reactionBar = item.bar // qmllint disable type
        // qmllint disable unqualified
        sourceComponent: Item {
            readonly property alias bar: bar

            QuickReactionBar {
                id: bar
                objectName: "reactionBar"
                emojis: messageRow.quickEmojis
                x: Math.max(4, Math.min(messageRow.width - width - 4,
                                        addReactionButton.x + addReactionButton.width / 2 - width / 2))
                y: Math.max(addReactionButton.y + addReactionButton.height,
                            reactionRow.y + reactionRow.height) + 6
                onPicked: emoji => messageRow.reactionPicked(emoji)
                onMoreRequested: messageRow.moreReactionsRequested()
            }
        }
        // qmllint enable unqualified
    }
}
