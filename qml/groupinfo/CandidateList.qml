pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// The content of the group panel's "Add a friend": the title, then the
// friends outside the group, one row each, or "No friends left to add."
// where the first row would be. A tap on a friend hands its user name on.
ColumnLayout {
    id: content

    // The friends who can be added (FriendEntry list), in their order.
    property var candidates: []

    // A friend was picked.
    signal picked(string username)

    spacing: 10

    Label {
        text: qsTr("Add a friend")
        color: Theme.textPrimary
        font.pixelSize: 15
        font.bold: true
    }

    ListView {
        id: candidateList
        objectName: "candidateList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 4
        boundsBehavior: Flickable.StopAtBounds
        model: content.candidates

        delegate: Rectangle {
            id: candidate
            required property var modelData
            objectName: "candidateRow"
            width: ListView.view ? ListView.view.width : 0
            height: 40
            radius: 8
            color: candidateArea.pressed ? Theme.surfaceAlt : "transparent"

            Accessible.role: Accessible.Button
            Accessible.name: String(modelData.displayName || "")
            Accessible.onPressAction: content.picked(modelData.username)

            Label {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: String(candidate.modelData.displayName || "")
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 13
            }

            MouseArea {
                id: candidateArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: content.picked(candidate.modelData.username)
            }
        }

        // The empty-state line stands where the first row would.
        Label {
            objectName: "noCandidatesLabel"
            width: candidateList.width
            visible: content.candidates.length === 0
            topPadding: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("No friends left to add.")
            color: Theme.textDim
            font.pixelSize: 12
        }
    }
}
