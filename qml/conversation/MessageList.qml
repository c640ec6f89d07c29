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
    // two frames, unless the user takes the list meanwhile. The list jumps
    // at most once between two frames: a jump asked for again before the
    // window has started its next frame waits for it, so rows arriving by the
    // hundred cost one new set of row views per frame, not one per batch.
    function jumpToEnd() {
        settleFrames = 2
        jumpOnce()
    }

    function jumpOnce() {
        if (jumpedThisFrame && Window.window !== null && Window.window.visible) {
            jumpWaiting = true
            return
        }
        positionViewAtEnd()
        jumpedThisFrame = true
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

        // A new frame begins (before its layout): a waiting jump is made
        // now and drawn in it.
        function onAfterAnimating() {
            list.jumpedThisFrame = false
            if (list.jumpWaiting) {
                list.jumpWaiting = false
                list.jumpOnce()
            }
        }

        function onFrameSwapped() {
            if (list.settleFrames <= 0)
                return
            list.settleFrames -= 1
            if (list.height > 0)
                list.jumpOnce()
        }
    }
}
