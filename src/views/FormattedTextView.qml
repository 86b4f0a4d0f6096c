import QtQuick
import MerrowAI

// One run of answer text with its inline Markdown styling (strong, emphasis, code spans),
// wrapped to the full width with 4 points of extra line spacing.
Item {
    id: view
    required property string text
    required property real fontSize
    required property color baseColor
    required property color boldColor
    property bool forceBold: false
    // Extra space between lines.
    property real lineSpacing: 4

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    FontMetrics {
        id: metrics
        font.family: Theme.fontFamily
        font.pixelSize: Theme.px(view.fontSize)
    }

    Text {
        id: label
        width: view.width
        textFormat: Text.RichText
        wrapMode: Text.Wrap
        lineHeightMode: Text.FixedHeight
        lineHeight: metrics.lineSpacing + view.lineSpacing
        font.family: Theme.fontFamily
        font.pixelSize: Theme.px(view.fontSize)
        color: view.baseColor
        text: AnswerMarkup.formatted(view.text, view.fontSize, view.baseColor, view.boldColor,
                                     Theme.cyan, view.forceBold, Theme.fontFamily,
                                     Theme.monoFontFamily)
    }
}
