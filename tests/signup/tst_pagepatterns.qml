import QtQuick
import QtQuick.Layouts
import QtTest
import Kavlo
import "qrc:/qt/qml/Kavlo/qml/controls"

// The page patterns shared by the registration, profile and settings pages.
Item {
    id: root
    width: 1280
    height: 800

    Component {
        id: headerComponent
        PageHeader { width: 400; title: "Profile" }
    }
    Component {
        id: tileComponent
        AvatarTile {}
    }
    Component {
        id: columnComponent
        Item {
            anchors.fill: parent
            PageColumn {
                objectName: "column"
                Item { Layout.fillWidth: true; Layout.preferredHeight: 30 }
                Item { objectName: "filler"; Layout.fillHeight: true }
            }
        }
    }

    SignalSpy { id: backSpy; signalName: "back" }
    SignalSpy { id: tapSpy; signalName: "tapped" }

    TestCase {
        name: "PagePatterns"
        when: windowShown

        function test_header_chevron() {
            const header = createTemporaryObject(headerComponent, root)
            backSpy.target = header
            backSpy.clear()
            const chevron = findChild(header, "backChevron")
            // The tap area reaches 10 px beyond the chevron on every side.
            mouseClick(chevron, -9, chevron.height / 2)
            mouseClick(chevron, chevron.width / 2, chevron.height + 9)
            compare(backSpy.count, 2)
            mouseClick(chevron, -12, chevron.height / 2)
            compare(backSpy.count, 2)
            header.backEnabled = false
            mouseClick(chevron)
            chevron.Accessible.pressAction()
            compare(backSpy.count, 2)
            compare(chevron.color, Theme.textPrimary)
            const title = findChild(header, "pageTitle")
            compare(title.x + title.width, header.width)
        }

        function test_tile_initial_data() {
            return [
                { tag: "empty name", name: "", initial: "?" },
                { tag: "lower case", name: "bob", initial: "B" },
                { tag: "accented", name: "éva", initial: "É" },
                { tag: "outside the BMP", name: "😀x", initial: "😀" },
                { tag: "flag", name: "🇳🇴 Nora", initial: "🇳🇴" },
                { tag: "skin tone", name: "👍🏽ok", initial: "👍🏽" },
                { tag: "joined emoji", name: "👩\u200D💻 dev", initial: "👩\u200D💻" },
                { tag: "combining accent", name: "e\u0301va", initial: "E\u0301" },
                { tag: "markup", name: "<b>x</b>", initial: "<" }
            ]
        }
        function test_tile_initial(data) {
            const tile = createTemporaryObject(tileComponent, root, { name: data.name })
            const label = findChild(tile, "avatarInitial")
            compare(label.text, data.initial)
            compare(label.textFormat, Text.PlainText)
            verify(label.visible)
        }

        function test_tile_taps_only_with_picture() {
            const tile = createTemporaryObject(tileComponent, root, { name: "bob" })
            tapSpy.target = tile
            tapSpy.clear()
            mouseClick(tile)
            compare(tapSpy.count, 0)
            compare(findChild(tile, "avatarArea").cursorShape, Qt.ArrowCursor)

            tile.avatarUrl = "qrc:/qt/qml/Kavlo/assets/logo-512.png"
            verify(!findChild(tile, "avatarInitial").visible)
            tryVerify(() => findChild(tile, "avatarImage").visible, 10000)
            compare(findChild(tile, "avatarArea").cursorShape, Qt.PointingHandCursor)
            mouseClick(tile)
            compare(tapSpy.count, 1)

            tile.tappable = false
            mouseClick(tile)
            compare(tapSpy.count, 1)
        }

        function test_tile_broken_picture_shows_background() {
            const tile = createTemporaryObject(tileComponent, root,
                                               { name: "bob", avatarUrl: "qrc:/no/such/picture.png" })
            const image = findChild(tile, "avatarImage")
            tryCompare(image, "status", Image.Error, 10000)
            verify(!image.visible)
            verify(!findChild(tile, "avatarInitial").visible)
        }

        function test_column_width_data() {
            return [
                { tag: "phone", width: 360, columnWidth: 320 },
                { tag: "exactly 520", width: 520, columnWidth: 480 },
                { tag: "wide", width: 1280, columnWidth: 480 }
            ]
        }
        function test_column_width(data) {
            const holder = createTemporaryObject(columnComponent, root)
            root.width = data.width
            const column = findChild(holder, "column")
            tryCompare(column, "width", data.columnWidth)
            compare(column.x, (data.width - data.columnWidth) / 2)
            compare(column.y, 20)
            compare(column.height, root.height - 40)
            // The filler takes the rest, below the first item and the spacing.
            const filler = findChild(holder, "filler")
            tryCompare(filler, "y", 30 + 16)
            compare(filler.height, column.height - 46)
            root.width = 1280
        }
    }
}
