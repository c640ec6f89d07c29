pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kavlo
import "../controls"

// The add-friend row: a user name field that searches as one types (300 ms
// after the last key) with its suggestions under it, and "ADD", which sends
// a friend request to the name in the field.
RowLayout {
    id: addRow

    property var session: null
    // The last search's results, shown as suggestions while the field has
    // the focus.
    property var searchResults: []
    // The first results for the focused field make the suggestions popup.
    readonly property bool suggestionsWanted: addField.activeFocus && searchResults.length > 0

    // The suggestions are done with (a pick, a sent request): the page
    // empties the results.
    signal resultsCleared()
    signal openUserProfile(string username)

    // The suggestions popup, made first when it does not exist yet.
    function suggestions() {
        return suggestionsPart.get()
    }

    spacing: 8
    onSuggestionsWantedChanged: {
        if (suggestionsWanted)
            suggestionsPart.get()
    }

    Timer {
        id: searchDebounce
        objectName: "searchDebounce"
        interval: 300
        onTriggered: addRow.session.searchUsers(addField.text)
    }

    FieldBox {
        id: addFieldBox
        objectName: "addFieldBox"
        Layout.fillWidth: true
        Layout.preferredHeight: 42
        input: addField
        animated: false

        FieldInput {
            id: addField
            objectName: "addField"
            anchors.leftMargin: 12
            rightInset: 12
            font.pixelSize: 14
            placeholder: qsTr("Add friend by username")
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText

            Accessible.role: Accessible.EditableText
            Accessible.name: placeholder

            onTextChanged: searchDebounce.restart()
            onAccepted: addButton.trigger()
        }

        // Made the first time there are results to show in the focused
        // field (part()), then kept.
        OnDemand {
            id: suggestionsPart
            owner: addFieldBox
            SearchSuggestions {
                objectName: "searchDropdown"
                x: 0
                y: addFieldBox.height + 4
                width: addFieldBox.width
                results: addRow.searchResults
                wanted: addField.activeFocus
                onPicked: username => {
                    addField.text = username
                    addRow.resultsCleared()
                    addField.focus = false
                }
                onProfileRequested: username => addRow.openUserProfile(username)
            }
        }
    }

    FlatButton {
        id: addButton
        objectName: "addButton"

        function trigger() {
            if (addField.text.length === 0)
                return
            addRow.session.sendFriendRequest(addField.text)
            addField.text = ""
            addRow.resultsCleared()
        }

        Layout.preferredWidth: 64
        Layout.preferredHeight: 42
        radius: 10
        color: pressed ? Qt.darker(Theme.accent, 1.15) : Theme.accent
        text: qsTr("ADD")
        textColor: Theme.accentText
        pixelSize: 12
        bold: true
        onClicked: trigger()
    }
}
