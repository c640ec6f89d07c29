pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Kavlo
import "controls"

// The signed-in user's own profile: the picture (view it, choose a new one),
// the names, the display-name and bio editors, the settings link, the
// session's errors and this page's own confirmations, and signing out.
//
// Map of this file:
//   page state and helpers: part(), the cooldown, the cut of long texts
//   session handlers, the toast and error timers
//   the page column: header with the settings link, error and toast lines
//     the picture with its camera badge, the names
//     display name: field, cooldown line, "Save"
//     bio: field, "Save"
//     "Sign Out"
//   the picture viewer, the picture chooser and the sign-out confirmation
//     (each made at its first opening)
Item {
    id: page

    property var session: null

    // Advanced at every profileChanged of the session, so values computed
    // from the clock (the cooldown) are computed again at that moment.
    property int profileTick: 0

    // The picture viewer, the picture chooser and the sign-out confirmation,
    // null until first asked for (part()).
    readonly property var imageViewer: imageViewerPart.object
    readonly property var avatarDialog: avatarDialogPart.object
    readonly property var logoutConfirm: logoutConfirmPart.object

    readonly property color errorColor: Theme.error
    readonly property int displayNameLimit: 40

    signal back()
    signal openSettings()

    // The part of that name ("imageViewer", "avatarDialog", "logoutConfirm"),
    // made first when it does not exist yet; null for another name.
    function part(name) {
        const parts = {
            "imageViewer": imageViewerPart, "avatarDialog": avatarDialogPart, "logoutConfirm": logoutConfirmPart
        }
        return parts[name] !== undefined ? parts[name].get() : null
    }

    function showToast(message) {
        toastLabel.text = message
        toastTimer.restart()
    }

    function showError(message) {
        errorLabel.text = message
        errorTimer.restart()
    }

    // Hours left of the display-name cooldown that ends at `moment` (the
    // service's date-time text): 0 when none runs (empty, past, not a date).
    function cooldownHours(moment) {
        if (!moment)
            return 0
        const left = new Date(moment).getTime() - Date.now()
        if (isNaN(left) || left <= 0)
            return 0
        return Math.max(1, Math.ceil(left / 3600000))
    }

    // A cut made in UTF-16 units can leave half of a character outside the
    // Basic Multilingual Plane; such lone halves are dropped.
    function withoutLoneSurrogates(text) {
        return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "$1")
    }

    function saveDisplayName() {
        if (saveNameTile.enabled)
            page.session.updateDisplayName(displayNameField.text.trim())
    }

    function saveBio() {
        page.session.updateBio(bioField.text)
    }

    Connections {
        target: page.session
        function onChatError(message) { page.showError(message) }
        function onProfileChanged() { page.profileTick++ }
        // Confirmed only once the service has taken the change.
        function onProfileFieldSaved(field) {
            if (field === "displayName")
                page.showToast(qsTr("Display name updated."))
            else if (field === "bio")
                page.showToast(qsTr("Bio updated."))
        }
    }

    Timer {
        id: toastTimer
        interval: 3000
        onTriggered: toastLabel.text = ""
    }

    Timer {
        id: errorTimer
        interval: 4000
        onTriggered: errorLabel.text = ""
    }

    PageColumn {
        id: column

        PageHeader {
            Layout.fillWidth: true
            title: qsTr("Profile")
            onBack: page.back()

            TextButton {
                objectName: "settingsLink"
                text: qsTr("Settings")
                font.pixelSize: 13
                color: Theme.textSecondary
                tapMargin: 8
                pointingHand: false
                onClicked: page.openSettings()
            }
        }

        ErrorLine {
            id: errorLabel
            objectName: "errorLabel"
            Layout.fillWidth: true
        }

        ToastLine {
            id: toastLabel
            objectName: "toastLabel"
            Layout.fillWidth: true
        }

        AvatarTile {
            id: avatarBg
            objectName: "avatarBg"
            avatarUrl: page.session ? page.session.myAvatarUrl : ""
            name: page.session ? page.session.myUsername : ""
            onTapped: page.part("imageViewer").show(avatarUrl)

            Rectangle {
                objectName: "cameraBadge"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 28
                height: 28
                radius: 14
                color: Theme.accent
                border.width: 2
                border.color: Theme.bg

                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Choose a profile picture")
                Accessible.onPressAction: page.part("avatarDialog").open()

                Label {
                    anchors.centerIn: parent
                    text: "📷"
                    font.pixelSize: 12
                }

                MouseArea {
                    objectName: "cameraArea"
                    anchors.fill: parent
                    onClicked: page.part("avatarDialog").open()
                }
            }
        }

        NameLines {
            Layout.fillWidth: true
            displayName: page.session ? page.session.myDisplayName : ""
            username: page.session ? page.session.myUsername : ""
        }

        // --- display name ---------------------------------------------------
        SectionCaption {
            text: qsTr("DISPLAY NAME")
        }

        FieldBox {
            Layout.fillWidth: true
            height: 40
            Layout.preferredHeight: 40
            input: displayNameField
            animated: false

            FieldInput {
                id: displayNameField
                objectName: "displayNameField"
                anchors.leftMargin: 10
                rightInset: 10
                font.pixelSize: 14
                maximumLength: page.displayNameLimit
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Display name")
                // Taken once: a sync every 1.5 s must not overwrite the typing.
                Component.onCompleted: text = page.session ? page.session.myDisplayName : ""
                onTextChanged: {
                    const whole = page.withoutLoneSurrogates(text)
                    if (whole !== text) {
                        const at = Math.min(cursorPosition, whole.length)
                        text = whole
                        cursorPosition = at
                    }
                }
            }
        }

        Label {
            id: displayNameCooldownLabel
            objectName: "displayNameCooldownLabel"
            readonly property int hoursLeft: {
                page.profileTick // recomputed at every profileChanged, never in between
                return page.cooldownHours(page.session ? page.session.displayNameChangeAvailableAt : "")
            }
            readonly property bool onCooldown: hoursLeft > 0
            Layout.fillWidth: true
            visible: onCooldown
            wrapMode: Text.WordWrap
            text: onCooldown ? qsTr("You can change your display name again in about %1 hour(s).").arg(hoursLeft) : ""
            font.pixelSize: 11
            color: Theme.textDim
        }

        FlatButton {
            id: saveNameTile
            objectName: "saveDisplayNameTile"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            enabled: !displayNameCooldownLabel.onCooldown && displayNameField.text.trim().length > 0
            color: enabled ? Theme.accent : Theme.surfaceAlt
            textColor: enabled ? Theme.accentText : Theme.textDimmer
            text: qsTr("Save Display Name")
            bold: true
            onClicked: page.saveDisplayName()
        }

        // --- bio --------------------------------------------------------------
        SectionCaption {
            text: qsTr("BIO")
        }

        FieldBox {
            Layout.fillWidth: true
            height: 90
            Layout.preferredHeight: 90
            input: bioField
            animated: false
            clip: true

            TextEdit {
                id: bioField
                objectName: "bioField"
                anchors.fill: parent
                anchors.margins: 10
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: Theme.textPrimary
                selectionColor: Theme.accent
                selectedTextColor: Theme.accentText
                font.pixelSize: 14
                clip: true
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Bio")
                Component.onCompleted: text = page.session ? page.session.myBio : ""

                Label {
                    objectName: "bioPlaceholder"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    text: qsTr("Add a short bio")
                    color: Theme.textDimmer
                    font: bioField.font
                    visible: bioField.text.length === 0 && bioField.preeditText.length === 0
                }
            }
        }

        FlatButton {
            objectName: "saveBioTile"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            color: Theme.accent
            textColor: Theme.accentText
            text: qsTr("Save Bio")
            bold: true
            onClicked: page.saveBio()
        }

        Item {
            Layout.fillHeight: true
        }

        FlatButton {
            objectName: "signOutTile"
            Layout.fillWidth: true
            Layout.preferredHeight: 46
            text: qsTr("Disconnect")
            textColor: page.errorColor
            pixelSize: 14
            bold: true
            onClicked: page.part("logoutConfirm").open()
        }
    }

    // Made at the first tap on the picture (part("imageViewer")).
    OnDemand {
        id: imageViewerPart
        owner: page
        ImageViewer {
            objectName: "imageViewer"
        }
    }

    // Made at the first tap on the camera badge (part("avatarDialog")).
    OnDemand {
        id: avatarDialogPart
        owner: page
        FileDialog {
            objectName: "avatarDialog"
            title: qsTr("Choose a profile picture")
            fileMode: FileDialog.OpenFile
            nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")]
            onAccepted: page.session.updateAvatar(selectedFile)
        }
    }

    // Made at the first tap on "Disconnect" (part("logoutConfirm")).
    OnDemand {
        id: logoutConfirmPart
        owner: page
        ConfirmPopup {
            id: logoutConfirm
            objectName: "logoutConfirm"
            title: qsTr("Disconnect?")
            body: qsTr("You'll need to log in again to come back.")
            actionText: qsTr("Disconnect")
            cancelTextColor: Theme.textSecondary
            cancelName: "cancelTile"
            actionName: "confirmTile"
            onActionTriggered: {
                logoutConfirm.close()
                page.session.logout()
            }
        }
    }
}
