import QtQuick
import QtQuick.Layouts

// The column that holds a whole page: 20 px from the page's top and bottom,
// centred, as wide as the page less 20 px each side but never wider than
// 480 px, items 16 px apart. Hidden items take no room. It does not scroll;
// an item with Layout.fillHeight takes the height left over.
ColumnLayout {
    anchors.top: parent ? parent.top : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.topMargin: 20
    anchors.bottomMargin: 20
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    width: parent ? Math.min(parent.width - 40, 480) : 0
    spacing: 16
}
