pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls"

// The camera page's controls over the picture: Close and the camera switch
// at the top with the recording indicator and the error line; at the foot
// the photo/video switch over the shutter while capturing, Retake and Send
// while a take is reviewed. It keeps no state: the page hands in what to
// show and gets every tap by a signal.
// Not themed: black with "#1C1C1C" and "#FFFFFF" controls in every palette.
//
// Map of this file:
//   what to show, signals
//   top: Close, the camera switch, the recording indicator, the error line
//   foot while capturing: photo/video switch over the shutter
//   foot while reviewing: Retake and Send
Item {
    id: controls

    property string mode: "photo"
    property bool reviewing: false
    property bool recording: false
    // More than one camera: the switch shows.
    property bool canFlip: false
    // The recording's length as the indicator writes it ("0:07").
    property string elapsedText: ""
    property string errorText: ""

    signal closeClicked()
    signal flipClicked()
    signal modePicked(string mode)
    signal shutterTapped()
    signal retakeClicked()
    signal sendClicked()

    CircleButton {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        glyph: "\u2715"
        glyphPixelSize: 16
        accessibleName: qsTr("Close")
        onClicked: controls.closeClicked()
    }

    CircleButton {
        objectName: "flipButton"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 16
        visible: !controls.reviewing && controls.canFlip
        iconSource: Qt.resolvedUrl("../../assets/icons/camera-flip.svg")
        iconSize: 20
        iconSourceSize: 40
        accessibleName: qsTr("Switch camera")
        onClicked: controls.flipClicked()
    }

    Rectangle {
        objectName: "recordingIndicator"
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        visible: controls.recording
        width: recLabel.implicitWidth + 24
        height: 32
        radius: 16
        color: "#CC1C1C1C"

        Label {
            id: recLabel
            objectName: "recLabel"
            anchors.centerIn: parent
            text: "\u25CF " + controls.elapsedText
            color: Theme.error
            font.pixelSize: 13
            font.bold: true
        }
    }

    Label {
        objectName: "errorLine"
        anchors.top: parent.top
        anchors.topMargin: 60
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        visible: controls.errorText.length > 0
        text: controls.errorText
        color: Theme.error
        font.pixelSize: 13
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
    }

    // Capture controls: mode switch over the shutter.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        spacing: 18
        visible: !controls.reviewing

        Row {
            objectName: "modeSwitch"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            visible: !controls.recording

            Repeater {
                model: [{ mode: "photo", label: qsTr("Photo") }, { mode: "video", label: qsTr("Video") }]

                delegate: CircleButton {
                    id: pill
                    required property var modelData
                    readonly property bool current: controls.mode === modelData.mode
                    objectName: modelData.mode + "Pill"
                    width: 72
                    height: 32
                    radius: 16
                    color: current ? "#FFFFFF" : "#1C1C1C"
                    glyph: modelData.label
                    glyphColor: current ? "#000000" : "#FFFFFF"
                    glyphPixelSize: 12
                    glyphBold: true
                    onClicked: controls.modePicked(pill.modelData.mode)
                }
            }
        }

        Rectangle {
            id: shutter
            objectName: "shutter"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 74
            height: 74
            radius: 37
            color: "transparent"
            border.width: 4
            border.color: "#FFFFFF"

            Accessible.role: Accessible.Button
            Accessible.name: controls.mode === "photo" ? qsTr("Take photo")
                                                       : (controls.recording ? qsTr("Stop recording")
                                                                             : qsTr("Record video"))
            Accessible.onPressAction: controls.shutterTapped()

            Rectangle {
                objectName: "shutterShape"
                anchors.centerIn: parent
                width: controls.recording ? 28 : 58
                height: width
                radius: controls.recording ? 6 : 29
                color: controls.mode === "photo" ? "#FFFFFF" : Theme.recording
                Behavior on width {
                    NumberAnimation { duration: 120 }
                }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: controls.shutterTapped()
            }
        }
    }

    // Review: Retake and Send.
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        spacing: 14
        visible: controls.reviewing

        CircleButton {
            objectName: "retakeButton"
            width: 120
            height: 46
            radius: 12
            glyph: qsTr("Retake")
            glyphPixelSize: 14
            onClicked: controls.retakeClicked()
        }

        CircleButton {
            objectName: "sendButton"
            width: 120
            height: 46
            radius: 12
            color: "#FFFFFF"
            glyph: qsTr("Send")
            glyphColor: "#000000"
            glyphPixelSize: 14
            glyphBold: true
            onClicked: controls.sendClicked()
        }
    }
}
