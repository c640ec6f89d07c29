import QtQuick

// The message list of a conversation page: 8 px between rows, clipped, rows
// built 100 px ahead. Row views are handed from row to row (`reuseItems`): a
// row leaving the view is parked, and the next row to show takes it with its
// own data; the page's delegate drops what the row held of its own (an open
// quick bar, a playing clip) when it is parked (see ConversationRow). The
// page sets its model, delegate and place; it moves to its end only through
// jumpToEnd(), called on the next turn of the event loop (Qt.callLater).
ListView {
    id: list

    // The jump is made at the start of the next frame, before its layout: a
    // jump made between the frame's layout and its drawing would make the
    // rows in view at the old place first (the whole first screenful when
    // rows arrive in an empty list) only to drop them again. The list thus
    // jumps at most once a frame, so rows arriving by the hundred cost one
    // set of row views a frame, not one a batch. Rows just made can still
    // change their height when they are first laid out in the window (and
    // before the page column's first layout the list has no height at all):
    // the jump is made again in each of the next two frames, unless the user
    // takes the list meanwhile. With no window shown it is made at once.
    function jumpToEnd() {
        settleFrames = 2
        jumpOnce()
    }

    function jumpOnce() {
        const window = Window.window
        if (window !== null && window.visible) {
            jumpWaiting = true
            window.update()
            return
        }
        positionViewAtEnd()
    }

    property int settleFrames: 0
    property bool jumpWaiting: false

    // The roles a row view is made with when the list makes one ahead of
    // the first message (see the timer below), with the page's own roles
    // (sampleRowExtra) added.
    readonly property var sampleRow: ({ msgId: 0, mine: false, type: "text", text: "Hello", imageUrl: "",
                                        voiceUrl: "", videoUrl: "", durationMs: 0,
                                        createdAt: "2025-01-01 12:00:00", reactions: "[]", status: "sent" })
    property var sampleRowExtra: ({})
    // True once that row view was made and dropped (a page that wants none
    // sets it).
    property bool rowMadeAhead: false
    property bool rowAheadAsked: false
    // True once the rows' glyphs were drawn ahead (see GlyphWarmup; a page
    // that wants none sets it).
    property bool glyphsReadied: false

    spacing: 8
    clip: true
    // Each row built ahead is one more to fill at every jump to the end while
    // messages pour in; flicking measured no smoother with 400.
    cacheBuffer: 100
    reuseItems: true
    // No current row: a list view keeps its current row's view alive however
    // far away it is scrolled, and a playing voice row's player with it.
    currentIndex: -1

    onMovementStarted: settleFrames = 0

    // The first row view a process makes is slow (its types, bindings and
    // fonts are made then: 15-30 ms): a conversation still empty half a
    // second after it opened makes one row view off the scene, in the
    // window's idle time, and drops it, so that the frame that shows the
    // first message does not pay for it.
    Timer {
        interval: 500
        running: !list.rowMadeAhead && !list.rowAheadAsked && list.count === 0 && list.delegate !== null
                 && list.Window.window !== null && list.Window.window.visible
        onTriggered: {
            list.rowAheadAsked = true
            const incubator = list.delegate.incubateObject(null, Object.assign({}, list.sampleRow,
                                                                               list.sampleRowExtra))
            const done = status => {
                if (status === Component.Ready) {
                    incubator.object.destroy()
                    list.rowMadeAhead = true
                } else if (status === Component.Error)
                    console.warn("MessageList: a row view could not be made ahead of the first message")
            }
            if (incubator === null)
                console.warn("MessageList: a row view could not be made ahead of the first message")
            else if (incubator.status === Component.Loading)
                incubator.onStatusChanged = done
            else
                done(incubator.status)
        }
    }

    // Half a second after the list is on screen (rows or none), the rows'
    // glyphs are drawn once, off the rows, and dropped two frames later
    // (the first frame swapped after the loading may still be one made
    // before it; the second is asked for, since nothing else may change).
    Timer {
        interval: 500
        running: !list.glyphsReadied && !glyphWarmup.active && list.Window.window !== null
                 && list.Window.window.visible
        onTriggered: glyphWarmup.active = true
    }

    Loader {
        id: glyphWarmup
        objectName: "glyphWarmup"
        parent: list
        active: false
        sourceComponent: GlyphWarmup {}

        property int framesLeft: 2
    }

    Connections {
        target: list.Window.window
        enabled: glyphWarmup.status === Loader.Ready

        function onFrameSwapped() {
            glyphWarmup.framesLeft -= 1
            if (glyphWarmup.framesLeft > 0) {
                list.Window.window.update()
                return
            }
            list.glyphsReadied = true
            glyphWarmup.active = false
        }
    }

    // A window that draws nothing more (hidden meanwhile) still gets the
    // waiting jump.
    Timer {
        interval: 250
        running: list.jumpWaiting
        onTriggered: {
            list.jumpWaiting = false
            list.positionViewAtEnd()
        }
    }

    Connections {
        target: list.Window.window
        enabled: list.settleFrames > 0 || list.jumpWaiting

        // A new frame begins (before its layout): a waiting jump is made
        // now and drawn in it.
        function onAfterAnimating() {
            if (list.jumpWaiting) {
                list.jumpWaiting = false
                list.positionViewAtEnd()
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
