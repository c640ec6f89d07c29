pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Qt.labs.settings
import Kavlo
import "controls"
import "settings"

// Settings of the signed-in user: the palette (saved to the account), the
// microphone and camera the client records with (saved on this device),
// two-factor sign-in, blocked users and the version line. The page talks to
// the service only through `session` and asks to leave by `back`.
//
// Map of this file:
//   page state and helpers: device lists, two-factor flow, the code filter
//   session handlers: the two-factor replies
//   the device source, the stored picks and the 2 s device refresh
//   the page column: header
//     appearance: the palette grid (settings/PaletteSection.qml)
//     audio and video: microphone and camera boxes (settings/DeviceSection.qml, settings/DeviceBox.qml)
//     security: two-factor row, code row, password row, status line
//       (settings/TwoFactorSection.qml)
//     blocked users: the list with its "Unblock" tiles (settings/BlockedList.qml)
//     the version line
Item {
    id: root

    property var session: null

    // Where the device lists come from: the system's inputs, or whatever a
    // test hands in (an object with `audioInputs` and `videoInputs`, lists of
    // items with a `description`).
    property var deviceSource: mediaDevices
    // The description texts of the present inputs, read again when a box
    // opens and every 2 s while the page is on top (the device lists of Qt
    // Multimedia announce no changes here).
    property var microphones: []
    property var cameras: []

    // Two-factor flow: which row is open, and the status line.
    property bool twoFactorEnableFlow: false
    property bool twoFactorDisableFlow: false
    property string twoFactorStatusText: ""
    property color twoFactorStatusColor: errorColor

    // Read once per change of the list; the list is large for some users.
    readonly property var blockedUsers: session ? session.blockedUsers : []
    readonly property bool twoFactorOn: session ? session.myTwoFactorEnabled : false
    readonly property bool onTop: StackView.view === null || StackView.status === StackView.Active

    readonly property color errorColor: Theme.error
    readonly property color successColor: Theme.success
    readonly property int codeLength: 6

    signal back()

    function descriptionsOf(devices) {
        const texts = []
        if (devices)
            for (let i = 0; i < devices.length; ++i)
                texts.push(String(devices[i].description))
        return texts
    }

    function sameList(a, b) {
        return a.length === b.length && a.every((text, i) => text === b[i])
    }

    function readDevices() {
        const mics = descriptionsOf(deviceSource ? deviceSource.audioInputs : [])
        const cams = descriptionsOf(deviceSource ? deviceSource.videoInputs : [])
        // Assigned only on a change, so an open box keeps its list.
        if (!sameList(mics, microphones))
            microphones = mics
        if (!sameList(cams, cameras))
            cameras = cams
    }

    function pickTheme(themeId) {
        if (themeId !== Theme.currentId)
            session.setTheme(themeId)
    }

    function toggleTwoFactor() {
        twoFactorStatusText = ""
        if (twoFactorOn) {
            twoFactorDisableFlow = !twoFactorDisableFlow
            twoFactorEnableFlow = false
        } else {
            twoFactorEnableFlow = !twoFactorEnableFlow
            twoFactorDisableFlow = false
            if (twoFactorEnableFlow)
                session.requestEnableTwoFactor()
        }
    }

    function confirmCode() {
        if (twoFactor.code.length === codeLength)
            session.confirmEnableTwoFactor(twoFactor.code)
    }

    function disableWithPassword() {
        if (twoFactor.password.length > 0)
            session.disableTwoFactor(twoFactor.password)
    }

    // The code field drops white space and takes at most six characters
    // (the filter: settings/TwoFactorSection.qml).
    property alias acceptedCode: twoFactor.acceptedCode
    function filterCode() {
        twoFactor.filterCode()
    }

    Connections {
        target: root.session
        function onTwoFactorEnableRequested(ok, message) {
            if (ok)
                return
            root.twoFactorStatusText = message
            root.twoFactorStatusColor = root.errorColor
        }
        function onTwoFactorEnableConfirmed(ok, message) {
            if (ok) {
                root.twoFactorStatusColor = root.successColor
                root.twoFactorStatusText = qsTr("Two-factor authentication is on.")
                root.twoFactorEnableFlow = false
                twoFactor.clearCode()
            } else {
                root.twoFactorStatusColor = root.errorColor
                root.twoFactorStatusText = message
            }
        }
        function onTwoFactorDisabled(ok, message) {
            if (ok) {
                root.twoFactorStatusColor = root.successColor
                root.twoFactorStatusText = qsTr("Two-factor authentication is off.")
                root.twoFactorDisableFlow = false
                twoFactor.clearPassword()
            } else {
                root.twoFactorStatusColor = root.errorColor
                root.twoFactorStatusText = message
            }
        }
    }

    MediaDevices {
        id: mediaDevices
    }

    Settings {
        id: micSettings
        category: "audio"
        property string preferredDescription: ""
    }

    Settings {
        id: cameraSettings
        category: "camera"
        property string preferredDescription: ""
    }

    Timer {
        interval: 2000
        repeat: true
        running: root.onTop
        onTriggered: root.readDevices()
    }

    onDeviceSourceChanged: readDevices()
    Component.onCompleted: readDevices()

    PageColumn {
        id: column

        PageHeader {
            Layout.fillWidth: true
            title: qsTr("Settings")
            onBack: root.back()
        }

        // --- appearance -------------------------------------------------------
        SectionCaption {
            text: qsTr("APPEARANCE")
        }

        PaletteSection {
            Layout.fillWidth: true
            onThemePicked: themeId => root.pickTheme(themeId)
        }

        // --- audio and video --------------------------------------------------
        SectionCaption {
            text: qsTr("AUDIO & VIDEO")
        }

        DeviceSection {
            Layout.fillWidth: true
            microphones: root.microphones
            cameras: root.cameras
            storedMicrophone: micSettings.preferredDescription
            storedCamera: cameraSettings.preferredDescription
            onMicrophonePicked: description => micSettings.preferredDescription = description
            onCameraPicked: description => cameraSettings.preferredDescription = description
            onAboutToOpen: root.readDevices()
        }

        // --- security ---------------------------------------------------------
        SectionCaption {
            text: qsTr("SECURITY")
        }

        TwoFactorSection {
            id: twoFactor
            twoFactorOn: root.twoFactorOn
            enableFlow: root.twoFactorEnableFlow
            disableFlow: root.twoFactorDisableFlow
            statusText: root.twoFactorStatusText
            statusColor: root.twoFactorStatusColor
            codeLength: root.codeLength
            onToggleClicked: root.toggleTwoFactor()
            onCodeEdited: root.filterCode()
            onCodeConfirmed: root.confirmCode()
            onPasswordConfirmed: root.disableWithPassword()
        }

        // --- blocked users ----------------------------------------------------
        SectionCaption {
            text: qsTr("BLOCKED USERS")
        }

        BlockedList {
            session: root.session
            onUnblockRequested: userId => root.session.unblockUser(userId)
        }

        Item {
            Layout.fillHeight: true
        }

        Label {
            objectName: "versionLine"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Kavlo v%1").arg(Qt.application.version)
            font.pixelSize: 12
            color: Theme.textDimmer
        }
    }
}
