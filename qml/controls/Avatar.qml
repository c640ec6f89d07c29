import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Kavlo
import "initials.js" as Initials

// A rounded square showing a person's picture, or the first character of
// their name while there is no picture (or it has not loaded). The picture
// is decoded at the square's size and cropped to it.
Rectangle {
    id: avatar

    property string name: ""
    property string source: ""
    property int size: 32
    property color textColor: Theme.textPrimary
    property int pixelSize: 13
    // Whether a tap emits clicked() (with the pointing-hand cursor).
    property bool tappable: false

    signal clicked()

    implicitWidth: size
    implicitHeight: size
    radius: 9
    color: Theme.surfaceAlt
    clip: true

    Label {
        objectName: "initialLabel"
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        text: Initials.initial(avatar.name)
        textFormat: Text.PlainText
        color: avatar.textColor
        font.pixelSize: avatar.pixelSize
        font.bold: true
    }

    Image {
        id: picture
        objectName: "avatarImage"
        anchors.fill: parent
        visible: false
        source: avatar.source
        sourceSize.width: avatar.size
        sourceSize.height: avatar.size
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: true
    }

    Rectangle {
        id: corners
        anchors.fill: parent
        radius: avatar.radius
        visible: false
    }

    OpacityMask {
        anchors.fill: parent
        source: picture
        maskSource: corners
        visible: picture.status === Image.Ready
    }

    MouseArea {
        anchors.fill: parent
        enabled: avatar.tappable
        cursorShape: Qt.PointingHandCursor
        onClicked: avatar.clicked()
    }
}
