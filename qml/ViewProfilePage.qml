pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "controls"

// Another user's profile, read-only: picture, names, bio and, for a friend,
// a way into the direct conversation. Fetched once when the page opens;
// every live instance hears every answer, and takes only records whose
// user name is exactly its own.
//
// Map of this file:
//   page state, part() and the fetch
//   the picture viewer (made at the first tap)
//   session handlers: the profile and its failure
//   the page column: header, error line, picture, names, bio, "Message"
//   the loading cover (last child)
Item {
    id: page

    property var session: null
    property string username: ""
    // The record accepted last; null until the first one for `username`.
    property var profile: null
    property string errorMessage: ""

    readonly property string shownDisplayName: profile && typeof profile.displayName === "string"
                                               ? profile.displayName : ""
    readonly property string shownUsername: profile && profile.username ? String(profile.username) : ""
    readonly property string shownAvatarUrl: profile && profile.avatarUrl ? String(profile.avatarUrl) : ""
    readonly property bool hasBio: !!(profile && profile.bio)
    readonly property bool canMessage: !!(profile && profile.isFriend) && !(profile && profile.isSelf)

    signal back()
    signal openChat(string username, string displayName)

    // The part of that name ("imageViewer"), made first when it does not
    // exist yet; null for another name.
    function part(name) {
        return name === "imageViewer" ? imageViewerPart.get() : null
    }

    Component.onCompleted: if (session) session.fetchUserProfile(username)

    // The picture viewer, null until the first tap on the picture.
    readonly property var imageViewer: imageViewerPart.object

    // Made at the first tap on the picture (part("imageViewer")).
    OnDemand {
        id: imageViewerPart
        owner: page
        ImageViewer {
            objectName: "imageViewer"
        }
    }

    Connections {
        target: page.session
        function onUserProfileLoaded(p) {
            if (!p || p.username !== page.username)
                return
            page.profile = p
            page.errorMessage = ""
        }
        // A failure names no user: it may be another page's. A page that
        // already shows its user's record keeps showing it without an error.
        function onUserProfileFailed(message) {
            if (page.profile === null)
                page.errorMessage = message
        }
    }

    PageColumn {
        PageHeader {
            Layout.fillWidth: true
            title: qsTr("Profile")
            onBack: page.back()
        }

        ErrorLine {
            objectName: "errorLabel"
            Layout.fillWidth: true
            text: page.errorMessage
            font.pixelSize: 13
        }

        ColumnLayout {
            objectName: "content"
            Layout.fillWidth: true
            visible: page.profile !== null
            spacing: 16

            AvatarTile {
                objectName: "avatarTile"
                avatarUrl: page.shownAvatarUrl
                name: page.shownDisplayName
                onTapped: page.part("imageViewer").show(page.shownAvatarUrl)
            }

            NameLines {
                Layout.fillWidth: true
                displayName: page.shownDisplayName
                username: page.shownUsername
            }

            SectionCaption {
                text: qsTr("BIO")
            }

            Label {
                objectName: "bioText"
                Layout.fillWidth: true
                visible: page.hasBio
                text: page.hasBio ? String(page.profile.bio) : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Theme.textSecondary
            }

            Label {
                objectName: "noBio"
                visible: !page.hasBio
                text: qsTr("No bio yet.")
                font.pixelSize: 13
                color: Theme.textDimmer
            }

            FlatButton {
                objectName: "messageTile"
                Layout.fillWidth: true
                Layout.preferredHeight: 46
                Layout.topMargin: 12
                visible: page.canMessage
                color: Theme.accent
                text: qsTr("Message")
                textColor: Theme.accentText
                pixelSize: 14
                bold: true
                onClicked: page.openChat(page.shownUsername, page.shownDisplayName)
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    LoadingOverlay {
        objectName: "loadingOverlay"
        active: page.profile === null && page.errorMessage.length === 0
    }
}
