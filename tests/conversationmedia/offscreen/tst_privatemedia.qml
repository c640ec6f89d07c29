import QtQuick
import QtTest
import Kavlo

// The private media folder: made owner-only, a folder of that name that is
// not ours or too open is never used, files are made owner-only and only
// files in such a folder are deleted.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "PrivateMedia"
        when: windowShown

        property int n: 0

        function freshBase() {
            n += 1
            const base = fixtures.folder + "/tmp #" + n + " é"
            verify(voice.makeFolder(base, 0o755))
            return base
        }

        function baseUrl(base) {
            return Qt.url("file://" + encodeURI(base).replace(/#/g, "%23"))
        }

        function test_folderIsMadeOwnerOnly() {
            const base = freshBase()
            const url = PrivateMedia.fileUrl(baseUrl(base), "kavlo_voice_", ".m4a")
            const path = PrivateMedia.localPath(url)
            verify(path.startsWith(base + "/kavlo-" + voice.uid() + "/kavlo_voice_"), path)
            verify(/kavlo_voice_\d{13}\.m4a$/.test(path), path)
            compare(fixtures.mode(base + "/kavlo-" + voice.uid()), 0o700)
            verify(voice.writeFile(path, "clip"))
            verify(PrivateMedia.restrictFile(url))
            compare(fixtures.mode(path), 0o600)
            verify(PrivateMedia.removeFile(url))
            verify(!fixtures.exists(path))
        }

        function test_unsafeFolderOfThatName_data() {
            return [{ tag: "too open", link: false }, { tag: "a link", link: true }]
        }

        function test_unsafeFolderOfThatName(data) {
            const base = freshBase()
            const named = base + "/kavlo-" + voice.uid()
            if (data.link) {
                verify(voice.makeFolder(base + "/elsewhere", 0o700))
                verify(voice.makeLink(base + "/elsewhere", named))
            } else {
                verify(voice.makeFolder(named, 0o755))
            }
            const folder = PrivateMedia.localPath(PrivateMedia.folderUrl(baseUrl(base)))
            verify(folder !== "" && folder !== named, folder)
            verify(folder.startsWith(named + "-"), folder)
            compare(fixtures.mode(folder), 0o700)
            compare(fixtures.entries(base + "/elsewhere"), [])
            // The same folder again for the next file.
            compare(PrivateMedia.localPath(PrivateMedia.folderUrl(baseUrl(base))), folder)
        }

        function test_onlyPrivateFilesAreTouched() {
            const base = freshBase()
            const outside = base + "/kavlo_voice_1.m4a"
            verify(voice.writeFile(outside, "not ours to delete"))
            verify(!PrivateMedia.removeFile(Qt.url("file://" + outside)))
            verify(!PrivateMedia.restrictFile(Qt.url("file://" + outside)))
            verify(fixtures.exists(outside))
            const folder = PrivateMedia.localPath(PrivateMedia.folderUrl(baseUrl(base)))
            verify(!PrivateMedia.removeFile(Qt.url("file://" + folder + "/../kavlo_voice_1.m4a")))
            verify(fixtures.exists(outside))
        }
    }
}
