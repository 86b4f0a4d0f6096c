import QtQuick

// A soft drop shadow of plain items (the software scene graph has no shader effects):
// rounded rings that spread and fade below a card.
Item {
    id: shadow
    property real radius: 8
    property real spread: 6
    property real offsetY: 3
    property real strength: 0.35

    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            readonly property real grow: shadow.spread * (index + 1) / 3
            x: -grow / 2
            y: shadow.offsetY - grow / 2
            width: shadow.width + grow
            height: shadow.height + grow
            radius: shadow.radius + grow / 2
            color: Qt.rgba(0, 0, 0, shadow.strength / 3)
        }
    }
}
