import QtQuick
import QtTest
import Kavlo

// Alice and Bob, each on a real conversation page with a real session
// object, against the local chat service: a voice clip recorded on the
// program's virtual microphone and a picked photo go from Alice to Bob.
Item {
    id: root
    width: 1200
    height: 760

    ChatPage {
        id: alicePage
        width: 600
        height: 760
        session: aliceSession
        friendUsername: "bob"
        friendDisplayName: "Bob"
    }

    ChatPage {
        id: bobPage
        x: 600
        width: 600
        height: 760
        session: bobSession
        friendUsername: "alice"
        friendDisplayName: "Alice"
    }

    SignalSpy {
        id: playingSpy
        signalName: "playingChanged"
    }

    TestCase {
        name: "MediaE2e"
        when: windowShown

        function rowOfType(page, type) {
            const model = findChild(page, "messageList").model
            for (let i = model.count - 1; i >= 0; --i) {
                if (model.get(i).type === type)
                    return model.get(i)
            }
            return null
        }

        function delegateOfType(page, type) {
            const list = findChild(page, "messageList")
            for (let i = list.count - 1; i >= 0; --i) {
                const item = list.itemAtIndex(i)
                if (item && item.type === type)
                    return item
            }
            return null
        }

        function initTestCase() {
            verify(serviceReady, "the local chat service runs with two friends signed in")
            tryCompare(alicePage, "loadingMessages", false, 20000)
            tryCompare(bobPage, "loadingMessages", false, 20000)
        }

        function test_voiceClipReachesBobAndPlays() {
            mouseClick(findChild(alicePage, "sendArea"))
            verify(alicePage.isRecordingVoice, "the desktop grants the microphone at once")
            const recorder = alicePage.voiceRecorder
            // About a second of sound in the file. The virtual source starts
            // late; now and then GStreamer's pipeline starts without passing
            // sound on, and a second start then works.
            let attempt = 0
            while (true) {
                attempt += 1
                const started = Date.now()
                tryVerify(() => recorder.voiceRecorder.duration >= 1000 || Date.now() - started > 20000, 30000)
                if (recorder.voiceRecorder.duration >= 1000)
                    break
                verify(attempt < 2, "no sound reached the recorder twice")
                console.warn("no sound reached the recorder in 20 s; starting again")
                alicePage.cancelVoiceRecording()
                tryVerify(() => !alicePage.pendingSendVoice && recorder.captureSession.audioInput === null, 20000)
                mouseClick(findChild(alicePage, "sendArea"))
                verify(alicePage.isRecordingVoice)
            }
            mouseClick(alicePage.recordingBar.sendButton)
            const counted = alicePage.voiceElapsedMs
            verify(counted >= 400)

            // Alice's own row, then its id from the service.
            tryVerify(() => rowOfType(alicePage, "voice") !== null, 20000, "the clip was sent")
            const sent = rowOfType(alicePage, "voice")
            compare(sent.durationMs, counted)
            tryVerify(() => rowOfType(alicePage, "voice").msgId > 0, 20000, "the service took it")

            // Bob's row: the length as counted and the very bytes recorded.
            tryVerify(() => rowOfType(bobPage, "voice") !== null, 20000, "Bob received it")
            const received = rowOfType(bobPage, "voice")
            compare(received.mine, false)
            compare(received.durationMs, counted)
            verify(received.voiceUrl !== "", "the clip was opened")
            verify(received.voiceUrl !== sent.voiceUrl)
            compare(voice.base64(received.voiceUrl), voice.base64(sent.voiceUrl))

            tryVerify(() => delegateOfType(bobPage, "voice") !== null, 20000)
            const content = delegateOfType(bobPage, "voice").bubble.voiceContent
            compare(content.durationLabel.text, bobPage.formatDuration(counted))
            verify(content.player === null, "no player before the press")

            // Bob plays it: it starts, its length becomes known, it ends.
            playingSpy.target = content
            playingSpy.clear()
            mouseClick(content.playButton)
            verify(content.player !== null)
            compare(String(content.player.source), received.voiceUrl)
            tryVerify(() => playingSpy.count >= 1, 20000, "the clip started")
            tryVerify(() => content.player.duration > 0, 20000, "the player read the clip")
            tryVerify(() => playingSpy.count >= 2 && !content.playing, 20000, "the clip played to its end")
            compare(content.durationLabel.text, bobPage.formatDuration(counted))
            playingSpy.target = null
        }

        function test_pngNamedJpgReachesBobAsPng() {
            // A PNG picture whose name says JPEG.
            const png = fixtures.halves("picked.png", 64, 48, "#E03030", "#3050E0")
            const picked = voice.copyAs(png, fixtures.folder + "/holiday.jpg")
            verify(String(picked).endsWith("/holiday.jpg"))
            const bytes = voice.base64(picked)
            verify(bytes.startsWith("iVBORw0KGgo"), "the file holds a PNG")

            alicePage.part("fileDialog").selectedFile = picked
            alicePage.part("fileDialog").accepted()
            const own = rowOfType(alicePage, "image")
            verify(own !== null)
            compare(own.imageUrl, String(picked))
            tryVerify(() => rowOfType(alicePage, "image").msgId > 0, 20000, "the service took it")

            tryVerify(() => rowOfType(bobPage, "image") !== null, 20000, "Bob received it")
            const received = rowOfType(bobPage, "image")
            compare(received.mine, false)
            const prefix = "data:image/png;base64,"
            compare(received.imageUrl.substring(0, prefix.length), prefix, "the type found from the bytes")
            verify(received.imageUrl.substring(prefix.length) === bytes, "the same bytes")
        }
    }
}
