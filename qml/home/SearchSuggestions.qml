pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls"
import "conversations.js" as Conversations

// The user search's suggestions under the add-friend field: up to five rows
// of avatar, name and user name (more scroll inside them). A tap on a row
// picks its user name, a tap on its avatar asks for the user's profile.
Popup {
    id: suggestions

    // The search results: objects with displayName, username, avatarUrl.
    property var results: []
    // Whether the field wants its suggestions (it has the focus).
    property bool wanted: false

    readonly property int rows: Math.min(results.length, 5)

    signal picked(string username)
    signal profileRequested(string username)

    height: 40 * rows
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    visible: wanted && results.length > 0

    background: Rectangle {
        color: Theme.surfaceAlt
        radius: 10
        border.width: 1
        border.color: Theme.border
    }

    // Results past the fifth scroll inside the five rows.
    ListView {
        id: suggestionList
        objectName: "suggestionList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: suggestions.results
        ScrollBar.vertical: ScrollBar {
            policy: suggestions.results.length > 5 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }
        delegate: Item {
            id: suggestionRow
            objectName: "suggestionRow"
            required property var modelData
            readonly property string displayName: Conversations.nameText(modelData.displayName)
            readonly property string username: Conversations.nameText(modelData.username)

            function pick() {
                suggestions.picked(username)
            }

            width: ListView.view ? ListView.view.width : 0
            height: 40

            Accessible.role: Accessible.ListItem
            Accessible.name: suggestionText.text
            Accessible.onPressAction: suggestionRow.pick()

            AvatarTile {
                id: suggestionAvatar
                objectName: "suggestionAvatar"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 26
                implicitHeight: 26
                radius: 8
                color: Theme.surfaceAlt
                initialPixelSize: 11
                avatarUrl: Conversations.nameText(suggestionRow.modelData.avatarUrl)
                name: suggestionRow.displayName
                tappableWithoutPicture: true
                onTapped: suggestions.profileRequested(suggestionRow.username)
            }

            Label {
                id: suggestionText
                objectName: "suggestionText"
                anchors.left: suggestionAvatar.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: suggestionRow.displayName + "  ·  " + suggestionRow.username
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 13
                elide: Text.ElideRight
            }

            MouseArea {
                objectName: "suggestionArea"
                anchors.left: suggestionAvatar.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                cursorShape: Qt.PointingHandCursor
                onClicked: suggestionRow.pick()
            }
        }
    }
}
