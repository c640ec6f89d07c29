import QtQuick
import QtQuick.Controls
import Kavlo

// The small upper-case heading of a section, with 8 px extra room above it.
Label {
    topPadding: 8
    font.pixelSize: 12
    font.bold: true
    font.letterSpacing: 1
    font.capitalization: Font.AllUppercase
    color: Theme.textSecondary
}
