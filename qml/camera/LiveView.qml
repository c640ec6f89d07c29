pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia

// The camera page's live picture and what feeds it: the camera, the capture
// session with its photo capture and video recorder, and the watch that
// attaches a stalled picture afresh. The page picks the device and format,
// adds and drops the microphone input and starts and stops the recorder
// (through the aliases below); a captured photo, a stopped recorder and a
// recorder error come back by signals, handled on the page.
// Not themed: the picture is drawn on the page's black.
//
// Map of this file:
//   what the page sets, the frame watch's state, aliases and signals
//   the camera
//   the capture session with photo capture and recorder, and their handlers
//   the frame counter and the watch that attaches a stalled picture afresh
//   the live picture
Item {
    id: live

    // The camera runs (the page's cameraWanted).
    property bool cameraWanted: false
    // The page is changing the camera's device or format: the camera is out
    // of the capture session meanwhile.
    property bool switchingDevice: false
    // The live picture shows (not while a take is reviewed).
    property bool pictureVisible: true
    // The picture is drawn by the window's renderer (not offscreen).
    property bool drawnByWindow: true

    // Frames that reached the live picture. In a window, Qt 6.4 can leave
    // the picture's sink paused after its first frame while the camera
    // streams on (the picture freezes or stays black, and a later change of
    // the capture session can hang on it): a picture that gets no new frame
    // for 3 s is attached afresh, up to three times per opening.
    property int liveFrames: 0
    property bool previewAttached: true
    property int previewRetries: 0

    readonly property alias camera: camera
    readonly property alias captureSession: captureSession
    readonly property alias imageCapture: imageCapture
    readonly property alias recorder: recorder
    readonly property alias preview: preview

    // The capture's picture arrived (requestId as capture() returned it).
    signal photoCaptured(int requestId, var image)
    // The recorder reached its stopped state; `written` is the file it wrote.
    signal recorderStopped(url written)
    signal recorderFailed(string errorString)

    Camera {
        id: camera
        objectName: "camera"
        active: live.cameraWanted
    }

    CaptureSession {
        id: captureSession
        // Never without a camera present: the back end would show its own
        // test picture and record sound alone.
        camera: live.cameraWanted && !live.switchingDevice ? camera : null
        imageCapture: ImageCapture {
            id: imageCapture
            objectName: "imageCapture"
            onImageCaptured: (requestId, preview) => live.photoCaptured(requestId, preview)
        }
        recorder: MediaRecorder {
            id: recorder
            objectName: "recorder"
            onRecorderStateChanged: (state) => {
                if (state === MediaRecorder.StoppedState)
                    live.recorderStopped(recorder.actualLocation)
            }
            onErrorOccurred: (error, errorString) => live.recorderFailed(errorString)
        }
        // In a window the picture joins the session with the camera (joined
        // before it, its first frame often stalls there); the software-drawn
        // picture offscreen stays joined (joining it anew at every opening
        // made its start fail now and then under load).
        videoOutput: live.previewAttached && (!live.drawnByWindow || (live.cameraWanted && !live.switchingDevice))
                     ? preview : null
    }

    Connections {
        target: preview.videoSink
        function onVideoFrameChanged() {
            live.liveFrames += 1
        }
    }

    Timer {
        id: previewWatch
        property int seen: 0
        interval: 3000
        repeat: true
        // Only a picture drawn by the window's renderer stalls this way;
        // re-attaching the software-drawn one (offscreen) while it starts
        // slowly under load can stop its stream instead.
        running: live.cameraWanted && live.previewRetries < 3 && live.drawnByWindow
        onRunningChanged: {
            seen = live.liveFrames
            if (!live.cameraWanted)
                live.previewRetries = 0
        }
        onTriggered: {
            if (live.liveFrames === seen) {
                live.previewRetries += 1
                live.previewAttached = false
                live.previewAttached = true
            }
            seen = live.liveFrames
        }
    }

    VideoOutput {
        id: preview
        objectName: "preview"
        anchors.fill: parent
        visible: live.pictureVisible
        fillMode: VideoOutput.PreserveAspectFit
    }
}
