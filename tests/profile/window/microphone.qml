import QtQuick
import QtTest
import Kavlo

// The settings page over the system's own device lists, with a virtual
// microphone ("VirtualMic", a PulseAudio null sink's remapped monitor that
// with-virtual-mic.sh sets up): it is listed, picked and stored; the script
// then finds it in the settings file.
Item {
    id: root
    width: 420
    height: 1400

    Component { id: pageComponent; SettingsPage { width: root.width; height: root.height } }

    TestCase {
        name: "SettingsDevices"
        when: windowShown

        function initTestCase() {
            Qt.application.organization = "KavloTest"
            Qt.application.name = "tst_profile_microphone"
            Qt.application.version = "2.1.3"
        }

        function test_virtual_microphone() {
            const page = createTemporaryObject(pageComponent, root)
            const mic = findChild(page, "micBox")
            tryVerify(() => page.microphones.indexOf("VirtualMic") >= 0, 20000,
                      "the virtual microphone is not listed: " + JSON.stringify(page.microphones))
            compare(mic.displayText, "System default") // nothing stored yet
            const index = page.microphones.indexOf("VirtualMic")
            compare(mic.textAt(index), "VirtualMic")
            mic.activated(index)
            compare(mic.displayText, "VirtualMic")
        }

        function test_no_camera() {
            const page = createTemporaryObject(pageComponent, root)
            const camera = findChild(page, "cameraBox")
            if (page.cameras.length > 0)
                skip("this machine has a camera; the empty case is tested over a provided list")
            // No camera exists here (no v4l2loopback): the box is empty and
            // shows the system's default; a provided list is tested in
            // tests/profile/tst_SettingsPage.qml.
            compare(camera.count, 0)
            compare(camera.displayText, "System default")
        }
    }
}
