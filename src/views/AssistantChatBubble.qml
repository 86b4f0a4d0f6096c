import QtQuick
import MerrowAI

// One answer: its Markdown drawn block by block, then the thinking row while it streams
// or the copy row once it is complete.
Rectangle {
    id: bubble
    // The answer's Markdown; or, for the answer in progress, its block model instead.
    property string content
    property AnswerBlockModel blocks: null
    required property real fontSize
    required property bool isStreaming
    // A failure in place of the answer: drawn as an error, with nothing to copy.
    property bool isError: false
    readonly property alias copied: copyFlag.copied
    // The visible part of the conversation in this bubble's coordinates (see
    // AnswerBlockList); everything by default.
    property real viewportTop: -Infinity
    property real viewportBottom: Infinity

    implicitHeight: stack.implicitHeight + 22
    radius: 12
    color: Theme.colorAt(Theme.controlBackground, 0.45)
    border.color: Theme.primaryAt(0.12)
    border.width: 0.8

    CopyFlag { id: copyFlag }

    Column {
        id: stack
        x: 11
        y: 11
        width: bubble.width - 22
        spacing: 8

        AnswerBlockList {
            id: blockList
            objectName: "answerBlocks"
            width: parent.width
            viewportTop: bubble.viewportTop - stack.y - y
            viewportBottom: bubble.viewportBottom - stack.y - y
            markdown: bubble.content
            source: bubble.blocks
            fontSize: bubble.fontSize
            // An empty answer has no blocks, any other at least one.
            visible: blockCount > 0 && !bubble.isError
        }

        CalloutBoxView {
            objectName: "errorBox"
            visible: bubble.isError
            width: parent.width
            text: bubble.isError ? blockList.blocks.markdown : ""
            fontSize: bubble.fontSize
            isError: true
        }

        Row {
            objectName: "thinkingRow"
            visible: bubble.isStreaming
            topPadding: 2
            spacing: 5
            Rectangle {
                anchors.verticalCenter: thinkingText.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: Theme.cyan
            }
            Text {
                id: thinkingText
                text: "Thinking..."
                font.family: Theme.monoFontFamily
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.cyan
            }
        }

        HudButton {
            objectName: "copyAnswerButton"
            visible: !bubble.isStreaming && !bubble.isError && blockList.blockCount > 0
            contentItem: Row {
                spacing: 3
                readonly property color tint: copyFlag.copied ? Theme.green : Theme.secondaryAt(0.8)
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: copyFlag.copied ? "checkmark" : "doc.on.doc"
                    size: 9.5
                    color: parent.tint
                }
                Text {
                    objectName: "copyAnswerLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: copyFlag.copied ? "Copied" : "Copy"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.px(9.5)
                    font.weight: Font.Medium
                    color: parent.tint
                }
            }
            onClicked: copyFlag.copy(blockList.blocks.markdown)
        }
    }
}
