import QtQuick
import QtQuick.Controls
import Kavlo
import "formatters.js" as Formatters

// The line under a message bubble: the message's time and, on the user's own
// messages where the page shows delivery marks, the tick of its status.
// Place it under the bubble, aligned with the bubble's outer edge.
Row {
    id: meta

    // A service time text, or "" for a message just sent from this device.
    property string createdAt: ""
    // The user's own message.
    property bool mine: false
    // "sent", "delivered" or "read"; "failed" for an own message that never
    // went, which shows "Not sent" in place of a tick, on either page.
    property string status: "sent"
    // Whether own messages show their delivery tick (direct conversations).
    property bool showTicks: true

    // Worked out when the row is made and again only when createdAt changes.
    readonly property string timeText: Formatters.formatMessageTime(createdAt)

    spacing: 4
    // Sizes given here, not left to the row's own layout (which comes only
    // with the next frame): the message row's height counts this height, and
    // a list that jumps to its end before that frame must see it.
    // (Read from the conditions, not from `visible`, which stays false until
    // the row is in a window.)
    readonly property bool timeShown: timeText !== ""
    readonly property bool notSent: mine && status === "failed"
    readonly property bool tickShown: showTicks && mine && !notSent
    readonly property real markWidth: tickShown ? tick.width : notSent ? notSentLabel.implicitWidth : 0
    readonly property real markHeight: tickShown ? tick.height : notSent ? notSentLabel.implicitHeight : 0
    height: Math.max(timeShown ? timeLabel.implicitHeight : 0, markHeight)
    width: (timeShown ? timeLabel.implicitWidth : 0) + markWidth
           + (timeShown && markWidth > 0 ? spacing : 0)

    Label {
        id: timeLabel
        objectName: "timeLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: meta.timeText
        textFormat: Text.PlainText
        color: Theme.textDimmer
        font.pixelSize: 10
        visible: meta.timeShown
    }

    // The tick's coloured icon is made only where a tick shows: most rows
    // (the friend's, a group's) never draw one.
    Item {
        id: tick
        objectName: "tick"
        anchors.verticalCenter: parent.verticalCenter
        visible: meta.tickShown
        width: 13
        height: 13
        // No file named while no tick shows (a message not sent has no tick
        // icon); a status this row does not know shows the "sent" tick.
        readonly property url source: !meta.tickShown ? ""
            : Qt.resolvedUrl("../../assets/icons/check-"
                             + (meta.status === "read" || meta.status === "delivered" ? meta.status : "sent") + ".svg")
        readonly property color color: meta.status === "read" ? Theme.readReceipt : Theme.textDimmer
        Accessible.role: Accessible.Graphic
        Accessible.name: meta.status === "read" ? qsTr("Read")
                       : meta.status === "delivered" ? qsTr("Delivered") : qsTr("Sent")

        // qmllint disable unqualified
        Loader {
            anchors.fill: parent
            active: meta.tickShown
            sourceComponent: ThemedIcon {
                sourceSize.width: 26
                sourceSize.height: 26
                source: tick.source
                color: tick.color
            }
        }
        // qmllint enable unqualified
    }

    Label {
        id: notSentLabel
        objectName: "notSentLabel"
        anchors.verticalCenter: parent.verticalCenter
        visible: meta.notSent
        text: qsTr("Not sent")
        color: Theme.error
        font.pixelSize: 10
    }
}
