import QtQuick
import QtQuick.Controls
import Kavlo

// The wide button under a form. It is pressable while `canSubmit` holds and
// its opacity pulses while `pulsing` (a request is out). `animated` fades
// the fill colour (the sign-in card does, the reset card changes it at once).
Rectangle {
    id: button

    property bool canSubmit: false
    property bool pulsing: false
    property bool animated: true
    property bool keepsOpacity: false
    property alias text: buttonLabel.text
    readonly property bool pressed: buttonArea.pressed

    signal clicked()

    height: 48
    radius: 10

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (canSubmit) clicked()
    color: !canSubmit ? Theme.surfaceAlt
                      : (buttonArea.pressed ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
    Behavior on color {
        enabled: button.animated
        ColorAnimation { duration: 100 }
    }

    onPulsingChanged: if (!pulsing && !keepsOpacity) opacity = 1

    SequentialAnimation on opacity {
        running: button.pulsing
        loops: Animation.Infinite
        NumberAnimation { to: 0.55; duration: 650; easing.type: Easing.InOutSine }
        NumberAnimation { to: 1; duration: 650; easing.type: Easing.InOutSine }
    }

    Label {
        id: buttonLabel
        objectName: "buttonLabel"
        anchors.centerIn: parent
        font.pixelSize: 14
        font.bold: true
        font.letterSpacing: 1
        color: button.canSubmit ? Theme.accentText : Theme.textDimmer
    }

    MouseArea {
        id: buttonArea
        objectName: "actionArea"
        anchors.fill: parent
        enabled: button.canSubmit
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
}
