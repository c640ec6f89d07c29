import QtQuick

// A part of a page that is made the first time it is asked for and kept from
// then on: a popup, a dialog or a pane that the page's first frame does not
// show. The declaration inside is the part's component; `object` is null
// until get() (or make) has made it, with `owner` as its parent.
QtObject {
    id: holder

    default property Component component: null
    // The made part's parent: the page (a popup then finds its window and
    // its overlay through it).
    property QtObject owner: null
    // The made part, null until it is first asked for.
    property var object: null

    // The part, made first when it does not exist yet; null when its
    // component cannot be made (the reason is in the warning log).
    function get() {
        if (object === null && component !== null) {
            const made = component.createObject(owner)
            if (made === null)
                console.warn("OnDemand: a part could not be made:", component.errorString())
            object = made
        }
        return object
    }
}
