import QtQuick
import QtQuick.Shapes

// A rounded rectangle filled with a linear gradient between any two corners (Rectangle's
// own gradient runs only vertically or horizontally).
Shape {
    id: shape
    property real radius: 0
    property color startColor: "transparent"
    property color endColor: "transparent"
    // Gradient ends in item coordinates; top-leading to bottom-trailing by default.
    property point gradientStart: Qt.point(0, 0)
    property point gradientEnd: Qt.point(width, height)

    readonly property real r: Math.min(radius, width / 2, height / 2)

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: shape.gradientStart.x
            y1: shape.gradientStart.y
            x2: shape.gradientEnd.x
            y2: shape.gradientEnd.y
            GradientStop { position: 0; color: shape.startColor }
            GradientStop { position: 1; color: shape.endColor }
        }
        startX: shape.r
        startY: 0
        PathLine { x: shape.width - shape.r; y: 0 }
        PathArc { x: shape.width; y: shape.r; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.width; y: shape.height - shape.r }
        PathArc { x: shape.width - shape.r; y: shape.height; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.r; y: shape.height }
        PathArc { x: 0; y: shape.height - shape.r; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: 0; y: shape.r }
        PathArc { x: shape.r; y: 0; radiusX: shape.r; radiusY: shape.r }
    }
}
