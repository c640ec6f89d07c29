pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo
import "controls"

// Full-window viewer for one picture on black: zoom with the wheel, the
// buttons, a double tap or a pinch, pan while zoomed, turn with two fingers,
// reset. Opened only through show(); closes on Escape or its close button.
// Not themed: fixed black and "#1C1C1C" over any picture in every palette.
//
// Map of this file:
//   show()
//   the picture with its gestures: pinch, drag, wheel, double tap
//   the busy indicator while it loads
//   controls: close, zoom in, zoom out, reset
FullWindowPopup {
    id: viewer

    // The text of the picture shown, while it is a text: a message photo's
    // data URL stays held here for the photo provider that decodes it.
    property string shownText: ""

    // Opens the viewer on a picture (data, file or network URL), unzoomed,
    // unturned and centred.
    function show(imageSource) {
        photo.scale = 1
        photo.rotation = 0
        if (typeof imageSource === "string") {
            shownText = imageSource
            photo.source = Photos.source(imageSource)
        } else {
            shownText = ""
            photo.source = imageSource
        }
        photo.recentre()
        open()
    }

    Item {
        anchors.fill: parent

        // ---- The picture and its gestures -------------------------------------
        Image {
            id: photo
            objectName: "photo"

            readonly property real minScale: 1
            readonly property real maxScale: 6
            readonly property real centerX: (viewer.width - width) / 2
            readonly property real centerY: (viewer.height - height) / 2
            readonly property real maxOffsetX: Math.max(0, (width * scale - width) / 2)
            readonly property real maxOffsetY: Math.max(0, (height * scale - height) / 2)

            function clampScale(s) {
                return Math.max(minScale, Math.min(maxScale, s))
            }

            function resetTransform() {
                scale = 1
                rotation = 0
                recentre()
            }

            function recentre() {
                x = centerX
                y = centerY
            }

            // Holds the box within the pan bounds of the moment; at 1.02 and
            // below (no panning) the picture goes back to the centre.
            function keepInBounds() {
                if (scale <= 1.02) {
                    recentre()
                    return
                }
                // The bounds of this very scale (the offset properties may
                // not have followed a scale change yet).
                const dx = Math.max(0, (width * scale - width) / 2)
                const dy = Math.max(0, (height * scale - height) / 2)
                x = Math.max(centerX - dx, Math.min(centerX + dx, x))
                y = Math.max(centerY - dy, Math.min(centerY + dy, y))
            }

            width: viewer.width * 0.94
            height: viewer.height * 0.8
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            transformOrigin: Item.Center

            onScaleChanged: keepInBounds()
            onCenterXChanged: keepInBounds()
            onCenterYChanged: keepInBounds()

            // Zoom and turn about the picture's centre, never move it: the
            // handler drives no target (with one it would scale about the
            // fingers' centroid and so move the picture); the gesture's
            // scale and turn are applied to the picture here instead.
            PinchHandler {
                id: pinch
                objectName: "pinch"
                property real startScale: 1
                property real startRotation: 0
                property real startHandlerRotation: 0
                target: null
                minimumScale: photo.minScale
                maximumScale: photo.maxScale
                xAxis.enabled: false
                yAxis.enabled: false
                onActiveChanged: {
                    if (active) {
                        startScale = photo.scale
                        startRotation = photo.rotation
                        startHandlerRotation = rotation
                    }
                }
                onActiveScaleChanged: {
                    if (active)
                        photo.scale = photo.clampScale(startScale * activeScale)
                }
                onRotationChanged: {
                    if (active)
                        photo.rotation = startRotation + rotation - startHandlerRotation
                }
            }

            DragHandler {
                objectName: "drag"
                enabled: photo.scale > 1.02
                xAxis.minimum: photo.centerX - photo.maxOffsetX
                xAxis.maximum: photo.centerX + photo.maxOffsetX
                yAxis.minimum: photo.centerY - photo.maxOffsetY
                yAxis.maximum: photo.centerY + photo.maxOffsetY
            }

            // One step of 1.15 per event, whatever the size of its delta.
            WheelHandler {
                target: null
                onWheel: (event) => {
                    photo.scale = photo.clampScale(event.angleDelta.y > 0 ? photo.scale * 1.15
                                                                          : photo.scale / 1.15)
                }
            }

            TapHandler {
                gesturePolicy: TapHandler.DragThreshold
                onDoubleTapped: photo.scale = photo.scale > 1 ? 1 : 2.5
            }
        }

        BusyIndicator {
            objectName: "busyIndicator"
            anchors.centerIn: parent
            running: photo.status === Image.Loading
            visible: running
        }

        // ---- Controls -----------------------------------------------------------
        CircleButton {
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 16
            anchors.rightMargin: 16
            glyph: "\u2715"
            glyphPixelSize: 16
            accessibleName: qsTr("Close")
            onClicked: viewer.close()
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            spacing: 12

            CircleButton {
                objectName: "zoomOutButton"
                width: 44
                height: 44
                glyph: "\u2212"
                glyphPixelSize: 22
                glyphBold: true
                accessibleName: qsTr("Zoom out")
                onClicked: photo.scale = photo.clampScale(photo.scale / 1.4)
            }
            CircleButton {
                objectName: "resetButton"
                width: 44
                height: 44
                glyph: "\u27F2"
                glyphPixelSize: 20
                accessibleName: qsTr("Reset zoom")
                onClicked: photo.resetTransform()
            }
            CircleButton {
                objectName: "zoomInButton"
                width: 44
                height: 44
                glyph: "+"
                glyphPixelSize: 22
                glyphBold: true
                accessibleName: qsTr("Zoom in")
                onClicked: photo.scale = photo.clampScale(photo.scale * 1.4)
            }
        }
    }
}
