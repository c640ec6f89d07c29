pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo

// The update dialog: a modal popup that offers a release, drives the
// self-updater and shows its progress, or sends the user to the download
// link when this build cannot replace itself. `checker` announces
// releases, `updater` installs them.
//
// Map of this file:
//   state: the release on offer, the last failure, the updater's progress
//   offer() and install()
//   the popup: size, scrim, its accessible name
//   the checker's and the updater's reports
//   the column: title, text, progress bar, the buttons
Popup {
    id: dialog

    property QtObject checker: null
    property QtObject updater: null

    // The release on offer, as announced.
    property string version: ""
    property string downloadUrl: ""
    // The last version offered in this run; a re-check that announces it
    // again shows nothing.
    property string lastNotifiedVersion: ""
    // Why the last self-update failed; shown in place of the offer.
    property string errorText: ""

    readonly property bool updating: updater !== null && updater.isUpdating === true // qmllint disable type
    readonly property bool canSelfUpdate: updater !== null && updater.canSelfUpdate === true // qmllint disable type
    readonly property string titleText: updating ? qsTr("Downloading update…") : qsTr("Update available")
    readonly property real progressValue: updater !== null ? updater.progress : -1 // qmllint disable type

    function offer(newVersion, link) {
        if (newVersion === lastNotifiedVersion)
            return
        lastNotifiedVersion = newVersion
        version = newVersion
        downloadUrl = link
        open()
    }

    function install() {
        errorText = ""
        if (canSelfUpdate) {
            updater.installUpdate(downloadUrl) // qmllint disable type
        } else {
            Qt.openUrlExternally(downloadUrl)
            close()
        }
    }

    anchors.centerIn: parent
    width: Math.min((parent ? parent.width : 388) - 48, 340)
    padding: 22
    modal: true
    focus: true
    closePolicy: updating ? Popup.NoAutoClose : Popup.CloseOnEscape

    onAboutToShow: {
        errorText = ""
        makeContent(true)
    }

    // The window beneath is darkened in every palette.
    Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        color: Theme.surface
        radius: 14
        border.width: 1
        border.color: Theme.border
    }

    // Screen readers announce the dialog by its title (the popup's own
    // item is the one they see).
    Binding {
        target: dialog.contentItem.parent ? dialog.contentItem.parent.Accessible : null
        property: "name"
        value: dialog.titleText
    }

    Connections {
        target: dialog.checker
        function onUpdateAvailable(version, downloadUrl) {
            dialog.offer(version, downloadUrl)
        }
    }

    Connections {
        target: dialog.updater
        function onUpdateFailed(message) {
            dialog.errorText = message
        }
    }

    // What the dialog shows is made the first time it is needed: in the
    // background once the window's first frame is out, or at once when the
    // dialog opens first.
    Item {
        id: body
        width: parent.width
        implicitHeight: dialog.content ? dialog.content.height : 0
    }

    property Item content: null
    property var contentMaker: null

    function makeContent(now) {
        if (content !== null)
            return
        if (contentMaker === null) {
            contentMaker = contentComponent.incubateObject(body, {}, now ? Qt.Synchronous : Qt.Asynchronous)
            if (contentMaker === null) {
                console.warn("UpdateDialog: the dialog's content could not be made:", contentComponent.errorString())
                return
            }
            if (contentMaker.status !== Component.Ready) {
                contentMaker.onStatusChanged = status => {
                    if (status === Component.Ready)
                        dialog.content = dialog.contentMaker.object
                }
            }
        }
        if (now && contentMaker.status === Component.Loading)
            contentMaker.forceCompletion()
        if (contentMaker.status === Component.Ready && content === null)
            content = contentMaker.object
    }

    Connections {
        target: dialog.parent ? dialog.parent.Window.window : null
        enabled: dialog.contentMaker === null
        function onFrameSwapped() {
            dialog.makeContent(false)
        }
    }

    Component {
        id: contentComponent

        Column {
            width: body.width
            spacing: 18

            Label {
                id: dialogTitle
                objectName: "updateTitle"
                width: parent.width
                wrapMode: Text.WordWrap
                text: dialog.titleText
                font.pixelSize: 17
                font.bold: true
                color: Theme.textPrimary
            }

            Label {
                objectName: "updateMessage"
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                visible: text.length > 0
                text: dialog.updating ? qsTr("Kavlo will restart automatically once this finishes.")
                                      : dialog.errorText.length > 0
                                        ? dialog.errorText
                                        : qsTr("Kavlo %1 is out. Download it now?").arg(dialog.version)
                color: dialog.errorText.length > 0 ? Theme.error : Theme.textSecondary
                font.pixelSize: 13
            }

            Item {
                id: track
                objectName: "progressTrack"
                width: parent.width
                height: 6
                visible: dialog.updating
                clip: true
                Accessible.role: Accessible.ProgressBar
                Accessible.name: qsTr("Download progress")

                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: Theme.surfaceAlt
                }

                Rectangle {
                    objectName: "progressBar"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    radius: 3
                    color: Theme.accent
                    visible: dialog.progressValue >= 0
                    width: track.width * Math.max(0, Math.min(1, dialog.progressValue))
                    Behavior on width {
                        NumberAnimation { duration: 150 }
                    }
                }

                Rectangle {
                    id: indeterminateBar
                    objectName: "indeterminateBar"
                    width: track.width * 0.35
                    height: track.height
                    radius: 3
                    color: Theme.accent
                    visible: dialog.progressValue < 0

                    NumberAnimation on x {
                        objectName: "indeterminateSweep"
                        from: -indeterminateBar.width
                        to: track.width
                        duration: 900
                        easing.type: Easing.InOutQuad
                        loops: Animation.Infinite
                        running: dialog.updating && dialog.progressValue < 0
                    }
                }
            }

            Row {
                id: buttons
                objectName: "updateButtons"
                width: parent.width
                spacing: 10
                visible: !dialog.updating

                AbstractButton {
                    id: laterButton
                    objectName: "laterButton"
                    // The text of the label, which screen readers read as the name.
                    property string caption: qsTr("Later")
                    Accessible.name: caption
                    Accessible.onPressAction: clicked()
                    width: (buttons.width - buttons.spacing) / 2
                    height: 42
                    background: Rectangle {
                        radius: 10
                        color: Theme.surfaceAlt
                    }
                    contentItem: Label {
                        text: laterButton.caption
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // Narrow windows shrink a label rather than cut it.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        elide: Text.ElideRight
                        color: Theme.textDim
                        font.pixelSize: 13
                    }
                    onClicked: dialog.close()
                }

                AbstractButton {
                    id: installButton
                    objectName: "installButton"
                    property string caption: dialog.canSelfUpdate ? qsTr("Update & Restart") : qsTr("Update")
                    Accessible.name: caption
                    Accessible.onPressAction: clicked()
                    width: (buttons.width - buttons.spacing) / 2
                    height: 42
                    background: Rectangle {
                        radius: 10
                        color: Theme.accent
                    }
                    contentItem: Label {
                        text: installButton.caption
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // Narrow windows shrink a label rather than cut it.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        elide: Text.ElideRight
                        color: Theme.accentText
                        font.pixelSize: 13
                        font.bold: true
                    }
                    onClicked: dialog.install()
                }
            }
        }
    }
}
