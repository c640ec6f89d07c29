pragma ComponentBehavior: Bound
import QtQuick
import "../controls"

// The home page's four centred popups, each made at its first opening and
// kept (null until then; see part()): the friend action menu, the
// confirmation of a removal or block, the report dialog and the friend
// requests. They centre on `page`.
//
// Map of this file:
//   state, signals, part() and the friend actions
//   friend action menu (FriendMenu.qml)
//   confirmation of a removal or block
//   report dialog (ReportPopup.qml)
//   friend requests (RequestsPopup.qml, RequestRow.qml)
Item {
    id: popups

    // The page the popups centre on.
    property Item page: null
    property var session: null

    readonly property var friendActionMenu: friendMenuPart.object
    readonly property var confirmPopup: confirmPart.object
    readonly property var reportPopup: reportPart.object
    readonly property var requestsPopup: requestsPart.object

    signal toastRequested(string message)
    signal openUserProfile(string username)

    // The part of that name ("friendActionMenu", "confirmPopup",
    // "reportPopup", "requestsPopup"), made first when it does not exist
    // yet; null for an unknown name.
    function part(name) {
        const parts = {
            "friendActionMenu": friendMenuPart, "confirmPopup": confirmPart, "reportPopup": reportPart,
            "requestsPopup": requestsPart
        }
        return parts[name] !== undefined ? parts[name].get() : null
    }

    // A choice of the friend menu: removal and block ask first, a report
    // opens its dialog.
    function chooseFriendAction(key, f) {
        if (key === "remove") {
            part("confirmPopup").openFor(qsTr("Remove friend?"),
                                         qsTr("Remove %1 and delete your chat history with them.").arg(f.displayName),
                                         "remove", f)
        } else if (key === "block") {
            part("confirmPopup").openFor(qsTr("Block %1?").arg(f.displayName),
                                         qsTr("They won't be able to friend or message you again. This also removes them as a friend."),
                                         "block", f)
        } else {
            part("reportPopup").openFor(f)
        }
    }

    // A report from the report dialog. A friend that a sync has dropped
    // meanwhile gets no report: the session sends nothing, so nothing is
    // confirmed either.
    function sendReport(username, reason) {
        const goesOut = !!(session && session.friendByUsername(username))
        session.reportUser(username, reason)
        if (goesOut)
            toastRequested(qsTr("Report submitted."))
    }

    // ---- Friend action menu ------------------------------------------------
    // Made at the first tap on a row's menu (part("friendActionMenu")).
    OnDemand {
        id: friendMenuPart
        owner: popups.page
        FriendMenu {
            objectName: "friendActionMenu"
            onChosen: (key, f) => popups.chooseFriendAction(key, f)
        }
    }

    // ---- Confirmation of a removal or block --------------------------------
    // Made at its first opening (part("confirmPopup")).
    OnDemand {
        id: confirmPart
        owner: popups.page
        ConfirmPopup {
            id: confirmPopup
            objectName: "confirmPopup"

            property string actionTitle: ""
            property string message: ""
            property string pendingAction: ""
            property var pendingFriend: null

            function openFor(title, msg, action, f) {
                actionTitle = title
                message = msg
                pendingAction = action
                pendingFriend = f
                open()
            }

            function confirm() {
                const f = pendingFriend
                if (pendingAction === "remove")
                    popups.session.removeFriend(f.username)
                else if (pendingAction === "block")
                    popups.session.blockUser(f.username)
                close()
            }

            title: confirmPopup.actionTitle
            body: confirmPopup.message
            onActionTriggered: confirmPopup.confirm()
        }
    }

    // ---- Report dialog -----------------------------------------------------
    // Made at its first opening (part("reportPopup")).
    OnDemand {
        id: reportPart
        owner: popups.page
        ReportPopup {
            objectName: "reportPopup"
            onSubmitted: (username, reason) => popups.sendReport(username, reason)
        }
    }

    // ---- Friend requests ---------------------------------------------------
    // Made at the first tap on "Requests" (part("requestsPopup")).
    OnDemand {
        id: requestsPart
        owner: popups.page
        RequestsPopup {
            objectName: "requestsPopup"
            session: popups.session
            pageHeight: popups.page ? popups.page.height : 0
            onProfileRequested: username => popups.openUserProfile(username)
        }
    }
}
