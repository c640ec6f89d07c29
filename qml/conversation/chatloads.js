// One counter shared by every direct conversation page of the window. The
// session polls one direct conversation, the one loaded last: a page notes
// the count of its own load, so that it can tell whether another page has
// loaded since (and taken the poll over).
.pragma library

var latest = 0

function next() {
    latest += 1
    return latest
}

function current() {
    return latest
}
