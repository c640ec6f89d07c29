import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls"
import "../presence.js" as Presence

// One conversation of the home page's list: a friend ("dm") or a group
// chat. A friend's row has the avatar, the presence dot and line and the
// "⋯" menu; a group's row has the group tile and the member count.
//
// The list makes a row for every conversation scrolled into view, so the
// row places its parts with plain bindings (no layouts): from
// the left the tile, the presence dot and the two lines of text; from the
// right the menu cell and, above each other, the time and the unread badge.
//
// Map of this file:
//   the entry, derived texts, the placement figures and signals
//   the row's tap area
//   the friend's avatar or the group tile, the presence dot
//   the two lines: the name and the presence or member line
//   the time over the unread badge
//   the "⋯" menu cell
Rectangle {
    id: convoRow

    required property var modelData
    // Changes at every rebuild of the list: presence and time are worked
    // out again from the entry and the clock.
    property int revision: 0
    property string unreadText: ""
    readonly property bool isGroup: modelData.kind === "group"
    readonly property var presence: {
        revision
        return isGroup ? null : Presence.presenceInfo(modelData.status, modelData.lastSeenAt)
    }
    readonly property string timeText: {
        revision
        return Presence.formatConversationTime(modelData.lastMessageAt)
    }

    // Inner margin, and the room between two parts of the row.
    readonly property int margin: 12
    readonly property int gap: 10
    // Where the time and the badge end, left of the menu cell.
    readonly property real rightColumnEdge: width - margin - menuCell.width - gap
    readonly property real rightColumnWidth: Math.max(timeLabel.visible ? timeLabel.width : 0,
                                                      unreadBadge.visible ? unreadBadge.width : 0)
    readonly property real rightColumnHeight: (timeLabel.visible ? timeLabel.implicitHeight : 0)
                                              + (timeLabel.visible && unreadBadge.visible ? 4 : 0)
                                              + (unreadBadge.visible ? unreadBadge.height : 0)
    // The height the parts are centred in: the tallest of them, which may
    // reach past the bottom margin (the tile is 36 px in 34).
    readonly property real partsHeight: Math.max(36, nameLabel.implicitHeight + 2 + memberLine.implicitHeight,
                                                 rightColumnHeight, menuCell.height)

    // The top of a part of height h centred in partsHeight, on a whole pixel.
    function centredTop(h) {
        return Math.round(margin + (partsHeight - h) / 2)
    }

    signal rowTapped()
    signal avatarTapped()
    signal menuTapped()

    height: 58
    radius: 10
    color: convoArea.pressed ? Theme.surfaceAlt : Theme.surface

    Accessible.role: Accessible.Button
    Accessible.name: modelData.displayName
    Accessible.description: isGroup ? memberLine.text : (presence ? presence.text : "")
    Accessible.onPressAction: convoRow.rowTapped()

    MouseArea {
        id: convoArea
        objectName: "convoArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: convoRow.rowTapped()
    }

    AvatarTile {
        objectName: "rowAvatar"
        visible: !convoRow.isGroup
        x: convoRow.margin
        y: convoRow.centredTop(36)
        width: 36
        height: 36
        implicitWidth: 36
        implicitHeight: 36
        radius: 10
        color: Theme.surfaceAlt
        initialPixelSize: 14
        avatarUrl: convoRow.modelData.avatarUrl ? String(convoRow.modelData.avatarUrl) : ""
        name: convoRow.modelData.displayName
        tappableWithoutPicture: true
        onTapped: convoRow.avatarTapped()
    }

    Rectangle {
        objectName: "groupTile"
        visible: convoRow.isGroup
        x: convoRow.margin
        y: convoRow.centredTop(36)
        width: 36
        height: 36
        radius: 10
        color: Theme.surfaceAlt

        Label {
            anchors.centerIn: parent
            text: "👥"
            font.pixelSize: 15
        }
    }

    Rectangle {
        objectName: "presenceDot"
        visible: !convoRow.isGroup
        x: convoRow.margin + 36 + convoRow.gap
        y: convoRow.centredTop(10)
        width: 10
        height: 10
        radius: 5
        color: Presence.tierColor(convoRow.presence ? convoRow.presence.tier : "")
    }

    // The two lines, centred together.
    Label {
        id: nameLabel
        objectName: "nameLabel"
        x: convoRow.isGroup ? convoRow.margin + 36 + convoRow.gap : convoRow.margin + 36 + 10 + 2 * convoRow.gap
        y: convoRow.centredTop(implicitHeight + 2 + memberLine.implicitHeight)
        width: Math.max(0, convoRow.rightColumnEdge - convoRow.rightColumnWidth - convoRow.gap - x)
        text: convoRow.modelData.displayName
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 15
        elide: Text.ElideRight
    }

    Label {
        id: memberLine
        objectName: "secondLine"
        x: nameLabel.x
        y: nameLabel.y + nameLabel.implicitHeight + 2
        width: nameLabel.width
        text: convoRow.isGroup ? qsTr("%1 members").arg(convoRow.modelData.memberCount)
                               : (convoRow.presence ? convoRow.presence.text : "")
        color: convoRow.isGroup ? Theme.textDimmer
                                : Presence.tierColor(convoRow.presence ? convoRow.presence.tier : "")
        font.pixelSize: 11
        elide: Text.ElideRight
    }

    // The time over the unread badge, both flush right.
    Label {
        id: timeLabel
        objectName: "timeLabel"
        // A whole number of pixels wide, as a layout would make it.
        width: Math.ceil(implicitWidth)
        x: convoRow.rightColumnEdge - width
        y: convoRow.margin
        visible: convoRow.modelData.lastMessageAt !== null && convoRow.modelData.lastMessageAt !== undefined
        text: convoRow.timeText
        color: Theme.textDimmer
        font.pixelSize: 10
    }

    Rectangle {
        id: unreadBadge
        objectName: "unreadBadge"
        x: convoRow.rightColumnEdge - width
        y: timeLabel.visible ? timeLabel.y + timeLabel.implicitHeight + 4 : convoRow.margin
        visible: convoRow.modelData.unreadCount > 0
        height: 22
        width: Math.max(22, unreadLabel.implicitWidth + 14)
        radius: 11
        color: Theme.accent

        Label {
            id: unreadLabel
            objectName: "unreadLabel"
            anchors.centerIn: parent
            text: convoRow.unreadText
            color: Theme.accentText
            font.pixelSize: 11
            font.bold: true
        }
    }

    Item {
        id: menuCell
        objectName: "menuCell"
        x: convoRow.width - convoRow.margin - width
        y: convoRow.centredTop(height)
        width: convoRow.isGroup ? 0 : 24
        height: 24

        Label {
            anchors.centerIn: parent
            visible: !convoRow.isGroup
            text: "⋯"
            color: Theme.textDim
            font.pixelSize: 18
        }

        MouseArea {
            objectName: "menuArea"
            anchors.fill: parent
            enabled: !convoRow.isGroup
            cursorShape: Qt.PointingHandCursor
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Friend actions")
            Accessible.onPressAction: if (enabled) convoRow.menuTapped()
            onClicked: convoRow.menuTapped()
        }
    }
}
