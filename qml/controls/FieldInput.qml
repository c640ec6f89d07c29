import QtQuick
import QtQuick.Controls
import Kavlo

// A single-line input filling its FieldBox, with a placeholder shown while
// the field and its input-method composition are both empty.
// `themedSelection` paints selected text in the palette's accent; without it
// the input keeps its default selection colours.
TextInput {
    id: input

    property string placeholder: ""
    property real rightInset: 14
    property bool themedSelection: true

    anchors.fill: parent
    anchors.leftMargin: 14
    anchors.rightMargin: rightInset
    verticalAlignment: TextInput.AlignVCenter
    color: Theme.textPrimary
    font.pixelSize: 15
    clip: true

    Accessible.role: Accessible.EditableText
    Accessible.name: placeholder

    Binding {
        target: input
        property: "selectionColor"
        value: Theme.accent
        when: input.themedSelection
    }
    Binding {
        target: input
        property: "selectedTextColor"
        value: Theme.accentText
        when: input.themedSelection
    }

    Label {
        objectName: "placeholder"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: input.placeholder
        color: Theme.textDimmer
        font: input.font
        visible: input.text.length === 0 && input.preeditText.length === 0
    }
}
