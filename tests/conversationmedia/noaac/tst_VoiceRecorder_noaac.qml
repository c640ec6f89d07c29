import QtQuick
import QtTest
import Kavlo
import "qrc:/qt/qml/Kavlo/qml/conversation"

// With no AAC encoder offered (voaacenc hidden), a start takes the error
// path instead of writing another codec into an ".m4a".
Item {
    id: root
    width: 400
    height: 200

    VoiceRecorder {
        id: rec
        property var errors: []
        onPermissionRequested: handleMediaPermissionResult(true)
        onFailed: message => errors = errors.concat([message])
    }

    TestCase {
        name: "VoiceRecorderWithoutAac"
        when: windowShown

        function test_noAacEncoderGivesTheErrorText() {
            verify(!rec.aacAvailable)
            rec.startVoiceRecording()
            verify(!rec.isRecordingVoice)
            verify(!rec.waitingForMicPermission)
            verify(!rec.voiceTimer.running)
            verify(rec.captureSession.audioInput === null)
            compare(rec.errors, ["Couldn't record voice message: AAC audio encoding isn't available on this system."])
            compare(fixtures.entries(TakeFolder.folderPath()), [])
        }
    }
}
