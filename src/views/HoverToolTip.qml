import QtQuick

// A HudToolTip for the item it is declared in, made the first time it is to show: the first
// frame creates no tooltip, and loads none of the templates they are built on.
Loader {
    id: loader
    // Whether the tooltip shows (after the tooltip's delay).
    required property bool shown
    property string text
    property string toolTipName

    active: shown || item !== null
    source: "HudToolTip.qml"
    onLoaded: {
        item.objectName = toolTipName
        item.parent = loader.parent
        item.text = Qt.binding(() => loader.text)
        item.visible = Qt.binding(() => loader.shown)
    }
}
