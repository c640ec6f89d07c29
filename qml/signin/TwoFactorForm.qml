pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "../controls"

// The sign-in page's two-factor form: the e-mailed six-digit code.
Column {
    id: form
    objectName: "twoFactorForm"

    // The account signing in, shown in the explanation.
    property string username
    property bool busy: false
    property alias twoFactorCodeField: twoFactorCodeField

    // Enter in the code field.
    signal submitted()

    spacing: 14

    Label {
        objectName: "twoFactorExplanation"
        width: parent.width
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13
        text: qsTr("We emailed a code to @%1. Enter it below to finish signing in.")
              .arg(form.username)
    }

    FieldBox {
        width: parent.width
        input: twoFactorCodeField
        FieldInput {
            id: twoFactorCodeField
            objectName: "twoFactorCodeField"
            placeholder: qsTr("6-digit code")
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 6
            enabled: !form.busy
            onAccepted: form.submitted()
        }
    }
}
