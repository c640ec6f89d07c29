import QtQuick
import Qt5Compat.GraphicalEffects

// A single-colour icon drawn in any colour: the file's shape and alpha are
// kept, every visible pixel takes `color`. One file serves every palette.
Item {
    id: icon

    property alias source: picture.source
    property color color: Theme.textPrimary
    property alias sourceSize: picture.sourceSize

    // Only feeds the colour effect. The picture sits inside a plain item so
    // that the effect samples the laid-out picture (aspect kept, centred)
    // rather than the raw texture stretched over the whole box.
    Item {
        id: shape
        anchors.fill: parent
        visible: false

        Image {
            id: picture
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            smooth: true
        }
    }

    ColorOverlay {
        anchors.fill: parent
        source: shape
        color: icon.color
        cached: false
        visible: picture.status === Image.Ready
    }
}
