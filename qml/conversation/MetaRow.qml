pragma ComponentBehavior: Bound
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
    // "sent", "delivered" or "read".
    property string status: "sent"
    // Whether own messages show their delivery tick (direct conversations).
    property bool showTicks: true

    // Worked out when the row is made and again only when createdAt changes.
    readonly property string timeText: Formatters.formatMessageTime(createdAt)

    spacing: 4

    Label {
        id: timeLabel
        objectName: "timeLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: meta.timeText
        textFormat: Text.PlainText
        color: Theme.textDimmer
        font.pixelSize: 10
        visible: text !== ""
    }

    ThemedIcon {
        id: tick
        objectName: "tick"
        anchors.verticalCenter: parent.verticalCenter
        visible: meta.showTicks && meta.mine
        width: 13
        height: 13
        sourceSize.width: 26
        sourceSize.height: 26
        source: Qt.resolvedUrl("../../assets/icons/check-" + meta.status + ".svg")
        color: meta.status === "read" ? "#4A9EFF" : Theme.textDimmer
        Accessible.role: Accessible.Graphic
        Accessible.name: meta.status === "read" ? qsTr("Read")
                       : meta.status === "delivered" ? qsTr("Delivered") : qsTr("Sent")
    }
}
