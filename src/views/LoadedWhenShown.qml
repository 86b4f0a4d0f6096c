import QtQuick

// Content that is made the first time it shows and kept from then on, so that a view the
// first frame does not show costs that frame nothing (not even its fonts).
Loader {
    active: visible || item !== null
}
