pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls"

// The sign-in page's create-password form: the new password twice and the
// password rules, for an account an administrator created.
Column {
    id: form
    objectName: "setupForm"

    // The account being set up, shown in the explanation.
    property string username
    property bool busy: false
    property alias newPasswordField: newPasswordField
    property alias confirmPasswordField: confirmPasswordField
    property alias newRevealHint: newRevealHint
    // Checks the new password against the service's rules as it is typed.
    property var session: null

    // Enter in the confirmation field.
    signal submitted()

    spacing: 14

    Label {
        objectName: "setupExplanation"
        width: parent.width
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13
        text: qsTr("@%1 doesn't have a password yet. Create one to finish setting up the account.")
              .arg(form.username)
    }

    FieldBox {
        width: parent.width
        input: newPasswordField
        FieldInput {
            id: newPasswordField
            objectName: "newPasswordField"
            placeholder: qsTr("New password")
            rightInset: 56
            echoMode: newRevealHint.shown ? TextInput.Normal : TextInput.Password
            enabled: !form.busy
        }
        RevealToggle {
            id: newRevealHint
            objectName: "newRevealHint"
            active: !form.busy
        }
    }

    FieldBox {
        width: parent.width
        input: confirmPasswordField
        FieldInput {
            id: confirmPasswordField
            objectName: "confirmPasswordField"
            placeholder: qsTr("Confirm password")
            echoMode: TextInput.Password
            enabled: !form.busy
            onAccepted: form.submitted()
        }
    }

    PolicyChecklist {
        id: policyColumn
        objectName: "policyColumn"
        width: parent.width
        policy: form.session ? form.session.checkPasswordPolicy(newPasswordField.text) : ({})
    }
}
