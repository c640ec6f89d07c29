pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls"

// The menu of a friend's row: the friend's name, then "Remove Friend",
// "Block" and "Report". A choice closes the menu and is handed to the page
// (`chosen`), which asks for a confirmation or opens the report.
CardPopup {
    id: menu

    property var friend: null

    // key: "remove", "block" or "report"
    signal chosen(string key, var friend)

    function openFor(f) {
        friend = f
        open()
    }

    maximumWidth: 280
    padding: 8

    Column {
        width: parent.width
        spacing: 2

        Label {
            objectName: "menuHeader"
            text: menu.friend ? menu.friend.displayName : ""
            textFormat: Text.PlainText
            color: Theme.textDim
            font.pixelSize: 12
            leftPadding: 10
            topPadding: 4
            bottomPadding: 6
        }

        Repeater {
            model: [
                { key: "remove", label: qsTr("Remove Friend"), color: Theme.error },
                { key: "block", label: qsTr("Block"), color: Theme.error },
                { key: "report", label: qsTr("Report"), color: Theme.textPrimary }
            ]
            delegate: Rectangle {
                id: actionRow
                required property var modelData
                objectName: "action-" + modelData.key
                width: parent ? parent.width : 0
                height: 42
                radius: 6
                color: actionArea.pressed ? Theme.surfaceAlt : "transparent"

                Accessible.role: Accessible.MenuItem
                Accessible.name: modelData.label
                Accessible.onPressAction: actionRow.choose()

                function choose() {
                    const f = menu.friend
                    menu.close()
                    menu.chosen(modelData.key, f)
                }

                Label {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    verticalAlignment: Text.AlignVCenter
                    text: actionRow.modelData.label
                    color: actionRow.modelData.color
                    font.pixelSize: 14
                }

                MouseArea {
                    id: actionArea
                    anchors.fill: parent
                    onClicked: actionRow.choose()
                }
            }
        }
    }
}
