import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    visible: true
    width: 1180
    height: 760
    minimumWidth: 320
    minimumHeight: 480
    title: qsTr("Kavlo")
}
