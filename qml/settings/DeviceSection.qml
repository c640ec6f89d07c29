import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// The settings page's microphone and camera: a drop-down of the present
// inputs for each, on the stored pick. The page keeps the lists and the
// stored picks; a box about to open asks it to read the lists again.
ColumnLayout {
    id: section

    property var microphones: []
    property var cameras: []
    property string storedMicrophone: ""
    property string storedCamera: ""

    signal microphonePicked(string description)
    signal cameraPicked(string description)
    signal aboutToOpen()

    spacing: 16

    Label {
        text: qsTr("Microphone")
        font.pixelSize: 12
        color: Theme.textDim
    }

    DeviceBox {
        id: micBox
        objectName: "micBox"
        descriptions: section.microphones
        stored: section.storedMicrophone
        Accessible.name: qsTr("Microphone")
        onPicked: description => section.microphonePicked(description)
        onAboutToOpen: section.aboutToOpen()
    }

    Label {
        Layout.topMargin: 4
        text: qsTr("Camera")
        font.pixelSize: 12
        color: Theme.textDim
    }

    DeviceBox {
        id: cameraBox
        objectName: "cameraBox"
        descriptions: section.cameras
        stored: section.storedCamera
        Accessible.name: qsTr("Camera")
        onPicked: description => section.cameraPicked(description)
        onAboutToOpen: section.aboutToOpen()
    }
}
