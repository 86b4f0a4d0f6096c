import QtQuick
import Qt.labs.qmlmodels
import MerrowAI

// The blocks of one answer, top to bottom, one view per block kind. The model reports
// only what changed between two texts, so while an answer streams only its last block's
// view is updated.
Column {
    id: list
    required property string markdown
    required property real fontSize
    readonly property alias blockCount: blocks.count
    property alias reusesBlocks: blocks.reusesBlocks

    spacing: 8

    AnswerBlockModel {
        id: blocks
        markdown: list.markdown
    }

    Repeater {
        model: blocks
        delegate: DelegateChooser {
            role: "kind"

            DelegateChoice {
                roleValue: "text"
                BlockSlot {
                    id: slot
                    objectName: "textBlock"
                    FormattedTextView {
                        width: slot.width
                        text: slot.block.text
                        fontSize: list.fontSize
                        baseColor: Theme.labelAt(0.84)
                        boldColor: Theme.label
                    }
                }
            }

            DelegateChoice {
                roleValue: "heading"
                Item {
                    id: heading
                    required property var block
                    readonly property bool isMajor: block.level <= 2
                    objectName: "headingBlock"
                    width: list.width
                    implicitHeight: headingText.height + 4

                    Rectangle {
                        objectName: "headingBar"
                        anchors.verticalCenter: headingText.verticalCenter
                        width: 3
                        height: heading.isMajor ? 15 : 13
                        radius: 2
                        color: Theme.cyan
                    }
                    FormattedTextView {
                        id: headingText
                        objectName: "headingText"
                        x: 9
                        y: 4
                        width: heading.width - x
                        text: heading.block.text
                        fontSize: heading.isMajor ? list.fontSize + 2 : list.fontSize + 0.5
                        baseColor: Theme.cyan
                        boldColor: Theme.label
                        forceBold: true
                    }
                }
            }

            DelegateChoice {
                roleValue: "callout"
                BlockSlot {
                    id: slot
                    objectName: "calloutBlock"
                    CalloutBoxView {
                        width: slot.width
                        text: slot.block.text
                        fontSize: list.fontSize
                    }
                }
            }

            DelegateChoice {
                roleValue: "bulletList"
                BlockSlot {
                    id: slot
                    objectName: "listBlock"
                    VivaBulletListView {
                        width: slot.width
                        items: slot.block.items
                        fontSize: list.fontSize
                    }
                }
            }

            DelegateChoice {
                roleValue: "math"
                BlockSlot {
                    id: slot
                    objectName: "mathBlock"
                    MathBlockView {
                        width: slot.width
                        expression: slot.block.expression
                        tokens: slot.block.tokens
                        fontSize: list.fontSize
                    }
                }
            }

            DelegateChoice {
                roleValue: "diagram"
                BlockSlot {
                    id: slot
                    objectName: "diagramBlock"
                    FlowDiagramCardView {
                        width: slot.width
                        title: slot.block.lang
                        content: slot.block.content
                        fontSize: list.fontSize
                    }
                }
            }

            DelegateChoice {
                roleValue: "code"
                BlockSlot {
                    id: slot
                    objectName: "codeBlock"
                    VSCodeBlockCard {
                        width: slot.width
                        language: slot.block.lang
                        code: slot.block.code
                    }
                }
            }

            DelegateChoice {
                roleValue: "table"
                BlockSlot {
                    id: slot
                    objectName: "tableBlock"
                    MarkdownTableView {
                        width: slot.width
                        headers: slot.block.headers
                        rows: slot.block.rows
                        fontSize: list.fontSize
                    }
                }
            }

            DelegateChoice {
                roleValue: "divider"
                Item {
                    objectName: "dividerBlock"
                    width: list.width
                    implicitHeight: 7
                    Rectangle {
                        y: 3
                        width: parent.width
                        height: 1
                        color: Theme.colorAt(Theme.white, 0.18)
                    }
                }
            }
        }
    }

    // A block's place in the list. The block views are not delegates themselves: the
    // delegate model would try to fill their required properties from model roles.
    component BlockSlot: Item {
        required property var block
        width: list.width
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
}
