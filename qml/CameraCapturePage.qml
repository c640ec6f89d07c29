pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtMultimedia
import Qt.labs.settings
import Kavlo
import "controls"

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
    // Frames that reached the live picture. In a window, Qt 6.4 can leave
    // the picture's sink paused after its first frame while the camera
    // streams on (the picture freezes or stays black, and a later change of
    // the capture session can hang on it): a picture that gets no new frame
    // for 3 s is attached afresh, up to three times per opening.
    property int _liveFrames: 0
    property bool _previewAttached: true
    property int _previewRetries: 0
    readonly property bool _drawnByWindow: Qt.platform.pluginName !== "offscreen"
    readonly property bool recording: recorder.recorderState === MediaRecorder.RecordingState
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
    readonly property var _untypedRecorder: recorder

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
    // then the default one.
    function chooseCamera(inputs, wantFront, preferred, fallback) {
        const list = inputs || []
        if (list.length > 1) {
            const wanted = wantFront ? CameraDevice.FrontFace : CameraDevice.BackFace
            for (let i = 0; i < list.length; ++i)
                if (list[i].position === wanted)
                    return list[i]
        }
        for (let i = 0; i < list.length; ++i)
            if (preferred.length > 0 && list[i].description === preferred)
                return list[i]
        return fallback
    }

    function chooseAudioInput(inputs, preferred, fallback) {
        const list = inputs || []
        for (let i = 0; i < list.length; ++i)
            if (preferred.length > 0 && list[i].description === preferred)
                return list[i]
        return fallback
    }

    // Another pixel format than the first listed one (webcams list their
    // compressed formats first, which the encoder cannot record from), at
    // the width nearest to 640 px; null for a device without formats.
    function chooseFormat(formats) {
        const list = formats || []
        if (list.length === 0)
            return null
        const first = list[0].pixelFormat
        let candidates = []
        for (let i = 0; i < list.length; ++i)
            if (list[i].pixelFormat !== first)
                candidates.push(list[i])
        if (candidates.length === 0)
            candidates = list
        let best = candidates[0]
        for (let i = 1; i < candidates.length; ++i)
            if (Math.abs(candidates[i].resolution.width - 640) < Math.abs(best.resolution.width - 640))
                best = candidates[i]
        return best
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
        const totalSeconds = Math.floor(Math.max(0, Number(ms) || 0) / 1000)
        const seconds = totalSeconds % 60
        return Math.floor(totalSeconds / 60) + ":" + (seconds < 10 ? "0" : "") + seconds
    }

    function sameFormat(a, b) {
        return a.pixelFormat === b.pixelFormat && a.resolution.width === b.resolution.width
                && a.resolution.height === b.resolution.height && a.maxFrameRate === b.maxFrameRate
    }

    function applyDevices() {
        if (!hasCamera)
            return
        const device = pickCameraDevice()
        const format = pickCameraFormat(device)
        if (String(camera.cameraDevice.id) !== String(device.id)
                || (format && !sameFormat(camera.cameraFormat, format))) {
            _switchingDevice = true
            camera.cameraDevice = device
            if (format)
                camera.cameraFormat = format
            _switchingDevice = false
        }
        if (captureSession.audioInput)
            captureSession.audioInput.device = pickAudioDevice()
    }

    // The microphone joins the capture session for a recording only.
    function openMicrophone() {
        if (!captureSession.audioInput)
            captureSession.audioInput = microphoneComponent.createObject(page, { device: pickAudioDevice() })
    }

    function closeMicrophone() {
        const input = captureSession.audioInput
        if (input) {
            captureSession.audioInput = null
            input.destroy()
        }
    }

    function startRecorder() {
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
        recorder.stop()
    }

    function shutterTapped() {
        // Without a camera the session would record sound alone, or shoot
        // the back end's test picture: nothing starts.
        if (!hasCamera || reviewing)
            return
        if (mode === "photo") {
            captureError = ""
            _pendingCapture = imageCapture.capture()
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
        if (recorder.recorderState === MediaRecorder.StoppedState) {
            // Between a silent clip and its fresh start: nothing records,
            // and no stop report will come.
            _recordingStarted = false
            _dropOnStop = false
            closeMicrophone()
            if (elapsedMs > 0)
                elapsedMs = 0
        } else {
            recorder.stop()
        }
    }

    function stopReviewPlayer() {
        if (reviewPlayerPart.object)
            reviewPlayerPart.object.stop()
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

    // ---- Devices, capture and review --------------------------------------------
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

    Camera {
        id: camera
        objectName: "camera"
        active: page.cameraWanted
    }

    CaptureSession {
        id: captureSession
        // Never without a camera present: the back end would show its own
        // test picture and record sound alone.
        camera: page.cameraWanted && !page._switchingDevice ? camera : null
        imageCapture: ImageCapture {
            id: imageCapture
            objectName: "imageCapture"
            onImageCaptured: (requestId, preview) => {
                if (requestId !== page._pendingCapture)
                    return
                page._pendingCapture = -1
                const path = page.tempMediaPath("kavlo_photo_" + Date.now() + ".jpg")
                const saved = path.length > 0 && page.session !== null
                              && page.session.saveImageToFile(preview, path)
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
        }
        recorder: MediaRecorder {
            id: recorder
            objectName: "recorder"
            onRecorderStateChanged: (state) => {
                if (state !== MediaRecorder.StoppedState)
                    return
                const written = actualLocation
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
            onErrorOccurred: (error, errorString) => {
                page._recordingStarted = false
                page._reopening = false
                micWatchdog.stop()
                recordAgain.stop()
                page.elapsedMs = 0
                elapsedTimer.stop()
                page.captureError = qsTr("Couldn't record video on this device: %1").arg(errorString)
            }
        }
        // In a window the picture joins the session with the camera (joined
        // before it, its first frame often stalls there); the software-drawn
        // picture offscreen stays joined (joining it anew at every opening
        // made its start fail now and then under load).
        videoOutput: page._previewAttached && (!page._drawnByWindow || (page.cameraWanted && !page._switchingDevice))
                     ? preview : null
    }

    Connections {
        target: preview.videoSink
        function onVideoFrameChanged() {
            page._liveFrames += 1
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
        running: page.cameraWanted && page._previewRetries < 3 && page._drawnByWindow
        onRunningChanged: {
            seen = page._liveFrames
            if (!page.cameraWanted)
                page._previewRetries = 0
        }
        onTriggered: {
            if (page._liveFrames === seen) {
                page._previewRetries += 1
                page._previewAttached = false
                page._previewAttached = true
            }
            seen = page._liveFrames
        }
    }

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

    // Made at the first video review.
    readonly property bool _videoReview: reviewing && mode === "video"
    on_VideoReviewChanged: {
        if (_videoReview)
            reviewPlayerPart.get()
    }

    OnDemand {
        id: reviewPlayerPart
        owner: page

        MediaPlayer {
            id: reviewPlayer
            objectName: "reviewPlayer"
            source: page._videoReview ? page.capturedUrl : ""
            loops: MediaPlayer.Infinite
            audioOutput: AudioOutput {}
            videoOutput: reviewVideoOutput
            onSourceChanged: {
                if (String(reviewPlayer.source).length > 0)
                    reviewPlayer.play()
            }
            Component.onCompleted: {
                if (String(reviewPlayer.source).length > 0)
                    reviewPlayer.play()
            }
        }
    }

    // ---- What the page shows --------------------------------------------------
    Item {
        anchors.fill: parent

        VideoOutput {
            id: preview
            objectName: "preview"
            anchors.fill: parent
            visible: !page.reviewing
            fillMode: VideoOutput.PreserveAspectFit
        }

        Image {
            objectName: "reviewPhoto"
            anchors.fill: parent
            visible: page.reviewing && page.mode === "photo"
            source: visible ? page.capturedUrl : ""
            asynchronous: true
            fillMode: Image.PreserveAspectFit
        }

        VideoOutput {
            id: reviewVideoOutput
            objectName: "reviewVideoOutput"
            anchors.fill: parent
            visible: page.reviewing && page.mode === "video"
            fillMode: VideoOutput.PreserveAspectFit
        }

        CircleButton {
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 16
            glyph: "\u2715"
            glyphPixelSize: 16
            accessibleName: qsTr("Close")
            onClicked: page.close()
        }

        CircleButton {
            objectName: "flipButton"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.margins: 16
            visible: !page.reviewing && page.videoInputs.length > 1
            iconSource: Qt.resolvedUrl("../assets/icons/camera-flip.svg")
            iconSize: 20
            iconSourceSize: 40
            accessibleName: qsTr("Switch camera")
            onClicked: page.flipCamera()
        }

        Rectangle {
            objectName: "recordingIndicator"
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.recording
            width: recLabel.implicitWidth + 24
            height: 32
            radius: 16
            color: "#CC1C1C1C"

            Label {
                id: recLabel
                objectName: "recLabel"
                anchors.centerIn: parent
                text: "\u25CF " + page.formatElapsed(page.elapsedMs)
                color: Theme.error
                font.pixelSize: 13
                font.bold: true
            }
        }

        Label {
            objectName: "errorLine"
            anchors.top: parent.top
            anchors.topMargin: 60
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            visible: page.captureError.length > 0
            text: page.captureError
            color: Theme.error
            font.pixelSize: 13
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
        }

        // Capture controls: mode switch over the shutter.
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 28
            spacing: 18
            visible: !page.reviewing

            Row {
                objectName: "modeSwitch"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                visible: !page.recording

                Repeater {
                    model: [{ mode: "photo", label: qsTr("Photo") }, { mode: "video", label: qsTr("Video") }]

                    delegate: CircleButton {
                        id: pill
                        required property var modelData
                        readonly property bool current: page.mode === modelData.mode
                        objectName: modelData.mode + "Pill"
                        width: 72
                        height: 32
                        radius: 16
                        color: current ? "#FFFFFF" : "#1C1C1C"
                        glyph: modelData.label
                        glyphColor: current ? "#000000" : "#FFFFFF"
                        glyphPixelSize: 12
                        glyphBold: true
                        onClicked: page.mode = pill.modelData.mode
                    }
                }
            }

            Rectangle {
                id: shutter
                objectName: "shutter"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 74
                height: 74
                radius: 37
                color: "transparent"
                border.width: 4
                border.color: "#FFFFFF"

                Accessible.role: Accessible.Button
                Accessible.name: page.mode === "photo" ? qsTr("Take photo")
                                                       : (page.recording ? qsTr("Stop recording")
                                                                         : qsTr("Record video"))
                Accessible.onPressAction: page.shutterTapped()

                Rectangle {
                    objectName: "shutterShape"
                    anchors.centerIn: parent
                    width: page.recording ? 28 : 58
                    height: width
                    radius: page.recording ? 6 : 29
                    color: page.mode === "photo" ? "#FFFFFF" : Theme.recording
                    Behavior on width {
                        NumberAnimation { duration: 120 }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.shutterTapped()
                }
            }
        }

        // Review: Retake and Send.
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 28
            spacing: 14
            visible: page.reviewing

            CircleButton {
                objectName: "retakeButton"
                width: 120
                height: 46
                radius: 12
                glyph: qsTr("Retake")
                glyphPixelSize: 14
                onClicked: page.retake()
            }

            CircleButton {
                objectName: "sendButton"
                width: 120
                height: 46
                radius: 12
                color: "#FFFFFF"
                glyph: qsTr("Send")
                glyphColor: "#000000"
                glyphPixelSize: 14
                glyphBold: true
                onClicked: page.send()
            }
        }
    }
}
