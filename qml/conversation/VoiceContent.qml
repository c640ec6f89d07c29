pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Kavlo
import "formatters.js" as Formatters
import "messagerows.js" as MessageRows

// The inside of a voice message's bubble: a round play/pause control, a
// waveform of 18 bars that fills from the left as the clip plays, and the
// length. The clip's media player is made on the first press of the control
// (a player per row up front costs memory, threads and time for rows that
// never play) and lives as long as this item, so it stops when its row's
// view goes. Until then, and whenever it is not playing, the label shows the
// length sent with the message.
//
// Map of this file:
//   the clip's data, the player's state, aliases and toggle()
//   private state and the player's component
//   the row
//     play/pause control
//     waveform bars
//     length
Item {
    id: content

    property bool mine: false
    // File URL of the clip; empty when it could not be opened.
    property string voiceUrl: ""
    // The length sent with the message, in milliseconds.
    property int durationMs: 0
    // The stylised bar heights (0..1), the same for every clip (the page's).
    property var waveform: MessageRows.voiceWaveformPattern

    // A long press on the play control (the row opens its reaction bar).
    signal reactionBarRequested()

    // The player, null until the first press.
    readonly property alias player: _private.player
    readonly property bool playing: _private.player !== null
                                    && _private.player.playbackState === MediaPlayer.PlayingState
    readonly property int position: _private.player !== null ? _private.player.position : 0
    // How much of the clip has played, 0..1 (0 while its length is unknown).
    property real progress: _private.player !== null && _private.player.duration > 0
                            ? _private.player.position / _private.player.duration : 0
    // Bars lit: bar i is played while i / 18 < progress.
    readonly property int playedBars: Math.min(waveform.length, Math.max(0, Math.ceil(waveform.length * progress)))
    readonly property color textColor: mine ? Theme.bubbleMineText : Theme.bubbleTheirsText
    readonly property color iconColor: (mine ? Theme.accentNeedsDarkIcon : Theme.surfaceNeedsDarkIcon)
                                       ? "#000000" : "#FFFFFF"
    readonly property alias durationLabel: durationLabel
    readonly property alias playButton: playButton
    readonly property alias bars: bars

    // The control's click: pause while playing, else play (from a pause it
    // goes on where it stopped).
    function toggle() {
        if (_private.player === null) {
            if (voiceUrl === "")
                return
            _private.player = playerComponent.createObject(content, { source: voiceUrl })
        }
        if (playing)
            _private.player.pause()
        else
            _private.player.play()
    }

    // Stops the clip and drops its player, as a row that was never pressed
    // (the row's view is handed to another message).
    function release() {
        const player = _private.player
        if (player === null)
            return
        _private.player = null
        player.stop()
        player.destroy()
    }

    QtObject {
        id: _private
        // Untyped: Qt 6.4's qmllint cannot read the player's 64-bit position.
        property var player: null
    }

    Component {
        id: playerComponent
        MediaPlayer {
            audioOutput: AudioOutput {}
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 10

        Rectangle {
            id: playButton
            objectName: "voicePlayButton"
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignVCenter
            radius: 16
            color: content.mine ? "#22000000" : Theme.border
            Accessible.role: Accessible.Button
            Accessible.name: content.playing ? qsTr("Pause voice message") : qsTr("Play voice message")
            Accessible.onPressAction: content.toggle()

            ThemedIcon {
                objectName: "voicePlayIcon"
                anchors.centerIn: parent
                width: 14
                height: 14
                sourceSize.width: 28
                sourceSize.height: 28
                color: content.iconColor
                source: content.playing ? Qt.resolvedUrl("../../assets/icons/pause-white.svg")
                                        : Qt.resolvedUrl("../../assets/icons/play-white.svg")
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: content.toggle()
                onPressAndHold: content.reactionBarRequested()
            }
        }

        // Takes no input: presses fall through to the bubble's own area.
        Item {
            id: waveformCell
            objectName: "waveformCell"
            Layout.fillWidth: true
            Layout.preferredWidth: 90
            Layout.fillHeight: true
            clip: true

            Row {
                id: bars
                anchors.centerIn: parent
                height: 26
                spacing: 3

                Repeater {
                    model: content.waveform.length

                    Rectangle {
                        required property int index
                        readonly property bool played: index < content.playedBars
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3
                        height: Math.max(4, content.waveform[index] * 26)
                        radius: 1.5
                        color: played ? content.textColor
                                      : Qt.rgba(content.textColor.r, content.textColor.g, content.textColor.b, 0.33)
                    }
                }
            }
        }

        Label {
            id: durationLabel
            objectName: "voiceDuration"
            Layout.alignment: Qt.AlignVCenter
            text: Formatters.formatDuration(content.playing ? content.position : content.durationMs)
            color: content.textColor
            font.pixelSize: 11
        }
    }
}
