import QtQuick
import Qt.labs.qmlmodels
import MerrowAI

// Display math: its matrices as grids and the LaTeX between them as Unicode text, in one
// line that scrolls sideways.
Rectangle {
    id: math
    required property string expression
    // tokenizeMath of the expression, text tokens already converted.
    required property var tokens
    required property real fontSize

    implicitHeight: line.height + 16
    radius: 8
    color: Theme.colorAt(Theme.cyan, 0.06)
    border.color: Theme.colorAt(Theme.cyan, 0.18)
    border.width: 0.8

    Flickable {
        anchors.fill: parent
        anchors.margins: 1
        contentWidth: line.width + 24
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width
        clip: true

        Row {
            id: line
            x: 11
            y: 7
            spacing: 8
            Repeater {
                model: math.tokens
                delegate: DelegateChooser {
                    role: "kind"
                    DelegateChoice {
                        roleValue: "matrix"
                        MatrixGridView {
                            required property var modelData
                            anchors.verticalCenter: parent.verticalCenter
                            kind: modelData.matrixKind
                            rows: modelData.rows
                            fontSize: math.fontSize
                        }
                    }
                    DelegateChoice {
                        Text {
                            required property var modelData
                            objectName: "mathText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.text
                            textFormat: Text.PlainText
                            font.family: Theme.serifFontFamily
                            font.pixelSize: Theme.px(math.fontSize)
                            font.weight: Font.Medium
                            color: Theme.textColor
                        }
                    }
                }
            }
        }
    }
}
