import QtQuick
import QtMultimedia
import QtTest
import Qt.labs.settings
import Kavlo
import "qrc:/qt/qml/Kavlo/qml/conversation"

// The shared voice recorder on the program's own PulseAudio server (default
// input "VirtualMic", a second one "OtherMic"). The harness answers the
// permission request inside the request, as the desktop session does,
// unless told otherwise.
Item {
    id: root
    width: 400
    height: 200

    Component {
        id: recorderComponent
        VoiceRecorder {
            id: rec
            property var clips: []
            property var errors: []
            property int requests: 0
            // undefined: no answer; true/false: answered inside the request.
            property var answer: true
            onPermissionRequested: {
                requests += 1
                if (answer !== undefined)
                    handleMediaPermissionResult(answer)
            }
            onClipReady: (fileUrl, durationMs) => clips = clips.concat([{ url: String(fileUrl), durationMs: durationMs }])
            onFailed: message => errors = errors.concat([message])
        }
    }

    // Another settings object of the same category, as the settings page has.
    Settings {
        id: otherSettings
        category: "audio"
        property string preferredDescription: ""
    }

    TestCase {
        id: tc
        name: "VoiceRecorder"
        when: windowShown

        property var rec

        // The platform lists the server's devices a moment after start.
        function initTestCase() {
            const probe = createTemporaryObject(recorderComponent, root)
            tryVerify(() => probe.chatMediaDevices.audioInputs.map(d => d.description).indexOf("OtherMic") >= 0
                      && probe.chatMediaDevices.defaultAudioInput.description === "VirtualMic", 20000)
        }

        function init() {
            rec = createTemporaryObject(recorderComponent, root)
        }

        function cleanup() {
            voice.suspendSource("virtmic", false)
            otherSettings.preferredDescription = ""
            tryVerify(() => rec === null || rec.pickMicDevice().description === "VirtualMic", 10000)
        }

        function folder() {
            return TakeFolder.folderPath()
        }

        function waitStopped() {
            tryVerify(() => rec.voiceRecorder.recorderState === MediaRecorder.StoppedState
                      && !rec.pendingSendVoice, 20000)
            tryVerify(() => rec.captureSession.audioInput === null, 20000)
        }

        // A started recording with its timer stopped: the test ticks itself.
        function beginWithTicks(ticks) {
            rec.startVoiceRecording()
            verify(rec.isRecordingVoice)
            rec.voiceTimer.stop()
            for (let i = 0; i < ticks; ++i)
                rec.tick()
        }

        function test_realRecordingIsPrivateAacAtActualLocation() {
            verify(rec.captureSession.audioInput === null, "no microphone open before a recording")
            rec.startVoiceRecording()
            compare(rec.requests, 1)
            verify(rec.isRecordingVoice)
            verify(rec.captureSession.audioInput !== null)
            compare(rec.voiceElapsedMs, 0)
            // Sound comes a moment after the start (later on a busy machine,
            // where the recorder may have to reopen a microphone that died
            // while the recorder linked in).
            tryVerify(() => rec.voiceRecorder.duration > 300, 40000)
            tryVerify(() => rec.voiceElapsedMs >= 600, 20000)
            rec.finishVoiceRecording()
            const counted = rec.voiceElapsedMs
            verify(!rec.isRecordingVoice)
            verify(rec.pendingSendVoice)
            compare(rec.clips.length, 0, "nothing is sent before the recorder has stopped")
            tryVerify(() => rec.clips.length === 1, 20000)
            waitStopped()
            const clip = rec.clips[0]
            compare(clip.durationMs, counted)
            compare(clip.durationMs % 200, 0)
            compare(clip.url, String(rec.voiceRecorder.actualLocation))
            verify(clip.url.startsWith(String(TakeFolder.urlFor("kavlo_voice_"))), clip.url)
            verify(/\/kavlo_voice_\d+\.m4a$/.test(clip.url), clip.url)
            verify(clip.url.startsWith("file://"))
            compare(fixtures.mode(clip.url), 0o600)
            compare(fixtures.mode(folder()), 0o700)
            compare(voice.esdsObjectType(clip.url), 0x40)
            verify(voice.majorBrand(clip.url) !== "")
            compare(rec.errors, [])
        }

        // A microphone that passes no sound on (here: suspended) is opened
        // afresh into a new clip while the recording and its count go on;
        // the silent clip is deleted and the sound that then comes is sent.
        function test_silentMicrophoneIsOpenedAfresh() {
            verify(voice.suspendSource("virtmic", true))
            rec.startVoiceRecording()
            verify(rec.isRecordingVoice)
            const silentInput = rec.captureSession.audioInput
            const silentFile = String(rec.voiceRecorder.outputLocation)
            tryVerify(() => rec.captureSession.audioInput !== null
                      && rec.captureSession.audioInput !== silentInput, 20000)
            verify(rec.isRecordingVoice, "the recording goes on")
            verify(rec.voiceTimer.running, "the count goes on")
            verify(String(rec.voiceRecorder.outputLocation) !== silentFile)
            verify(!fixtures.exists(silentFile), "the silent clip is deleted")
            verify(voice.suspendSource("virtmic", false))
            tryVerify(() => rec.voiceRecorder.duration > 300, 40000)
            verify(rec.voiceElapsedMs >= 1400, rec.voiceElapsedMs)
            rec.finishVoiceRecording()
            const counted = rec.voiceElapsedMs
            tryVerify(() => rec.clips.length === 1, 20000)
            waitStopped()
            compare(rec.clips[0].durationMs, counted)
            compare(rec.clips[0].url, String(rec.voiceRecorder.actualLocation))
            compare(voice.esdsObjectType(rec.clips[0].url), 0x40)
            compare(fixtures.entries(folder()).length, 1, "only the sent clip is left")
            compare(rec.errors, [])
        }

        // Send or trash while the silent microphone's clip has stopped and
        // the next one has not begun: the recording ends at once, nothing
        // starts afterwards.
        function test_endWhileReopening_data() {
            return [
                { tag: "Send", send: true },
                { tag: "trash", send: false }
            ]
        }

        function test_endWhileReopening(data) {
            rec.settleTimer.interval = 60000
            verify(voice.suspendSource("virtmic", true))
            beginWithTicks(3)
            tryVerify(() => rec.voiceRecorder.recorderState === MediaRecorder.StoppedState, 20000)
            verify(rec.isRecordingVoice)
            if (data.send)
                rec.finishVoiceRecording()
            else
                rec.cancelVoiceRecording()
            verify(!rec.isRecordingVoice)
            verify(!rec.pendingSendVoice)
            verify(rec.captureSession.audioInput === null, "the microphone is closed")
            compare(rec.clips.length, data.send ? 1 : 0)
            if (data.send) {
                compare(rec.clips[0].durationMs, 600)
                verify(fixtures.exists(rec.clips[0].url))
            } else {
                compare(fixtures.entries(folder()), [])
            }
            rec.settleTimer.interval = 10
            wait(200)
            compare(rec.voiceRecorder.recorderState, MediaRecorder.StoppedState, "nothing starts again")
            compare(rec.errors, [])
        }

        function test_tickRule_data() {
            return [
                { tag: "one tick is dropped", ticks: 1, sent: false },
                { tag: "two ticks are sent", ticks: 2, sent: true },
                { tag: "five ticks", ticks: 5, sent: true }
            ]
        }

        function test_tickRule(data) {
            beginWithTicks(data.ticks)
            const file = String(rec.voiceRecorder.outputLocation)
            rec.finishVoiceRecording()
            waitStopped()
            if (data.sent) {
                compare(rec.clips.length, 1)
                compare(rec.clips[0].durationMs, 200 * data.ticks)
            } else {
                compare(rec.clips.length, 0)
                verify(!fixtures.exists(file), "a dropped clip is deleted")
            }
            compare(rec.errors, [])
        }

        function test_trashSendsNothingAndDeletes() {
            beginWithTicks(4)
            const file = String(rec.voiceRecorder.outputLocation)
            rec.cancelVoiceRecording()
            verify(!rec.isRecordingVoice)
            verify(!rec.pendingSendVoice)
            waitStopped()
            compare(rec.clips.length, 0)
            verify(!fixtures.exists(file))
            compare(fixtures.entries(folder()), [])
        }

        function test_errors_data() {
            return [
                { tag: "while recording", afterSend: false },
                { tag: "after Send, before the stop", afterSend: true }
            ]
        }

        function test_errors(data) {
            beginWithTicks(3)
            if (data.afterSend)
                rec.finishVoiceRecording()
            rec.voiceRecorder.errorOccurred(MediaRecorder.ResourceError, "the device went away")
            verify(!rec.isRecordingVoice)
            verify(!rec.pendingSendVoice)
            verify(!rec.voiceTimer.running)
            compare(rec.errors, ["Couldn't record voice message: the device went away"])
            waitStopped()
            compare(rec.clips.length, 0)
            compare(fixtures.entries(folder()), [])
        }

        function test_permissionStates() {
            rec.answer = undefined
            rec.startVoiceRecording()
            verify(rec.waitingForMicPermission)
            rec.startVoiceRecording()
            compare(rec.requests, 1, "a tap while waiting asks nothing more")
            rec.handleMediaPermissionResult(false)
            verify(!rec.waitingForMicPermission)
            verify(!rec.isRecordingVoice)
            compare(rec.errors, ["Microphone permission denied -- allow it in your device settings to send voice messages."])
            rec.handleMediaPermissionResult(true)
            verify(!rec.isRecordingVoice, "an answer nobody waits for starts nothing")
            verify(rec.captureSession.audioInput === null)

            rec.answer = true
            rec.startVoiceRecording()
            verify(rec.isRecordingVoice)
            rec.startVoiceRecording()
            compare(rec.requests, 2, "a tap while recording asks nothing")
            rec.handleMediaPermissionResult(true)
            verify(rec.isRecordingVoice)
            rec.cancelVoiceRecording()
            waitStopped()
        }

        function test_startWhileFinishingKeepsTheClip() {
            beginWithTicks(2)
            rec.finishVoiceRecording()
            rec.startVoiceRecording()
            compare(rec.requests, 1, "the start waits for the stopped report")
            tryVerify(() => rec.clips.length === 1, 20000)
            compare(rec.clips[0].durationMs, 400)
            tryCompare(rec, "isRecordingVoice", true, 20000)
            compare(rec.requests, 2)
            compare(rec.voiceElapsedMs, 0)
            // The new recording really records (the last clip's end, which
            // Qt reports twice, does not end it too).
            tryVerify(() => rec.voiceRecorder.duration > 300, 40000)
            compare(rec.voiceRecorder.recorderState, MediaRecorder.RecordingState)
            verify(rec.isRecordingVoice)
            rec.cancelVoiceRecording()
            waitStopped()
        }

        function test_pickDevice_data() {
            const a = { description: "Desk" }, b = { description: "Headset" }, b2 = { description: "Headset" }
            const d = { description: "Default" }
            return [
                { tag: "saved present", list: [a, b], saved: "Headset", expected: b },
                { tag: "saved absent", list: [a, b], saved: "Gone", expected: d },
                { tag: "nothing saved", list: [a, b], saved: "", expected: d },
                { tag: "case matters", list: [a, b], saved: "headset", expected: d },
                { tag: "first of two", list: [a, b, b2], saved: "Headset", expected: b },
                { tag: "no inputs", list: [], saved: "Desk", expected: d }
            ].map(row => Object.assign(row, { fallback: d }))
        }

        function test_pickDevice(data) {
            verify(rec.pickDevice(data.list, data.fallback, data.saved) === data.expected)
        }

        function test_pickMicDeviceReadsDevicesAndSettingAfresh() {
            const names = rec.chatMediaDevices.audioInputs.map(d => d.description)
            verify(names.indexOf("OtherMic") >= 0, names)
            compare(rec.pickMicDevice().description, "VirtualMic")
            // Written by another settings object (the settings page's; it
            // stores its change a moment later).
            otherSettings.preferredDescription = "OtherMic"
            tryVerify(() => rec.pickMicDevice().description === "OtherMic", 10000)
            otherSettings.preferredDescription = "Unplugged Mic"
            tryVerify(() => rec.pickMicDevice().description === "VirtualMic", 10000)
            otherSettings.preferredDescription = "OtherMic"
            tryVerify(() => rec.pickMicDevice().description === "OtherMic", 10000)
            rec.startVoiceRecording()
            compare(rec.captureSession.audioInput.device.description, "OtherMic")
            rec.cancelVoiceRecording()
            waitStopped()
        }

        function test_sentClipsGoWithTheRecorder() {
            beginWithTicks(2)
            rec.finishVoiceRecording()
            tryVerify(() => rec.clips.length === 1, 20000)
            waitStopped()
            const file = rec.clips[0].url
            verify(fixtures.exists(file))
            rec.destroy()
            tryVerify(() => !fixtures.exists(file), 20000)
        }
    }
}
