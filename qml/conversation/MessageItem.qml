pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "reactions.js" as Reactions

// One message row of a conversation list: the sender's name (group rows of
// others), the bubble on the sender's side, the time (and, where shown, the
// delivery tick) under it, the reaction chips, the "+" badge on the bubble's
// inner bottom corner and the row's quick reaction bar. The page's delegate
// binds the row's roles to it and answers its signals; it calls no session.
Item {
    id: item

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

    // The chips: one { emoji, count, mine } per distinct emoji.
    readonly property var groupedReactions: Reactions.group(reactions)

    readonly property alias bubble: bubble
    readonly property alias metaRow: metaRow
    readonly property alias reactionRow: reactionRow
    readonly property alias addReactionButton: addReactionButton
    readonly property alias reactionBar: reactionBar

    signal openImage(string url)
    signal openVideo(string url)
    // A chip, a quick emoji, or the quick bar's "+" cell.
    signal chipClicked(string emoji)
    signal reactionPicked(string emoji)
    signal moreReactionsRequested()

    function openReactionBar() {
        if (reactable)
            reactionBar.open()
    }

    // The sender's line on others' rows (from the condition, not `visible`,
    // which is false until the row is in a window).
    readonly property bool senderShown: showSender && !mine

    height: (senderShown ? senderLabel.height + 2 : 0) + bubble.height + metaRow.height + 2
            + reactionRow.height + 8

    Label {
        id: senderLabel
        objectName: "senderLabel"
        visible: item.senderShown
        x: 2
        text: item.senderDisplayName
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
        y: item.senderShown ? senderLabel.height + 2 : 0
        x: item.mine ? item.width - width : 0
        rowWidth: item.width
        mine: item.mine
        type: item.type
        text: item.text
        imageUrl: item.imageUrl
        videoUrl: item.videoUrl
        voiceUrl: item.voiceUrl
        durationMs: item.durationMs
        onOpenImage: url => item.openImage(url)
        onOpenVideo: url => item.openVideo(url)
        onReactionBarRequested: item.openReactionBar()
    }

    MetaRow {
        id: metaRow
        objectName: "metaRow"
        y: bubble.y + bubble.height + 3
        x: item.mine ? bubble.x + bubble.width - width : bubble.x
        createdAt: item.createdAt
        mine: item.mine
        status: item.status
        showTicks: item.showTicks
    }

    ReactionChips {
        id: reactionRow
        objectName: "reactionRow"
        y: metaRow.y + metaRow.height + 4
        x: item.mine ? bubble.x + bubble.width - width : bubble.x
        chips: item.groupedReactions
        onChipClicked: emoji => item.chipClicked(emoji)
    }

    ReactionBadge {
        id: addReactionButton
        objectName: "addReactionButton"
        visible: item.reactable
        z: 1
        x: (item.mine ? bubble.x : bubble.x + bubble.width) - width / 2
        y: bubble.y + bubble.height - height / 2
        onClicked: item.openReactionBar()
    }

    QuickReactionBar {
        id: reactionBar
        objectName: "reactionBar"
        emojis: item.quickEmojis
        x: Math.max(4, Math.min(item.width - width - 4,
                                addReactionButton.x + addReactionButton.width / 2 - width / 2))
        y: Math.max(addReactionButton.y + addReactionButton.height,
                    reactionRow.y + reactionRow.height) + 6
        onPicked: emoji => item.reactionPicked(emoji)
        onMoreRequested: item.moreReactionsRequested()
    }
}
