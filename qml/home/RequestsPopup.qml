pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "../controls"

// The friend requests: the incoming ones with Accept and Decline, then the
// sent ones with Withdraw, and Close. A tap on a request's avatar closes the
// popup and asks for that user's profile (`profileRequested`).
//
// Map of this file:
//   the session, the page's height, the lists read while shown, signal
//   the column: title, the scrolling lists, Close
//     incoming requests (or "No pending requests."), then the sent ones
CardPopup {
    id: requestsPopup

    property var session: null
    // The page's height: the popup keeps 48 px free above and below.
    property real pageHeight: 0

    // Read from the session only while the popup shows.
    readonly property var incoming: visible && session && session.pendingRequests ? session.pendingRequests : []
    readonly property var sent: visible && session && session.outgoingRequests ? session.outgoingRequests : []

    signal profileRequested(string username)

    maximumWidth: 380
    height: Math.min(pageHeight - 96, 520)
    padding: 16

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Label {
            text: qsTr("Friend Requests")
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
        }

        ScrollView {
            id: requestsScroll
            objectName: "requestsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            // The bar stands beside the rows, never over their buttons.
            rightPadding: ScrollBar.vertical.visible ? ScrollBar.vertical.width : 0

            Column {
                width: requestsScroll.availableWidth
                spacing: 8

                Label {
                    objectName: "noRequestsLabel"
                    width: parent.width
                    visible: requestsPopup.incoming.length === 0
                    text: qsTr("No pending requests.")
                    color: Theme.textDimmer
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    topPadding: 24
                }

                Repeater {
                    model: requestsPopup.incoming
                    delegate: RequestRow {
                        objectName: "requestRow"
                        width: parent ? parent.width : 0
                        onProfileRequested: username => {
                            requestsPopup.close()
                            requestsPopup.profileRequested(username)
                        }
                        onAccepted: id => requestsPopup.session.respondToFriendRequest(id, true)
                        onDeclined: id => requestsPopup.session.respondToFriendRequest(id, false)
                    }
                }

                Label {
                    objectName: "sentHeading"
                    width: parent.width
                    visible: requestsPopup.sent.length > 0
                    text: qsTr("SENT")
                    color: Theme.textDim
                    font.pixelSize: 12
                    font.bold: true
                    font.letterSpacing: 1
                    topPadding: 16
                }

                Repeater {
                    model: requestsPopup.sent
                    delegate: RequestRow {
                        objectName: "sentRow"
                        width: parent ? parent.width : 0
                        outgoing: true
                        onProfileRequested: username => {
                            requestsPopup.close()
                            requestsPopup.profileRequested(username)
                        }
                        onWithdrawn: id => requestsPopup.session.cancelFriendRequest(id)
                    }
                }
            }
        }

        FlatButton {
            objectName: "closeButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            radius: 10
            color: Theme.surfaceAlt
            text: qsTr("Close")
            textColor: Theme.textPrimary
            onClicked: requestsPopup.close()
        }
    }
}
