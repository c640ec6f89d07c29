import QtQuick
import QtTest

// The TestCase of screen tests, with what the tests of every page need:
//   subject                  the item child() searches when given no other
//                            (the page or popup under test)
//   child(name, from)        the item whose objectName is `name` under `from`
//                            (default: subject); the test fails when there is none
//   typeInto(name, text, from)
//                            clicks the field, checks that it took the focus and
//                            types `text` key by key after what it holds; returns it
//   replaceText(name, text, from)
//                            the same into an emptied field, which then holds `text`
//   makeSession(fixture, properties)
//                            a stand-in session (FakeSession.qml) that lives as long
//                            as the test function, synced with `fixture` (a name in
//                            fixtures/ or an object) when one is given
//   makePage(component, properties, fixture, parentItem)
//                            a page from `component` over a fresh stand-in session
//                            (`session` in `properties` unless given), made in
//                            `parentItem` (default: this case's parent); becomes subject
TestCase {
    id: screenCase

    property var subject: null

    function child(name, from) {
        const root = from || subject
        const item = findChild(root, name)
        verify(item, "no item " + name + (root && root.objectName ? " on " + root.objectName : ""))
        return item
    }

    function typeInto(name, text, from) {
        const field = child(name, from)
        mouseClick(field)
        verify(field.activeFocus, name + " took no focus")
        for (const ch of text)
            keyClick(ch)
        return field
    }

    function replaceText(name, text, from) {
        const field = child(name, from)
        mouseClick(field)
        verify(field.activeFocus, name + " took no focus")
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const ch of text)
            keyClick(ch)
        compare(field.text, text)
        return field
    }

    function makeSession(fixture, properties) {
        const session = createTemporaryObject(sessionComponent, screenCase, properties || {})
        verify(session, "no stand-in session")
        if (fixture)
            session.applySync(fixture)
        return session
    }

    function makePage(component, properties, fixture, parentItem) {
        const props = Object.assign({}, properties || {})
        if (!props.session)
            props.session = makeSession(fixture)
        else if (fixture)
            props.session.applySync(fixture)
        const page = createTemporaryObject(component, parentItem || screenCase.parent, props)
        verify(page, "the page was not made")
        subject = page
        return page
    }

    Component {
        id: sessionComponent
        FakeSession {}
    }
}
