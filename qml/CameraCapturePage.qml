pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia
import Qt.labs.settings
import Kavlo
import "controls"
import "camera"
import "camera/choices.js" as Choices

// Full-window camera: live picture, a photo or a video with sound, then the
// take for review with Retake and Send. Sends nothing itself: Send hands the
// take's file URL to the owner (photoTaken, videoRecorded) and closes.
// Takes are written to the private take folder; a retaken or dropped take
// is deleted there, a sent one is left to the owner.
// The microphone is open only while a video is recorded: its input joins the
// capture session at the shutter tap that starts the recording and leaves
// it once the recorder has stopped. The review player is made for the first
// video review.
// Not themed: black with "#1C1C1C" and "#FFFFFF" controls in every palette.
//
// Map of this file:
//   page state, signals and functions
//     devices: the lists, the choice of camera, microphone and format
//       (the choices themselves: camera/choices.js)
//     the microphone of a recording, the shutter, Retake and Send
//   opening and closing
//   device lists and saved choices, the recording counter, the permission answer
//   the microphone input, the silent-microphone watch, the fresh start
//   what the page shows (sections in camera/)
//     the live picture, camera, capture session and recorder (LiveView.qml),
//       with the page's handling of a photo, a stopped recorder, an error
//     the take under review, photo or video player (ReviewView.qml)
//     the controls: Close, camera switch, indicator, error line, photo/video
//       switch and shutter, Retake and Send (CameraControls.qml)
FullWindowPopup {
    id: page

    // ---- State ------------------------------------------------------------------
    property var session: null
    property string mode: "photo"
    property bool reviewing: false
    property url capturedUrl: ""
    property int capturedDurationMs: 0
    property int elapsedMs: 0
    property string captureError: ""
    property bool waitingForCameraPermission: false
    property bool wantFrontCamera: false

    // The device lists and saved choices of the last show() (the platform
    // announces no device changes, and another settings object's writes
    // are not seen by these ones).
    property var videoInputs: []
    property var audioInputs: []
    property string savedCamera: ""
    property string savedMicrophone: ""

    readonly property bool hasCamera: videoInputs.length > 0
    // The camera runs while the page is open, live and answered. Qt 6.4's
    // back end streams a camera for as long as it belongs to the capture
    // session, whatever its active flag says: it joins the session only
    // while it should run, and leaves it while its device or format changes
    // (changing them while it streams can stop the stream for good).
    readonly property bool cameraWanted: visible && hasCamera && !reviewing && !waitingForCameraPermission
    property bool _switchingDevice: false
    // The photo request the page waits for; -1 when none. A capture that
    // was still under way when the page closed is never shown later.
    property int _pendingCapture: -1
    // The watch over a stalled live picture (see camera/LiveView.qml).
    property alias _liveFrames: liveView.liveFrames
    property alias _previewAttached: liveView.previewAttached
    property alias _previewRetries: liveView.previewRetries
    readonly property bool _drawnByWindow: Qt.platform.pluginName !== "offscreen"
    readonly property bool recording: liveView.recorder.recorderState === MediaRecorder.RecordingState
    // The take of the review was handed on: closing leaves its file alone.
    property bool _sent: false
    // A recording stopped by closing: its file goes once the recorder stops.
    property bool _dropOnStop: false
    // From the tap that starts a recording until the recorder has stopped:
    // a second tap stops it even before the recorder reports recording.
    property bool _recordingStarted: false
    // A recording whose microphone passed no sound on is being stopped to go
    // on with a fresh one (see reopenSilentMicrophone).
    property bool _reopening: false
    // How long a recording waits for its first sound before its microphone
    // is opened afresh, and the longest such wait.
    readonly property int _firstSoundWait: 1500
    readonly property int _longestSoundWait: 4000
    // The recorder, untyped: Qt 6.4's qmllint cannot read the type of its
    // 64-bit duration.
    readonly property var _untypedRecorder: liveView.recorder
    // A video take is under review; its player is made at the first.
    readonly property bool _videoReview: reviewing && mode === "video"

    signal photoTaken(url fileUrl)
    signal videoRecorded(url fileUrl, int durationMs)

    // ---- Functions --------------------------------------------------------------
    function show() {
        reset()
        refreshDevices()
        waitingForCameraPermission = true
        open()
        if (session)
            session.requestMediaPermissions()
    }

    function reset() {
        mode = "photo"
        reviewing = false
        capturedUrl = ""
        captureError = ""
        capturedDurationMs = 0
        elapsedMs = 0
        wantFrontCamera = false
        elapsedTimer.stop()
    }

    function refreshDevices() {
        videoInputs = mediaDevices.videoInputs
        audioInputs = mediaDevices.audioInputs
        cameraSettings.sync()
        micSettings.sync()
        savedCamera = String(cameraSettings.value("preferredDescription", ""))
        savedMicrophone = String(micSettings.value("preferredDescription", ""))
    }

    function flipCamera() {
        wantFrontCamera = !wantFrontCamera
    }

    // Front or back wish first (with several cameras), then the saved camera,
    // then the default one (the choices: camera/choices.js).
    function chooseCamera(inputs, wantFront, preferred, fallback) {
        // Qt 6.4's qmllint finds two types named CameraDevice and resolves neither.
        const wanted = wantFront ? CameraDevice.FrontFace : CameraDevice.BackFace // qmllint disable unqualified
        return Choices.chooseCamera(inputs, wanted, preferred, fallback)
    }

    function chooseAudioInput(inputs, preferred, fallback) {
        return Choices.chooseAudioInput(inputs, preferred, fallback)
    }

    // Another pixel format than the first listed one, at the width nearest to
    // 640 px; null for a device without formats.
    function chooseFormat(formats) {
        return Choices.chooseFormat(formats)
    }

    function pickCameraDevice() {
        return chooseCamera(videoInputs, wantFrontCamera, savedCamera, mediaDevices.defaultVideoInput)
    }

    function pickAudioDevice() {
        return chooseAudioInput(audioInputs, savedMicrophone, mediaDevices.defaultAudioInput)
    }

    function pickCameraFormat(device) {
        return device ? chooseFormat(device.videoFormats) : null
    }

    // Plain path and URL of a file of the private take folder; the URL maps
    // back to the very path, whatever characters it holds.
    function tempMediaPath(filename) {
        return TakeFolder.pathFor(filename)
    }

    function toFileUrl(path) {
        return TakeFolder.fileUrl(path)
    }

    function formatElapsed(ms) {
        return Choices.formatElapsed(ms)
    }

    function sameFormat(a, b) {
        return Choices.sameFormat(a, b)
    }

    function applyDevices() {
        if (!hasCamera)
            return
        const device = pickCameraDevice()
        const format = pickCameraFormat(device)
        const camera = liveView.camera
        if (String(camera.cameraDevice.id) !== String(device.id)
                || (format && !sameFormat(camera.cameraFormat, format))) {
            _switchingDevice = true
            camera.cameraDevice = device
            if (format)
                camera.cameraFormat = format
            _switchingDevice = false
        }
        if (liveView.captureSession.audioInput)
            liveView.captureSession.audioInput.device = pickAudioDevice()
    }

    // The microphone joins the capture session for a recording only.
    function openMicrophone() {
        const session = liveView.captureSession
        if (!session.audioInput)
            session.audioInput = microphoneComponent.createObject(page, { device: pickAudioDevice() })
    }

    function closeMicrophone() {
        const session = liveView.captureSession
        const input = session.audioInput
        if (input) {
            session.audioInput = null
            input.destroy()
        }
    }

    function startRecorder() {
        const recorder = liveView.recorder
        recorder.outputLocation = TakeFolder.urlFor("kavlo_video_" + Date.now() + ".mp4")
        openMicrophone()
        recorder.record()
        micWatchdog.start()
    }

    // GStreamer's PulseAudio source can die quietly when the recorder links
    // in while it starts (likelier on a busy machine): the take would get no
    // sound, and the muxer no data. A recording whose microphone has passed
    // nothing on yet goes on into a new file with a fresh microphone; the
    // count and the indicator go on. Each further wait is twice as long (up
    // to 4 s), so a merely slow microphone is not reopened over and over.
    function reopenSilentMicrophone() {
        if (!recording || _dropOnStop || _untypedRecorder.duration > 0)
            return
        _reopening = true
        micWatchdog.interval = Math.min(micWatchdog.interval * 2, _longestSoundWait)
        liveView.recorder.stop()
    }

    function shutterTapped() {
        // Without a camera the session would record sound alone, or shoot
        // the back end's test picture: nothing starts.
        if (!hasCamera || reviewing)
            return
        if (mode === "photo") {
            captureError = ""
            _pendingCapture = liveView.imageCapture.capture()
        } else if (!_recordingStarted) {
            captureError = ""
            elapsedMs = 0
            _recordingStarted = true
            micWatchdog.interval = _firstSoundWait
            startRecorder()
            elapsedTimer.start()
        } else {
            stopRecording()
        }
    }

    // The shutter's second tap.
    function stopRecording() {
        micWatchdog.stop()
        recordAgain.stop()
        _reopening = false
        elapsedTimer.stop()
        if (liveView.recorder.recorderState === MediaRecorder.StoppedState) {
            // Between a silent clip and its fresh start: nothing records,
            // and no stop report will come.
            _recordingStarted = false
            _dropOnStop = false
            closeMicrophone()
            if (elapsedMs > 0)
                elapsedMs = 0
        } else {
            liveView.recorder.stop()
        }
    }

    function stopReviewPlayer() {
        reviewView.stopPlayer()
    }

    function retake() {
        stopReviewPlayer()
        TakeFolder.remove(capturedUrl)
        reviewing = false
        capturedUrl = ""
        capturedDurationMs = 0
        elapsedMs = 0
    }

    function send() {
        stopReviewPlayer()
        _sent = true
        if (mode === "photo")
            photoTaken(capturedUrl)
        else
            videoRecorded(capturedUrl, capturedDurationMs)
        close()
    }

    onSavedCameraChanged: applyDevices()
    onSavedMicrophoneChanged: applyDevices()
    onWantFrontCameraChanged: applyDevices()
    onVideoInputsChanged: applyDevices()
    onAudioInputsChanged: applyDevices()

    onClosed: {
        if (recording || _recordingStarted) {
            _dropOnStop = true
            stopRecording()
        } else if (reviewing && !_sent) {
            stopReviewPlayer()
            TakeFolder.remove(capturedUrl)
        }
        _sent = false
        _pendingCapture = -1
        reset()
    }

    Component.onCompleted: refreshDevices()
    // ---- Device lists, saved choices, counter, permission ------------------------
    MediaDevices { id: mediaDevices }

    Settings {
        id: cameraSettings
        category: "camera"
        property string preferredDescription: ""
        onPreferredDescriptionChanged: page.savedCamera = preferredDescription
    }

    Settings {
        id: micSettings
        category: "audio"
        property string preferredDescription: ""
        onPreferredDescriptionChanged: page.savedMicrophone = preferredDescription
    }

    Timer {
        id: elapsedTimer
        interval: 200
        repeat: true
        onTriggered: page.elapsedMs += 200
    }

    Connections {
        target: page.session
        ignoreUnknownSignals: true
        function onMediaPermissionResult(granted) {
            if (!page.waitingForCameraPermission)
                return
            page.waitingForCameraPermission = false
            if (!granted)
                page.captureError = qsTr("Camera/microphone permission denied -- allow it in your device settings to use the camera.")
        }
    }

    // ---- The microphone of a recording ------------------------------------------
    Component {
        id: microphoneComponent
        AudioInput {}
    }

    Timer {
        id: micWatchdog
        interval: page._firstSoundWait
        onTriggered: page.reopenSilentMicrophone()
    }

    Timer {
        id: recordAgain
        interval: 250
        onTriggered: {
            if (page._recordingStarted && !page._dropOnStop && page.visible)
                page.startRecorder()
        }
    }

    // ---- What the page shows --------------------------------------------------
    Item {
        anchors.fill: parent

        LiveView {
            id: liveView
            anchors.fill: parent
            cameraWanted: page.cameraWanted
            switchingDevice: page._switchingDevice
            pictureVisible: !page.reviewing
            drawnByWindow: page._drawnByWindow

            onPhotoCaptured: (requestId, image) => {
                if (requestId !== page._pendingCapture)
                    return
                page._pendingCapture = -1
                const path = page.tempMediaPath("kavlo_photo_" + Date.now() + ".jpg")
                const saved = path.length > 0 && page.session !== null
                              && page.session.saveImageToFile(image, path)
                // The camera stops with the review: never inside the back
                // end's own notification.
                Qt.callLater(() => {
                    if (!saved)
                        return
                    TakeFolder.protect(path)
                    page.capturedUrl = page.toFileUrl(path)
                    page.reviewing = true
                })
            }

            onRecorderStopped: written => {
                TakeFolder.protect(written)
                if (page._reopening) {
                    // A silent clip: dropped, and the recording goes on
                    // once the recorder has settled (Qt reports a stop
                    // twice, and the second report would end a recording
                    // begun in between).
                    page._reopening = false
                    TakeFolder.remove(written)
                    page.closeMicrophone()
                    recordAgain.restart()
                    return
                }
                page._recordingStarted = false
                micWatchdog.stop()
                page.closeMicrophone()
                if (page._dropOnStop || page.elapsedMs <= 0) {
                    // Closed while recording, or stopped before the first
                    // tick or by an error: the take is dropped.
                    page._dropOnStop = false
                    TakeFolder.remove(written)
                    return
                }
                page.capturedUrl = written
                page.capturedDurationMs = page.elapsedMs
                page.reviewing = true
            }

            onRecorderFailed: errorString => {
                page._recordingStarted = false
                page._reopening = false
                micWatchdog.stop()
                recordAgain.stop()
                page.elapsedMs = 0
                elapsedTimer.stop()
                page.captureError = qsTr("Couldn't record video on this device: %1").arg(errorString)
            }
        }

        ReviewView {
            id: reviewView
            anchors.fill: parent
            takeUrl: page.capturedUrl
            photoReview: page.reviewing && page.mode === "photo"
            videoReview: page._videoReview
        }

        CameraControls {
            anchors.fill: parent
            mode: page.mode
            reviewing: page.reviewing
            recording: page.recording
            canFlip: page.videoInputs.length > 1
            elapsedText: page.formatElapsed(page.elapsedMs)
            errorText: page.captureError
            onCloseClicked: page.close()
            onFlipClicked: page.flipCamera()
            onModePicked: picked => page.mode = picked
            onShutterTapped: page.shutterTapped()
            onRetakeClicked: page.retake()
            onSendClicked: page.send()
        }
    }
}
