import QtQuick
import MerrowAI

// A fenced diagram as a card: a cyan title bar over the monospaced diagram, arrows and
// box-drawing characters in cyan, scrolling sideways so its columns keep their places.
Rectangle {
    id: card
    required property string title
    required property string content
    required property real fontSize
    readonly property real diagramFontSize: Math.max(fontSize - 1, 10.5)

    implicitHeight: stack.height
    radius: 8
    color: Theme.colorAt(Theme.controlBackground, 0.55)

    Column {
        id: stack
        width: card.width

        Item {
            objectName: "diagramTitleBar"
            width: parent.width
            height: titleRow.implicitHeight + 10

            TopRoundedRect {
                anchors.fill: parent
                radius: 8
                color: Theme.colorAt(Theme.cyan, 0.12)
            }
            Row {
                id: titleRow
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "point.3.connected.trianglepath.dotted"
                    size: 10
                    font.bold: true
                    color: Theme.cyan
                }
                Text {
                    objectName: "diagramTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.title.toUpperCase()
                    textFormat: Text.PlainText
                    font.family: Theme.monoFontFamily
                    font.pixelSize: Theme.px(9.5)
                    font.bold: true
                    color: Theme.cyan
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.colorAt(Theme.cyan, 0.2)
        }

        Flickable {
            objectName: "diagramScroll"
            width: parent.width
            height: diagramText.height + 20
            contentWidth: diagramText.width + 20
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            clip: true

            FontMetrics {
                id: metrics
                font: diagramText.font
            }
            Text {
                id: diagramText
                objectName: "diagramText"
                x: 10
                y: 10
                textFormat: Text.RichText
                wrapMode: Text.NoWrap
                lineHeightMode: Text.FixedHeight
                lineHeight: metrics.lineSpacing + 3
                text: AnswerMarkup.diagram(card.content, Theme.labelAt(0.92), Theme.cyan)
                font.family: Theme.monoFontFamily
                font.pixelSize: Theme.px(card.diagramFontSize)
                font.weight: Font.Medium
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.color: Theme.colorAt(Theme.cyan, 0.28)
        border.width: 1
    }
}
