import QtQuick

// A filled rectangle with only its top corners rounded: the title strip of a rounded card.
Item {
    id: strip
    property real radius: 8
    property color color: "transparent"

    Item {
        width: strip.width
        height: strip.radius
        clip: true
        Rectangle {
            width: strip.width
            height: strip.radius * 2
            radius: strip.radius
            color: strip.color
        }
    }
    Rectangle {
        y: strip.radius
        width: strip.width
        height: Math.max(0, strip.height - strip.radius)
        color: strip.color
    }
}
