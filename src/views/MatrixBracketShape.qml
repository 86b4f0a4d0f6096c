import QtQuick
import QtQuick.Shapes
import MerrowAI

// One bracket of a matrix, stroked within its rectangle: a bar for "vmatrix", a curve for
// "pmatrix", square corners for the rest.
Shape {
    id: bracket
    required property bool isLeft
    required property string kind
    property color strokeColor: Theme.colorAt(Theme.cyan, 0.85)
    property real lineWidth: 1.5

    // The path in SVG syntax for the current size; x grows rightwards, y downwards.
    readonly property string pathText: {
        const minX = 0, midX = width / 2, maxX = width
        const minY = 0, midY = height / 2, maxY = height
        const p = (x, y) => x + " " + y
        if (kind === "vmatrix")
            return "M " + p(midX, minY) + " L " + p(midX, maxY)
        if (kind === "pmatrix")
            return isLeft ? "M " + p(maxX, minY) + " Q " + p(minX - 2, midY) + " " + p(maxX, maxY)
                          : "M " + p(minX, minY) + " Q " + p(maxX + 2, midY) + " " + p(minX, maxY)
        return isLeft ? "M " + p(maxX, minY) + " L " + p(minX, minY) + " L " + p(minX, maxY) + " L " + p(maxX, maxY)
                      : "M " + p(minX, minY) + " L " + p(maxX, minY) + " L " + p(maxX, maxY) + " L " + p(minX, maxY)
    }

    ShapePath {
        strokeColor: bracket.strokeColor
        strokeWidth: bracket.lineWidth
        fillColor: "transparent"
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        PathSvg { path: bracket.pathText }
    }
}
