pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Kavlo
import "controls"

// Full-window player for one video with its sound: play/pause, a live seek
// slider and a time readout. Opened only through show(), which starts
// playback; closes on Escape or its close button, and closing stops it.
// Not themed: fixed black and "#1C1C1C" over any video in every palette.
//
// Map of this file:
//   show(), the time format, play/pause
//   the player
//   the video area: picture, busy indicator, error line
//   the close button
//   control row: play/pause, seek slider, time readout
FullWindowPopup {
    id: viewer

    // Plays a video (file URL) from its start, with an empty error line.
    function show(videoSource) {
        playbackError.text = ""
        player.stop()
        player.source = videoSource
        open()
        player.play()
    }

    // Minutes and seconds of a time in milliseconds, as in 4:07; minutes do
    // not roll over into hours.
    function formatTime(ms) {
        const n = Number(ms)
        if (!(n > 0))
            return "0:00"
        const totalSeconds = Math.floor(n / 1000)
        const seconds = totalSeconds % 60
        return Math.floor(totalSeconds / 60) + ":" + (seconds < 10 ? "0" : "") + seconds
    }

    function togglePlayback() {
        if (player.playbackState === MediaPlayer.PlayingState)
            player.pause()
        else
            player.play()
    }

    onClosed: player.stop()

    MediaPlayer {
        id: player
        objectName: "player"
        videoOutput: videoOutput
        audioOutput: AudioOutput {}
        onPositionChanged: (position) => {
            if (!seekSlider.pressed)
                seekSlider.value = position
        }
        // The back end stays in its playing state after an error; stopping
        // it leaves the state (and with it the button) at "not playing".
        onErrorOccurred: (error, errorString) => {
            playbackError.text = errorString
            if (playbackState !== MediaPlayer.StoppedState)
                stop()
        }
    }

    Item {
        anchors.fill: parent

        // ---- The video area -----------------------------------------------------
        Item {
            id: videoArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 72

            VideoOutput {
                id: videoOutput
                objectName: "videoOutput"
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit

                TapHandler {
                    onTapped: viewer.togglePlayback()
                }
            }

            BusyIndicator {
                objectName: "busyIndicator"
                anchors.centerIn: parent
                running: player.mediaStatus === MediaPlayer.LoadingMedia
                         || player.mediaStatus === MediaPlayer.BufferingMedia
                visible: running
            }

            Label {
                id: playbackError
                objectName: "playbackError"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                visible: text.length > 0
                color: Theme.error
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
            }
        }

        CircleButton {
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 16
            anchors.rightMargin: 16
            glyph: "\u2715"
            glyphPixelSize: 16
            accessibleName: qsTr("Close")
            onClicked: viewer.close()
        }

        // ---- Control row --------------------------------------------------------
        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            spacing: 12

            CircleButton {
                objectName: "playButton"
                readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.alignment: Qt.AlignVCenter
                iconSource: playing ? Qt.resolvedUrl("../assets/icons/pause-white.svg")
                                    : Qt.resolvedUrl("../assets/icons/play-white.svg")
                iconSize: 18
                iconSourceSize: 36
                accessibleName: playing ? qsTr("Pause") : qsTr("Play")
                onClicked: viewer.togglePlayback()
            }

            Slider {
                id: seekSlider
                objectName: "seekSlider"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                from: 0
                to: player.duration > 0 ? player.duration : 1 // qmllint disable type
                Accessible.name: qsTr("Position")
                onMoved: player.position = value
            }

            Label {
                objectName: "timeLabel"
                Layout.alignment: Qt.AlignVCenter
                text: viewer.formatTime(player.position) + " / " + viewer.formatTime(player.duration) // qmllint disable type
                color: "#FFFFFF"
                font.pixelSize: 12
            }
        }
    }
}
