pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "formatters.js" as Formatters

// The bar that takes the composer row's place while a voice message is
// recorded: a discard button, a box with a pulsing red dot and the counted
// time, and "Send". It keeps no state: the page binds `recording` and
// `elapsedMs` to its recorder and answers the two signals.
//
// Map of this file:
//   state, aliases and signals
//   the row
//     discard button
//     time box: the pulsing dot and the counted time
//     "Send"
Item {
    id: bar

    // A recording runs: the dot pulses (from full opacity at each start).
    property bool recording: false
    // The counted length, shown as minutes and seconds.
    property int elapsedMs: 0

    readonly property alias trashButton: trashButton
    readonly property alias sendButton: sendButton
    readonly property alias recordingDot: recordingDot
    readonly property alias timeLabel: timeLabel

    signal discardClicked()
    signal sendClicked()

    implicitHeight: 44 + 32

    Row {
        id: items
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Rectangle {
            id: trashButton
            objectName: "trashButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 42
            radius: 10
            color: Theme.surface
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Discard voice message")
            Accessible.onPressAction: bar.discardClicked()

            ThemedIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                sourceSize.width: 36
                sourceSize.height: 36
                color: Theme.textPrimary
                source: Qt.resolvedUrl("../../assets/icons/trash.svg")
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.discardClicked()
            }
        }

        Rectangle {
            id: timeBox
            objectName: "timeBox"
            anchors.verticalCenter: parent.verticalCenter
            width: items.width - trashButton.width - sendButton.width - 2 * items.spacing
            height: 44
            radius: 10
            color: Theme.surface

            Row {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 8

                Rectangle {
                    id: recordingDot
                    objectName: "recordingDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    radius: 5
                    color: Theme.recording

                    SequentialAnimation on opacity {
                        id: pulse
                        running: bar.recording
                        loops: Animation.Infinite
                        NumberAnimation { from: 1; to: 0.3; duration: 500; easing.type: Easing.Linear }
                        NumberAnimation { from: 0.3; to: 1; duration: 500; easing.type: Easing.Linear }
                    }
                }

                Label {
                    id: timeLabel
                    objectName: "recordingTime"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - recordingDot.width - parent.spacing
                    text: Formatters.formatDuration(bar.elapsedMs)
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    Accessible.name: qsTr("Recording, %1").arg(text)
                }
            }
        }

        Rectangle {
            id: sendButton
            objectName: "recordingSendButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 64
            height: 44
            radius: 10
            color: Theme.accent
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Send voice message")
            Accessible.onPressAction: bar.sendClicked()

            Label {
                anchors.centerIn: parent
                text: qsTr("Send")
                color: Theme.accentText
                font.pixelSize: 13
                font.bold: true
                Accessible.ignored: true
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.sendClicked()
            }
        }
    }
}
