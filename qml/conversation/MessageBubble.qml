import QtQuick
import QtQuick.Controls
import Kavlo
import "formatters.js" as Formatters

// One message bubble: the rounded frame on the sender's side, in the bubble
// colours, with the content of the message's type: wrapped plain text, a
// photo fitted into 200 px, or a black video frame with a play icon and the
// length. A voice row is a plain 52 px bubble here; its player goes inside.
// It opens nothing itself: taps on a photo or a video emit openImage /
// openVideo, and a press-and-hold anywhere emits reactionBarRequested.
//
// Map of this file:
//   the message's data, signals and the text's natural width
//   the press-and-hold area (lowest)
//   the text: its metrics and label
//   the photo (made on photo rows only)
//   the video frame with its length badge (made on video rows only)
//   the voice slot: VoiceContent's loader and its bindings
Rectangle {
    id: bubble

    property bool mine: false
    // "text", "image", "voice", "video", or any other type (an empty bubble).
    property string type: "text"
    property string text: ""
    property string imageUrl: ""
    property string videoUrl: ""
    // A voice row's clip (played by its voice content).
    property string voiceUrl: ""
    property int durationMs: 0
    // The voice content's bar heights (the page's pattern).
    property var waveform: []
    // The width of the row the bubble stands in; the bubble takes at most
    // three quarters of it.
    property real rowWidth: 0

    signal openImage(string url)
    signal openVideo(string url)
    signal reactionBarRequested()

    readonly property real maxWidth: 0.75 * rowWidth
    readonly property color textColor: mine ? Theme.bubbleMineText : Theme.bubbleTheirsText
    // The voice content of a "voice" row (null for other types).
    readonly property alias voiceContent: voiceLoader.item

    // Drops what the bubble holds of its own: a voice row's player.
    function release() {
        if (voiceLoader.item !== null)
            voiceLoader.item.release() // qmllint disable type
    }

    // The text's natural width: its widest line with every blank in it. A
    // label's implicit width leaves out a line's leading blanks (Qt 6.4),
    // and a bubble sized from it would wrap a text that starts with blanks.
    readonly property real naturalTextWidth: {
        if (type !== "text")
            return 0
        let widest = bubbleText.implicitWidth
        const lines = text.split("\n")
        for (let i = 0; i < lines.length; ++i)
            widest = Math.max(widest, Math.ceil(textMetrics.advanceWidth(lines[i])))
        return widest
    }

    width: type === "text" ? Math.min(naturalTextWidth + 24, maxWidth) : Math.min(220, maxWidth)
    height: type === "text" ? bubbleText.implicitHeight + 18 : type === "voice" ? 52 : 208
    radius: 12
    color: mine ? Theme.bubbleMine : Theme.bubbleTheirs
    clip: true

    // Lowest: a press-and-hold anywhere opens the reaction bar; a tap does
    // nothing.
    MouseArea {
        id: holdArea
        objectName: "holdArea"
        anchors.fill: parent
        onPressAndHold: bubble.reactionBarRequested()
    }

    FontMetrics {
        id: textMetrics
        font: bubbleText.font
    }

    Label {
        id: bubbleText
        objectName: "bubbleText"
        visible: bubble.type === "text"
        x: 10
        y: 10
        width: bubble.width - 20
        height: bubble.height - 20
        text: bubble.type === "text" ? bubble.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        font.weight: Font.Normal
        color: bubble.textColor
    }

    // The photo and the video frame are made only on rows of their type:
    // the row views made and dropped while a list scrolls, or while messages
    // pour in, are mostly text rows and carry neither. (Inline components of
    // a file without bound component behaviour: Qt 6.4 refuses to make a
    // bound one from a Loader inside a list delegate.)
    // qmllint disable unqualified
    Loader {
        id: imageLoader
        active: bubble.type === "image"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: bubble.width - 8
        height: 200
        sourceComponent: Image {
            id: bubbleImage
            objectName: "bubbleImage"
            // A data URL is decoded by the photo provider, off the GUI thread.
            source: Photos.source(bubble.imageUrl)
            // Decoded at about twice the shown size; the viewer gets the original.
            sourceSize.width: 2 * width
            sourceSize.height: 2 * height
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Photo")

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bubble.openImage(bubble.imageUrl)
                onPressAndHold: bubble.reactionBarRequested()
            }
        }
    }

    Loader {
        id: videoLoader
        active: bubble.type === "video"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: bubble.width - 8
        height: 200
        sourceComponent: Rectangle {
            id: bubbleVideo
            objectName: "bubbleVideo"
            radius: 8
            color: "#000000"
            clip: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Play video")
            Accessible.onPressAction: bubble.openVideo(bubble.videoUrl)

            // Drawn as the voice rows' play icon is: a plain Image would be
            // the first of its kind in most windows, and the software
            // renderer builds its drawing code on first use (a 20-50 ms
            // frame, measured, when the first video row appeared).
            ThemedIcon {
                objectName: "videoPlayIcon"
                anchors.centerIn: parent
                width: 36
                height: 36
                sourceSize.width: 72
                sourceSize.height: 72
                color: "#FFFFFF"
                source: Qt.resolvedUrl("../../assets/icons/play-white.svg")
            }

            Rectangle {
                id: durationBadge
                objectName: "durationBadge"
                visible: bubble.durationMs > 0
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 6
                anchors.bottomMargin: 6
                height: 18
                width: durLabel.implicitWidth + 10
                radius: 4
                color: Theme.scrim

                Label {
                    id: durLabel
                    objectName: "durLabel"
                    anchors.centerIn: parent
                    text: Formatters.formatDuration(bubble.durationMs)
                    color: "#FFFFFF"
                    font.pixelSize: 10
                }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bubble.openVideo(bubble.videoUrl)
                onPressAndHold: bubble.reactionBarRequested()
            }
        }
    }
    // qmllint enable unqualified

    // The voice content of a "voice" row: the bubble inside a 10 px inset.
    Item {
        id: voiceSlot
        objectName: "voiceSlot"
        visible: bubble.type === "voice"
        anchors.fill: parent
        anchors.margins: 10

        // Loaded from its file, not from an inline component: Qt 6.4 cannot
        // make a bound inline component from a Loader of a bubble that
        // stands in a list delegate ("Cannot instantiate bound component
        // outside its creation context"), and the voice row stayed empty.
        Loader {
            id: voiceLoader
            anchors.fill: parent
            active: bubble.type === "voice"
            source: "VoiceContent.qml"
        }

        Binding {
            target: voiceLoader.item
            when: voiceLoader.status === Loader.Ready
            property: "mine"
            value: bubble.mine
        }

        Binding {
            target: voiceLoader.item
            when: voiceLoader.status === Loader.Ready
            property: "voiceUrl"
            value: bubble.voiceUrl
        }

        Binding {
            target: voiceLoader.item
            when: voiceLoader.status === Loader.Ready
            property: "durationMs"
            value: bubble.durationMs
        }

        Binding {
            target: voiceLoader.item
            when: voiceLoader.status === Loader.Ready && bubble.waveform.length > 0
            property: "waveform"
            value: bubble.waveform
        }

        Connections {
            target: voiceLoader.item
            ignoreUnknownSignals: true
            function onReactionBarRequested() {
                bubble.reactionBarRequested()
            }
        }
    }
}
