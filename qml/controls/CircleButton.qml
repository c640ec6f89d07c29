import QtQuick
import QtQuick.Controls

// A round (or rounded) button of the media viewers and the camera page:
// a fixed-colour fill with either a text glyph or a picture in its middle.
// It reacts over its whole square and shows the pointing-hand cursor.
// The owner gives its size, the glyph or picture and the accessible name.
Rectangle {
    id: button

    property string glyph: ""
    property int glyphPixelSize: 16
    property bool glyphBold: false
    property color glyphColor: "#FFFFFF"
    // A picture instead of the glyph, drawn `iconSize` square from a
    // rendering of `iconSourceSize` square.
    property url iconSource: ""
    property int iconSize: 18
    property int iconSourceSize: 36
    property string accessibleName: glyph
    readonly property bool pressed: area.pressed
    readonly property bool hasIcon: String(iconSource).length > 0

    signal clicked()

    width: 40
    height: 40
    radius: width / 2
    color: "#1C1C1C"

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: button.clicked()

    Label {
        anchors.centerIn: parent
        visible: !button.hasIcon
        text: button.glyph
        color: button.glyphColor
        font.pixelSize: button.glyphPixelSize
        font.bold: button.glyphBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Image {
        anchors.centerIn: parent
        visible: button.hasIcon
        width: button.iconSize
        height: button.iconSize
        source: button.iconSource
        sourceSize.width: button.iconSourceSize
        sourceSize.height: button.iconSourceSize
        fillMode: Image.PreserveAspectFit
    }

    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
