import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtMultimedia
import QtTest
import Kavlo
import "qrc:/qt/qml/Kavlo/qml/conversation/directemojis.js" as DirectEmojis

// Not a test: saves pictures of the media and reaction widgets in the
// palettes "kavlo" and "paper" into the working directory. Run by
// scripts/screenshots media in an X server with a PulseAudio sink.
Item {
    id: root
    width: 200
    height: 100

    // The widgets in a window of their own that sets the style as the main
    // window does, so the popups on its overlay inherit it as in the program.
    ApplicationWindow {
        id: appWindow
        width: 1180
        height: 760
        visible: true
        color: Theme.bg
        Material.theme: Theme.isDark ? Material.Dark : Material.Light
        Material.background: Theme.bg
        Material.foreground: Theme.textPrimary
        Material.accent: Theme.accent

        // What lies beneath the popups: a page with some text.
        Column {
            x: 32
            y: 32
            spacing: 12
            Repeater {
                model: ["Bob", "Lunch on Friday?", "Sure, the usual place.", "See you there."]
                Label {
                    required property string modelData
                    text: modelData
                    color: Theme.textPrimary
                    font.pixelSize: 15
                }
            }
        }

        // A landscape drawn here and saved as the viewer's photo.
        Item {
            id: scene
            width: 1200
            height: 800
            visible: false
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "#2B5C9E" }
                    GradientStop { position: 0.6; color: "#F0B46A" }
                }
            }
            Rectangle { x: 820; y: 180; width: 160; height: 160; radius: 80; color: "#FFE9A8" }
            Rectangle { x: -200; y: 480; width: 900; height: 700; radius: 350; color: "#3E7A4A" }
            Rectangle { x: 450; y: 540; width: 1100; height: 700; radius: 350; color: "#2F6640" }
            Rectangle { x: 300; y: 420; width: 24; height: 140; color: "#5A3A22" }
            Rectangle { x: 252; y: 330; width: 120; height: 130; radius: 60; color: "#24532F" }
        }

        ImageViewer { id: imageViewer }
        VideoViewer { id: videoViewer }
        EmojiPickerSheet { id: sheet }
        ReactionDetailsPopup { id: details }
    }

    TestCase {
        name: "MediaShots"
        when: windowShown

        readonly property string picture: "qrc:/qt/qml/Kavlo/assets/logo-512.png"
        property string photo: ""

        function save(name) {
            wait(400)
            grabImage(appWindow.contentItem).save(name + "-" + Theme.currentId + ".png")
        }

        function initTestCase() {
            tryVerify(() => appWindow.visible && appWindow.contentItem.width === 1180, 10000)
            wait(300)
            scene.visible = true
            let done = false
            const path = fixtures.folder + "/landscape.png"
            scene.grabToImage(result => { result.saveToFile(path); done = true })
            tryVerify(() => done, 10000)
            scene.visible = false
            photo = "file://" + path
        }

        function shootViewers() {
            imageViewer.show(photo)
            const image = findChild(imageViewer.contentItem, "photo")
            tryCompare(image, "status", Image.Ready, 10000)
            save("viewer-image")
            for (let i = 0; i < 3; ++i)
                mouseClick(findChild(imageViewer.contentItem, "zoomInButton"))
            image.x = image.centerX + image.maxOffsetX * 0.6
            image.y = image.centerY - image.maxOffsetY * 0.4
            save("viewer-image-zoomed")
            imageViewer.close()

            const player = findChild(videoViewer, "player")
            videoViewer.show(fixtures.clip("shot.mp4", 8, 640, 360))
            tryVerify(() => player.position > 2200, 20000)
            save("viewer-video")
            videoViewer.show(fixtures.junk("broken.mp4"))
            tryVerify(() => findChild(videoViewer.contentItem, "playbackError").text.length > 0, 20000)
            save("viewer-video-error")
            videoViewer.close()
        }

        function shootReactionWidgets() {
            const categories = []
            for (let i = 0; i < DirectEmojis.names.length; ++i)
                categories.push({ name: DirectEmojis.names[i], icon: DirectEmojis.emojis[i][0],
                                  emojis: DirectEmojis.emojis[i] })
            sheet.openFor(categories)
            tryCompare(sheet, "opened", true, 10000)
            save("emoji-sheet")
            sheet.close()
            tryCompare(sheet, "visible", false, 10000)

            details.show([
                { userId: 2, displayName: "Bob Builder", avatarUrl: "", emoji: "👍",
                  createdAt: "2025-03-04 17:05:09", mine: false },
                { userId: 3, displayName: "Carol", avatarUrl: picture, emoji: "❤️",
                  createdAt: "2025-03-04 17:12:40", mine: false },
                { userId: 4, displayName: "😀 Dave", avatarUrl: "", emoji: "😂",
                  createdAt: "2025-03-04 16:58:02", mine: false },
                { userId: 1, displayName: "Alice Liddell with a rather long display name", avatarUrl: "",
                  emoji: "🎉", createdAt: "", mine: true },
                { userId: 5, displayName: "", avatarUrl: "", emoji: "🔥",
                  createdAt: "2025-03-03 09:30:00", mine: false }
            ])
            tryCompare(details, "opened", true, 10000)
            save("reaction-details")
            details.close()
            tryCompare(details, "visible", false, 10000)
        }

        function test_shots() {
            for (const id of ["kavlo", "paper"]) {
                Theme.currentId = id
                shootViewers()
                shootReactionWidgets()
            }
            const player = findChild(videoViewer, "player")
            player.source = ""
            tryCompare(player, "mediaStatus", MediaPlayer.NoMedia, 10000)
        }
    }
}
