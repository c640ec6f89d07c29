import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A drop-down of device descriptions: the entry whose description is the
// stored one is current; with none, the box reads "System default". Only
// the user's pick is reported; a change of the list reports nothing.
ComboBox {
    id: box

    property var descriptions: []
    property string stored: ""

    signal picked(string description)
    signal aboutToOpen()

    Layout.fillWidth: true
    model: descriptions
    currentIndex: descriptions.indexOf(stored)
    displayText: currentIndex < 0 ? qsTr("System default") : descriptions[currentIndex]
    Accessible.role: Accessible.ComboBox

    onActivated: index => {
        picked(descriptions[index])
        // The pick broke the binding; the stored text decides again.
        currentIndex = Qt.binding(() => box.descriptions.indexOf(box.stored))
    }

    Connections {
        target: box.popup
        function onAboutToShow() { box.aboutToOpen() }
    }
}
