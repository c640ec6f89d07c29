pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo

// The direct conversation's menu under the header's "⋯": one item, "Delete
// Chat", which closes the menu and asks the page to confirm. The page places
// it.
Popup {
    id: chatMenu

    // "Delete Chat" was chosen (the menu has closed).
    signal deleteChosen()

    width: 160
    height: 52
    padding: 6
    modal: true
    focus: true

    background: Rectangle {
        color: Theme.surface
        radius: 12
        border.width: 1
        border.color: Theme.border
    }

    contentItem: Rectangle { // qmllint disable deferred-property-id
        id: deleteItem
        objectName: "deleteChatItem"
        // Placed by the popup inside its 6 px padding (no anchors here,
        // which would stretch it over the whole menu).
        radius: 6
        color: deleteArea.pressed ? Theme.surfaceAlt : "transparent"
        Accessible.role: Accessible.MenuItem
        Accessible.name: qsTr("Delete Chat")
        Accessible.onPressAction: deleteItem.choose()

        function choose() {
            chatMenu.close()
            chatMenu.deleteChosen()
        }

        Label {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Delete Chat")
            color: Theme.error
            font.pixelSize: 13
        }

        MouseArea {
            id: deleteArea
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: deleteItem.choose()
        }
    }
}
