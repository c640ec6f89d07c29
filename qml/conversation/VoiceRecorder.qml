pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia
import Qt.labs.settings
import Kavlo

// The voice recorder of a conversation page: the recording state, the
// microphone choice, the capture session with its AAC recorder, the 200 ms
// counter and the clip's hand-over. It calls no session: it asks the page
// for the media permission (permissionRequested; the page answers through
// handleMediaPermissionResult), hands a finished clip over (clipReady; the
// page sends it and appends its row) and reports failures (failed; the page
// shows the text in its error line).
//
// The microphone is open only while a recording runs: the audio input is
// made when a granted answer begins a recording and dropped once the
// recorder has stopped. Clips go into the private take folder (TakeFolder);
// discarded, failed and too-short clips are deleted once the recorder has
// stopped, sent ones when the recorder goes (with its page).
//
// Map of this file:
//   state, inputs and reports (signals)
//   private state
//   functions: the microphone, operations, internals
//   the saved microphone and the device list
//   the audio input's component
//   the capture session with its recorder and their handlers
//   timers: the counter, the silent-microphone watch, the settle wait
//   clean-up at destruction
Item {
    id: recorder

    visible: false

    // --- state ----------------------------------------------------------------
    // A recording runs (the page shows the recording bar instead of the
    // composer row).
    readonly property alias isRecordingVoice: _private.recording
    // "Send" was pressed and the recorder has not reported that it stopped.
    readonly property alias pendingSendVoice: _private.pendingSend
    // The permission was asked for and its answer has not come.
    readonly property alias waitingForMicPermission: _private.waiting
    // The counted length of the running or last recording, in steps of 200.
    readonly property alias voiceElapsedMs: _private.elapsedMs

    // --- inputs -----------------------------------------------------------------
    // Whether the platform can encode AAC into MPEG-4 audio. Without it the
    // back end would write another codec into the ".m4a" without a word.
    property bool aacAvailable: voiceRecorder.mediaFormat.supportedAudioCodecs(_private.encode)
                                .indexOf(_private.aacCodec) >= 0

    readonly property alias micSettings: micSettings
    readonly property alias chatMediaDevices: chatMediaDevices
    readonly property alias voiceRecorder: voiceRecorder
    readonly property alias voiceTimer: voiceTimer
    readonly property alias micWatchdog: micWatchdog
    readonly property alias settleTimer: settleTimer
    readonly property alias captureSession: captureSession

    // --- reports ----------------------------------------------------------------
    // Ask the session for the media permission now; its answer goes to
    // handleMediaPermissionResult (it may come inside the request).
    signal permissionRequested()
    // A finished clip of at least 400 ms counted, to send and append.
    signal clipReady(url fileUrl, int durationMs)
    // A text for the page's error line.
    signal failed(string message)

    QtObject {
        id: _private
        // MediaFormat.Mpeg4Audio, MediaFormat.AudioCodec.AAC and
        // MediaFormat.Encode (Qt 6.4's qmllint cannot read the enums of a
        // value type, so they are spelled as their values).
        readonly property int mpeg4Audio: 7
        readonly property int aacCodec: 1
        readonly property int encode: 0
        property bool recording: false
        property bool pendingSend: false
        property bool waiting: false
        property int elapsedMs: 0
        // A start asked for while the last clip was still being completed.
        property bool startQueued: false
        // The recorder reported an error during the current start.
        property bool errorDuringStart: false
        // The clip being written, and the clips handed over (deleted when
        // the recorder goes).
        property url currentFile
        property var sentFiles: []
        property bool gone: false
        // A silent recording is being stopped to go on with a fresh
        // microphone; the recorder stopped while the recording goes on; the
        // times it stopped by itself since the last sound.
        property bool reopening: false
        property bool recordOnPending: false
        property int stopsByItself: 0
        // The recorder stopped a moment ago and may still report it again.
        property bool settling: false
        // How long a new recording waits for its first sound before its
        // microphone is opened afresh, and the longest such wait.
        readonly property int firstSoundWait: 1500
        readonly property int longestSoundWait: 4000
        // The recorder, untyped: Qt 6.4's qmllint cannot read the type of
        // its 64-bit duration.
        readonly property var untypedRecorder: voiceRecorder
        // Whether sound has reached the recorder in this clip.
        function soundCame() {
            return untypedRecorder.duration > 0
        }
    }

    // --- the microphone -----------------------------------------------------------
    // The first input whose description equals `description` exactly, else
    // `defaultInput`.
    function pickDevice(inputs, defaultInput, description) {
        const list = inputs || []
        for (let i = 0; i < list.length; ++i) {
            if (list[i].description === description)
                return list[i]
        }
        return defaultInput
    }

    // The microphone to record from: the saved one when present, else the
    // system default. The device list and the setting are read afresh (the
    // platform announces no device change, and another settings object's
    // write is not seen by this one's property).
    function pickMicDevice() {
        const saved = micSettings.value("preferredDescription", micSettings.preferredDescription)
        return pickDevice(chatMediaDevices.audioInputs, chatMediaDevices.defaultAudioInput,
                          saved === undefined || saved === null ? "" : String(saved))
    }

    // --- operations ---------------------------------------------------------------
    // The microphone face of the send button.
    function startVoiceRecording() {
        if (_private.recording || _private.waiting || _private.startQueued)
            return
        // The last clip is still being completed: start once it is, so a
        // clip sent a moment ago is never dropped.
        if (voiceRecorder.recorderState !== MediaRecorder.StoppedState || _private.settling) {
            _private.startQueued = true
            return
        }
        _private.waiting = true
        recorder.permissionRequested()
    }

    // The page's handler of the session's permission answer.
    function handleMediaPermissionResult(granted) {
        if (!_private.waiting)
            return
        _private.waiting = false
        if (granted)
            beginRecordingAfterPermissionGranted()
        else
            recorder.failed(qsTr("Microphone permission denied -- allow it in your device settings to send voice messages."))
    }

    function beginRecordingAfterPermissionGranted() {
        _private.elapsedMs = 0
        _private.pendingSend = false
        if (!recorder.aacAvailable) {
            recorder.failed(qsTr("Couldn't record voice message: %1")
                            .arg(qsTr("AAC audio encoding isn't available on this system.")))
            return
        }
        if (!recordNewClip())
            return
        voiceTimer.start()
        _private.recording = true
        _private.stopsByItself = 0
        micWatchdog.interval = _private.firstSoundWait
        micWatchdog.start()
    }

    // The trash button of the recording bar.
    function cancelVoiceRecording() {
        voiceTimer.stop()
        micWatchdog.stop()
        _private.recording = false
        _private.pendingSend = false
        stopRecorder()
    }

    // The "Send" button of the recording bar: the clip is handed over once
    // the recorder reports that it has stopped.
    function finishVoiceRecording() {
        voiceTimer.stop()
        micWatchdog.stop()
        _private.recording = false
        _private.pendingSend = true
        stopRecorder()
    }

    // One tick of the counter.
    function tick() {
        _private.elapsedMs += voiceTimer.interval
    }

    // --- internals ------------------------------------------------------------------
    // Opens the microphone unless it is open and starts the recorder on a new
    // clip file; false when the start failed (already reported).
    function recordNewClip() {
        const location = TakeFolder.urlFor("kavlo_voice_" + Date.now() + ".m4a")
        if (String(location) === "") {
            voiceTimer.stop()
            _private.recording = false
            recorder.failed(qsTr("Couldn't record voice message: %1")
                            .arg(qsTr("No private folder for recordings could be made.")))
            return false
        }
        _private.currentFile = location
        voiceRecorder.outputLocation = location
        if (!captureSession.audioInput)
            captureSession.audioInput = audioInputComponent.createObject(recorder, { device: pickMicDevice() })
        _private.errorDuringStart = false
        voiceRecorder.record()
        return !_private.errorDuringStart
    }

    // A recording whose microphone has passed no sound on yet goes on with a
    // fresh microphone. GStreamer's PulseAudio source can die quietly when the
    // recorder links in while it starts (a busy machine makes that likelier):
    // either it never settles its format, or its first sound meets the
    // half-linked encoder and it stops for good. The clip would be empty.
    // The recording bar and its count go on; each further wait is twice as
    // long (up to 4 s), so a microphone that is merely slow to start is not
    // reopened over and over.
    function reopenSilentMicrophone() {
        if (!_private.recording || _private.soundCame()
                || voiceRecorder.recorderState !== MediaRecorder.RecordingState)
            return
        _private.reopening = true
        _private.stopsByItself = 0
        micWatchdog.interval = Math.min(micWatchdog.interval * 2, _private.longestSoundWait)
        voiceRecorder.stop()
    }

    // Stops the recorder; one that has stopped already (its recording was
    // about to go on into a new clip) is reported stopped at once.
    function stopRecorder() {
        _private.reopening = false
        if (voiceRecorder.recorderState === MediaRecorder.StoppedState) {
            if (_private.recordOnPending) {
                _private.recordOnPending = false
                recorderStopped()
            }
        } else {
            voiceRecorder.stop()
        }
    }

    // The recorder stopped while the recording goes on: the clip so far is
    // dropped and the recording goes on into a new one, with a fresh
    // microphone when the old one was silent.
    function recordOn() {
        const fresh = _private.reopening
        _private.reopening = false
        if (!fresh) {
            // It stopped by itself, which nothing should make it do.
            _private.stopsByItself += 1
            if (_private.stopsByItself > 2) {
                voiceTimer.stop()
                _private.recording = false
                _private.pendingSend = false
                recorder.failed(qsTr("Couldn't record voice message: %1")
                                .arg(qsTr("The recorder keeps stopping.")))
                recorderStopped()
                return
            }
        }
        dropAudioInput()
        if (String(_private.currentFile) !== "")
            TakeFolder.remove(_private.currentFile)
        _private.currentFile = ""
        if (recordNewClip())
            micWatchdog.start()
    }

    // What waits for the recorder to settle after a stop: Qt reports the end
    // of a clip twice, and its second report also ends a recording begun in
    // between (leaving the capture session half linked). So neither a start
    // tapped while the last clip was completed nor a restart begins before
    // the second report has come.
    function recorderSettled() {
        _private.settling = false
        if (_private.recordOnPending) {
            _private.recordOnPending = false
            if (_private.recording)
                recordOn()
        } else if (_private.startQueued) {
            _private.startQueued = false
            startVoiceRecording()
        }
    }

    function dropAudioInput() {
        const input = captureSession.audioInput
        if (input) {
            captureSession.audioInput = null
            input.destroy()
        }
    }

    function recorderStopped() {
        micWatchdog.stop()
        // The page is going: nothing is sent any more.
        if (_private.gone)
            return
        _private.settling = true
        settleTimer.restart()
        if (_private.recording) {
            _private.recordOnPending = true
            return
        }
        const file = String(voiceRecorder.actualLocation) !== "" ? voiceRecorder.actualLocation
                                                                 : _private.currentFile
        dropAudioInput()
        const send = _private.pendingSend && _private.elapsedMs >= 400
        _private.pendingSend = false
        if (send) {
            TakeFolder.protect(file)
            _private.sentFiles = _private.sentFiles.concat([file])
            recorder.clipReady(file, _private.elapsedMs)
        } else if (String(file) !== "") {
            TakeFolder.remove(file)
        }
        _private.currentFile = ""
    }

    Settings {
        id: micSettings
        category: "audio"
        property string preferredDescription: ""
    }

    MediaDevices {
        id: chatMediaDevices
    }

    Component {
        id: audioInputComponent
        AudioInput {}
    }

    CaptureSession {
        id: captureSession
        recorder: MediaRecorder {
            id: voiceRecorder
            mediaFormat {
                fileFormat: _private.mpeg4Audio
                audioCodec: _private.aacCodec
            }

            onRecorderStateChanged: {
                if (recorderState === MediaRecorder.StoppedState)
                    recorder.recorderStopped()
            }

            onDurationChanged: {
                if (_private.soundCame()) {
                    micWatchdog.stop()
                    _private.stopsByItself = 0
                }
            }

            onErrorOccurred: (error, errorString) => {
                _private.errorDuringStart = true
                voiceTimer.stop()
                micWatchdog.stop()
                _private.reopening = false
                _private.recording = false
                _private.pendingSend = false
                recorder.failed(qsTr("Couldn't record voice message: %1").arg(errorString))
                // Free the microphone; a clip that failed is never sent.
                if (recorderState !== MediaRecorder.StoppedState)
                    stop()
                else
                    recorder.recorderStopped()
            }
        }
    }

    Timer {
        id: voiceTimer
        interval: 200
        repeat: true
        onTriggered: recorder.tick()
    }

    Timer {
        id: micWatchdog
        onTriggered: recorder.reopenSilentMicrophone()
    }

    Timer {
        id: settleTimer
        interval: 250
        onTriggered: recorder.recorderSettled()
    }

    Component.onDestruction: {
        _private.gone = true
        // Nothing is sent once the page goes; no clip of it stays behind.
        const files = _private.sentFiles.concat([_private.currentFile])
        for (let i = 0; i < files.length; ++i) {
            if (String(files[i]) !== "")
                TakeFolder.remove(files[i])
        }
    }
}
