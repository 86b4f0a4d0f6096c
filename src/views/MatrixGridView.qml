import QtQuick
import MerrowAI

// A matrix of display math drawn as a grid between two brackets of its kind.
Row {
    id: matrix
    required property string kind
    required property var rows
    required property real fontSize
    readonly property color bracketColor: Theme.colorAt(Theme.cyan, 0.85)

    spacing: 3

    MatrixBracketShape {
        objectName: "leftBracket"
        anchors.verticalCenter: parent.verticalCenter
        width: 6
        height: grid.height
        isLeft: true
        kind: matrix.kind
        strokeColor: matrix.bracketColor
    }

    Column {
        id: grid
        objectName: "matrixGrid"
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        leftPadding: 4
        rightPadding: 4
        topPadding: 3
        bottomPadding: 3

        Repeater {
            model: matrix.rows
            delegate: Row {
                required property var modelData
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Repeater {
                    model: parent.modelData
                    delegate: Text {
                        required property string modelData
                        objectName: "matrixCell"
                        width: Math.max(18, implicitWidth)
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        textFormat: Text.PlainText
                        font.family: Theme.monoFontFamily
                        font.pixelSize: Theme.px(matrix.fontSize - 0.5)
                        font.weight: Font.DemiBold
                        color: Theme.textColor
                    }
                }
            }
        }
    }

    MatrixBracketShape {
        objectName: "rightBracket"
        anchors.verticalCenter: parent.verticalCenter
        width: 6
        height: grid.height
        isLeft: false
        kind: matrix.kind
        strokeColor: matrix.bracketColor
    }
}
