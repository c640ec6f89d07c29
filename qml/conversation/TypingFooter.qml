pragma ComponentBehavior: Bound
import QtQuick
import Kavlo

// The typing indicator after a conversation list's last row: a small bubble
// on the friend's side with three dots that bob in turn while `typing`.
// A file of its own: Qt 6.4 cannot create a list footer declared inline in a
// page with bound component behaviour ("Component is not ready"), so the page
// creates this one from its file and binds `typing`.
Item {
    id: footer

    property bool typing: false
    // The name read to assistive technology.
    property string friendName: ""

    width: ListView.view ? ListView.view.width : 0
    height: typing ? 36 : 0
    visible: typing
    clip: true

    Rectangle {
        id: typingBubble
        objectName: "typingBubble"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: dotsRow.implicitWidth + 28
        height: 32
        radius: 16
        color: Theme.surface
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("%1 is typing").arg(footer.friendName)

        Row {
            id: dotsRow
            anchors.centerIn: parent
            spacing: 5

            Repeater {
                model: 3

                Rectangle {
                    id: dot
                    objectName: "typingDot"

                    required property int index

                    width: 7
                    height: 7
                    radius: 3.5
                    color: Theme.textDim

                    // Each dot: wait its turn, rise 5 px, fall back, rest; 940 ms.
                    SequentialAnimation on y {
                        running: footer.typing
                        loops: Animation.Infinite
                        onRunningChanged: if (!running) dot.y = 0
                        PauseAnimation { duration: dot.index * 150 }
                        NumberAnimation { from: 0; to: -5; duration: 220; easing.type: Easing.OutQuad }
                        NumberAnimation { from: -5; to: 0; duration: 220; easing.type: Easing.InQuad }
                        PauseAnimation { duration: (2 - dot.index) * 150 + 200 }
                    }
                }
            }
        }
    }
}
