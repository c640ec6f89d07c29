pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "conversations.js" as Conversations

// The home page's conversation list, with its text for an empty list above
// it (there are no rows then). The page keeps the model in step with the
// session; the rows tell what was tapped.
ColumnLayout {
    id: list

    // Rows of ConversationEntry objects (role modelData).
    property var model: null
    property bool loading: true
    // Changes at every rebuild of the list (see ConversationRow).
    property int revision: 0

    signal rowTapped(var entry)
    signal avatarTapped(string username)
    signal menuTapped(var entry)

    spacing: 12

    Label {
        objectName: "noConversationsLabel"
        Layout.fillWidth: true
        visible: !list.loading && list.model !== null && list.model.count === 0
        text: qsTr("No friends yet.")
        color: Theme.textDimmer
        font.pixelSize: 13
        horizontalAlignment: Text.AlignHCenter
        topPadding: 24
    }

    ScrollView {
        id: friendsScrollView
        objectName: "friendsScrollView"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        contentWidth: availableWidth
        // A bar that is not needed would still take the presses
        // on the rows' right ends; a needed one stands beside them.
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        rightPadding: ScrollBar.vertical.visible ? ScrollBar.vertical.width : 0

        // Only the rows in view (and a little beyond) exist: an
        // account with a thousand conversations opens and syncs
        // as quickly as a small one.
        ListView {
            id: friendsList
            objectName: "friendsList"

            // The rows past the view's ends, made ahead of a flick, wait
            // for the page's first frame: it shows only the rows in view.
            property int fullCacheBuffer: 0

            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            model: list.model

            Component.onCompleted: {
                fullCacheBuffer = cacheBuffer
                cacheBuffer = 0
            }

            Connections {
                target: friendsList.Window.window
                enabled: friendsList.cacheBuffer !== friendsList.fullCacheBuffer

                function onFrameSwapped() {
                    friendsList.cacheBuffer = friendsList.fullCacheBuffer
                }
            }

            delegate: ConversationRow {
                id: conversationDelegate
                objectName: "convoRow"
                width: ListView.view ? ListView.view.width : 0
                revision: list.revision
                unreadText: Conversations.unreadText(modelData.unreadCount)
                onRowTapped: list.rowTapped(conversationDelegate.modelData)
                onAvatarTapped: list.avatarTapped(conversationDelegate.modelData.username)
                onMenuTapped: list.menuTapped(conversationDelegate.modelData)
            }
        }
    }
}
