import QtQuick

// The message list of a conversation page: 8 px between rows, clipped, rows
// built 400 px ahead and never handed to another row (each row keeps state of
// its own: an open quick bar, a playing clip). The page sets its model,
// delegate and place; it moves to its end only through jumpToEnd(), called
// on the next turn of the event loop (Qt.callLater).
ListView {
    id: list

    // Rows just made can still change their height when they are first laid
    // out in the window (and before the page column's first layout the list
    // has no height at all): the jump is made again after each of the next
    // two frames, unless the user takes the list meanwhile.
    function jumpToEnd() {
        positionViewAtEnd()
        settleFrames = 2
    }

    property int settleFrames: 0

    spacing: 8
    clip: true
    cacheBuffer: 400
    reuseItems: false
    // No current row: a list view keeps its current row's view alive however
    // far away it is scrolled, and a playing voice row's player with it.
    currentIndex: -1

    onMovementStarted: settleFrames = 0

    Connections {
        target: list.Window.window
        enabled: list.settleFrames > 0

        function onFrameSwapped() {
            if (list.height > 0)
                list.positionViewAtEnd()
            list.settleFrames -= 1
        }
    }
}
