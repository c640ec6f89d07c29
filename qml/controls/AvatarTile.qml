import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kavlo
import "initials.js" as Initials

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
    // True for tiles that take taps without a picture too (a member's tile
    // that opens the member's profile).
    property bool tappableWithoutPicture: false
    // False keeps the arrow cursor over a tappable tile.
    property bool pointingHand: true
    property color initialColor: Theme.textPrimary
    readonly property bool hasPicture: avatarUrl.length > 0
    // The whole first character (a lone surrogate would draw a box; a flag
    // or a joined emoji is one character too).
    readonly property string initial: Initials.initial(name)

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

    Accessible.role: tapArea.enabled ? Accessible.Button : Accessible.Graphic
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
        color: tile.initialColor
    }

    Image {
        id: picture
        objectName: "avatarImage"
        anchors.fill: parent
        source: tile.avatarUrl
        fillMode: Image.PreserveAspectCrop
        // Decoded at the size shown, not at the picture's own size.
        sourceSize.width: tile.implicitWidth
        sourceSize.height: tile.implicitHeight
        asynchronous: true
        // Until it has loaded, or when it cannot be, the tile shows its
        // background alone.
        visible: tile.hasPicture && status === Image.Ready
    }

    MouseArea {
        id: tapArea
        objectName: "avatarArea"
        anchors.fill: parent
        enabled: tile.tappable && (tile.hasPicture || tile.tappableWithoutPicture)
        cursorShape: enabled && tile.pointingHand ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: tile.tapped()
    }
}
