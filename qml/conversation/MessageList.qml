import QtQuick

// The message list of a conversation page: 8 px between rows, clipped, rows
// built 100 px ahead and never handed to another row (each row keeps state of
// its own: an open quick bar, a playing clip). The page sets its model,
// delegate and place; it moves to its end only through jumpToEnd(), called
// on the next turn of the event loop (Qt.callLater).
ListView {
    id: list

    // Rows just made can still change their height when they are first laid
    // out in the window (and before the page column's first layout the list
    // has no height at all): the jump is made again after each of the next
    // two frames, unless the user takes the list meanwhile. A jump asked for
    // again before the window has drawn the last one waits for that frame:
    // rows arriving by the hundred then cost one new set of row views per
    // frame, not one per batch of rows.
    function jumpToEnd() {
        if (jumpedThisFrame && Window.window !== null && Window.window.visible) {
            jumpWaiting = true
        } else {
            positionViewAtEnd()
            jumpedThisFrame = true
        }
        settleFrames = 2
    }

    property int settleFrames: 0
    property bool jumpedThisFrame: false
    property bool jumpWaiting: false

    spacing: 8
    clip: true
    // Each row built ahead is one more to make and destroy at every jump to
    // the end while messages pour in; flicking measured no smoother with 400.
    cacheBuffer: 100
    reuseItems: false
    // No current row: a list view keeps its current row's view alive however
    // far away it is scrolled, and a playing voice row's player with it.
    currentIndex: -1

    onMovementStarted: settleFrames = 0

    // A window that draws nothing more (hidden meanwhile) still gets the
    // waiting jump.
    Timer {
        interval: 250
        running: list.jumpWaiting
        onTriggered: {
            list.jumpWaiting = false
            list.jumpedThisFrame = false
            list.positionViewAtEnd()
        }
    }

    Connections {
        target: list.Window.window
        enabled: list.settleFrames > 0 || list.jumpedThisFrame

        function onFrameSwapped() {
            list.jumpedThisFrame = false
            if (list.settleFrames <= 0 && !list.jumpWaiting)
                return
            if (list.height > 0) {
                list.positionViewAtEnd()
                list.jumpedThisFrame = true
            }
            if (list.jumpWaiting)
                list.jumpWaiting = false
            else
                list.settleFrames -= 1
        }
    }
}
