import QtQuick
import Kavlo
import "../controls"

// Cancel on the left, a popup's action on the right: half the row each.
Row {
    id: pair

    property string actionText: ""
    property bool actionEnabled: true
    property string actionName: "confirmButton"
    property string cancelName: "cancelButton"

    signal cancelled()
    signal triggered()

    spacing: 10

    FlatButton {
        objectName: pair.cancelName
        width: (pair.width - 10) / 2
        height: 40
        radius: 10
        color: Theme.surfaceAlt
        text: qsTr("Cancel")
        textColor: Theme.textDim
        pointingHand: false
        onClicked: pair.cancelled()
    }

    FlatButton {
        objectName: pair.actionName
        width: (pair.width - 10) / 2
        height: 40
        radius: 10
        color: pair.actionEnabled ? Theme.accent : Theme.surfaceAlt
        text: pair.actionText
        textColor: pair.actionEnabled ? Theme.accentText : Theme.textDimmer
        bold: true
        enabled: pair.actionEnabled
        pointingHand: false
        onClicked: pair.triggered()
    }
}
