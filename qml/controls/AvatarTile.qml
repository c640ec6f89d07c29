import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo

// A user's picture in a rounded tile, or the first letter of a name while
// there is no picture. Square-cornered pictures are clipped to the tile's
// square bounds. With a picture the tile can be tapped (tapped() is emitted;
// the page opens its own viewer); without one it ignores taps.
// Placed in a column layout it is centred with 8 px extra room above it.
Rectangle {
    id: tile

    // Address of the picture; empty for none.
    property string avatarUrl: ""
    // The name whose first letter stands in for a missing picture.
    property string name: ""
    property int initialPixelSize: 36
    // False for tiles that never open a viewer, picture or not.
    property bool tappable: true
    readonly property bool hasPicture: avatarUrl.length > 0
    readonly property string initial: {
        if (name.length === 0)
            return "?"
        // The whole first character, also when it lies outside the
        // Basic Multilingual Plane (a lone surrogate would draw a box).
        return String.fromCodePoint(name.codePointAt(0)).toUpperCase()
    }

    signal tapped()

    implicitWidth: 96
    implicitHeight: 96
    Layout.preferredWidth: implicitWidth
    Layout.preferredHeight: implicitHeight
    Layout.alignment: Qt.AlignHCenter
    Layout.topMargin: 8
    radius: 20
    color: Theme.surfaceAlt
    clip: true

    Accessible.role: tile.tappable && tile.hasPicture ? Accessible.Button : Accessible.Graphic
    Accessible.name: tile.name.length > 0 ? qsTr("Profile picture of %1").arg(tile.name)
                                          : qsTr("Profile picture")
    Accessible.onPressAction: if (tapArea.enabled) tile.tapped()

    Label {
        objectName: "avatarInitial"
        anchors.centerIn: parent
        visible: !tile.hasPicture
        text: tile.initial
        textFormat: Text.PlainText
        font.pixelSize: tile.initialPixelSize
        font.bold: true
        color: Theme.textPrimary
    }

    Image {
        id: picture
        objectName: "avatarImage"
        anchors.fill: parent
        source: tile.avatarUrl
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        // Until it has loaded, or when it cannot be, the tile shows its
        // background alone.
        visible: tile.hasPicture && status === Image.Ready
    }

    MouseArea {
        id: tapArea
        objectName: "avatarArea"
        anchors.fill: parent
        enabled: tile.tappable && tile.hasPicture
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: tile.tapped()
    }
}
