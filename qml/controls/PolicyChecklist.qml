pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// The live list of password rules under a new-password field. `policy` is
// the session's checkPasswordPolicy() answer for the typed password.
Column {
    id: checklist

    property var policy: ({})

    spacing: 4

    Repeater {
        model: [
            { key: "lengthOk", label: qsTr("At least 8 characters") },
            { key: "upperOk", label: qsTr("One uppercase letter") },
            { key: "lowerOk", label: qsTr("One lowercase letter") },
            { key: "digitOk", label: qsTr("One number") },
            { key: "specialOk", label: qsTr("One special character") }
        ]

        delegate: RowLayout {
            id: ruleRow
            required property var modelData
            readonly property bool met: checklist.policy !== undefined && checklist.policy !== null
                                        && checklist.policy[modelData.key] === true
            width: checklist.width
            spacing: 8

            Label {
                objectName: "ruleMark"
                text: ruleRow.met ? "✓" : "○"
                font.pixelSize: 12
                color: ruleRow.met ? Theme.success : Theme.textDimmer
            }
            Label {
                objectName: "ruleLabel"
                Layout.fillWidth: true
                text: ruleRow.modelData.label
                font.pixelSize: 12
                color: ruleRow.met ? Theme.textSecondary : Theme.textDim
            }
        }
    }
}
