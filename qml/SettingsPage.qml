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
//     blocked users: the list with its "Unblock" tiles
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
        if (twoFactorCodeField.text.length === codeLength)
            session.confirmEnableTwoFactor(twoFactorCodeField.text)
    }

    function disableWithPassword() {
        if (twoFactorPasswordField.text.length > 0)
            session.disableTwoFactor(twoFactorPasswordField.text)
    }

    // The code field drops white space and takes at most six characters: an
    // insertion (typed or pasted) is cut to the room left, after its white
    // space is gone, so " 654 321 " gives "654321".
    property string acceptedCode: ""
    function filterCode() {
        const field = twoFactorCodeField
        const old = acceptedCode
        const raw = field.text
        if (raw === old)
            return
        let head = 0
        while (head < old.length && head < raw.length && old[head] === raw[head])
            ++head
        let tail = 0
        while (tail < old.length - head && tail < raw.length - head
               && old[old.length - 1 - tail] === raw[raw.length - 1 - tail])
            ++tail
        const kept = old.slice(0, head) + old.slice(old.length - tail)
        const inserted = raw.slice(head, raw.length - tail).replace(/\s+/g, "")
                            .slice(0, Math.max(0, codeLength - kept.length))
        const result = old.slice(0, head) + inserted + old.slice(old.length - tail)
        acceptedCode = result
        if (result !== raw) {
            field.text = result
            field.cursorPosition = head + inserted.length
        }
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
                twoFactorCodeField.text = ""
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
                twoFactorPasswordField.text = ""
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

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 1

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Two-factor authentication")
                    font.pixelSize: 14
                    color: Theme.textPrimary
                }

                Label {
                    objectName: "twoFactorSubtitle"
                    Layout.fillWidth: true
                    text: root.twoFactorOn ? qsTr("On -- a code is emailed to you at every sign-in.")
                                           : qsTr("Off -- adds an emailed code at sign-in.")
                    font.pixelSize: 11
                    color: Theme.textDim
                }
            }

            FlatButton {
                objectName: "twoFactorToggle"
                Layout.preferredWidth: 78
                Layout.preferredHeight: 30
                Layout.alignment: Qt.AlignVCenter
                radius: 8
                text: root.twoFactorOn ? qsTr("Disable") : qsTr("Enable")
                textColor: root.twoFactorOn ? root.errorColor : Theme.textPrimary
                pixelSize: 12
                onClicked: root.toggleTwoFactor()
            }
        }

        RowLayout {
            objectName: "codeRow"
            Layout.fillWidth: true
            visible: root.twoFactorEnableFlow
            spacing: 8

            FieldBox {
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                input: twoFactorCodeField
                animated: false

                FieldInput {
                    id: twoFactorCodeField
                    objectName: "twoFactorCodeField"
                    anchors.leftMargin: 12
                    rightInset: 12
                    font.pixelSize: 14
                    placeholder: qsTr("Code from your email")
                    inputMethodHints: Qt.ImhDigitsOnly
                    Accessible.role: Accessible.EditableText
                    Accessible.name: qsTr("Code from your email")
                    onTextChanged: root.filterCode()
                    onAccepted: root.confirmCode()
                }
            }

            FlatButton {
                objectName: "confirmCodeTile"
                readonly property bool ready: twoFactorCodeField.text.length === root.codeLength
                Layout.preferredWidth: 78
                Layout.preferredHeight: 40
                enabled: ready
                color: ready ? Theme.accent : Theme.surfaceAlt
                textColor: ready ? Theme.accentText : Theme.textDimmer
                text: qsTr("Confirm")
                pixelSize: 12
                bold: true
                onClicked: root.confirmCode()
            }
        }

        RowLayout {
            objectName: "passwordRow"
            Layout.fillWidth: true
            visible: root.twoFactorDisableFlow
            spacing: 8

            FieldBox {
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                input: twoFactorPasswordField
                animated: false

                FieldInput {
                    id: twoFactorPasswordField
                    objectName: "twoFactorPasswordField"
                    anchors.leftMargin: 12
                    rightInset: 12
                    font.pixelSize: 14
                    placeholder: qsTr("Current password")
                    echoMode: TextInput.Password
                    Accessible.role: Accessible.EditableText
                    Accessible.name: qsTr("Current password")
                    Accessible.passwordEdit: true
                    onAccepted: root.disableWithPassword()
                }
            }

            FlatButton {
                objectName: "disableTile"
                readonly property bool ready: twoFactorPasswordField.text.length > 0
                Layout.preferredWidth: 78
                Layout.preferredHeight: 40
                enabled: ready
                color: ready ? root.errorColor : Theme.surfaceAlt
                textColor: ready ? Theme.textOnError : Theme.textDimmer
                text: qsTr("Disable")
                pixelSize: 12
                bold: true
                onClicked: root.disableWithPassword()
            }
        }

        Label {
            objectName: "twoFactorStatus"
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.twoFactorStatusText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: root.twoFactorStatusColor
        }

        // --- blocked users ----------------------------------------------------
        SectionCaption {
            text: qsTr("BLOCKED USERS")
        }

        Label {
            objectName: "nobodyBlocked"
            visible: root.blockedUsers.length === 0
            text: qsTr("Nobody's blocked.")
            font.pixelSize: 13
            color: Theme.textDim
        }

        ListView {
            id: blockedList
            objectName: "blockedList"
            Layout.fillWidth: true
            // Rows are 52 px, 8 px apart; counted rather than measured, since
            // the list measures its content only while laying it out.
            Layout.preferredHeight: Math.min(count * 52 + Math.max(0, count - 1) * 8, 320)
            visible: root.blockedUsers.length > 0
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            // Counted rows that read their entry from the list: a list of
            // thousands handed to the view as its model is converted whole at
            // every sync; this way a sync costs only the rows in view.
            model: root.blockedUsers.length

            delegate: Rectangle {
                id: blockedDelegate
                required property int index
                // The UserEntry of this row.
                readonly property var modelData: root.blockedUsers[index] || ({})
                readonly property string displayName: modelData.displayName ? String(modelData.displayName) : ""
                width: ListView.view.width
                height: 52
                radius: 10
                color: Theme.surface

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 10

                    AvatarTile {
                        implicitWidth: 32
                        implicitHeight: 32
                        radius: 9
                        initialPixelSize: 12
                        tappable: false
                        Layout.topMargin: 0
                        Layout.alignment: Qt.AlignVCenter
                        avatarUrl: blockedDelegate.modelData.avatarUrl ? String(blockedDelegate.modelData.avatarUrl) : ""
                        name: blockedDelegate.displayName
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 1
                        clip: true

                        Label {
                            Layout.fillWidth: true
                            text: blockedDelegate.displayName
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.textPrimary
                        }

                        Label {
                            Layout.fillWidth: true
                            text: "@" + (blockedDelegate.modelData.username ? String(blockedDelegate.modelData.username) : "")
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.textDim
                        }
                    }

                    FlatButton {
                        objectName: "unblockTile"
                        Layout.preferredWidth: 78
                        Layout.preferredHeight: 30
                        Layout.alignment: Qt.AlignVCenter
                        radius: 8
                        text: qsTr("Unblock")
                        pixelSize: 12
                        Accessible.name: qsTr("Unblock %1").arg(blockedDelegate.displayName)
                        // The id goes on as the session gave it (64-bit ids stay whole).
                        onClicked: root.session.unblockUser(blockedDelegate.modelData.id)
                    }
                }
            }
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
