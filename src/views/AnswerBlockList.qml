import QtQuick
import Qt.labs.qmlmodels
import MerrowAI

// The blocks of one answer, top to bottom, one view per block kind. The model reports
// only what changed between two texts, so while an answer streams only its last block's
// view is updated. Only the blocks near the visible part of the conversation have views
// (and objects at all); the others keep their place by their last height, so that a long
// answer costs the software scene graph, which walks every item whenever the
// conversation scrolls, and the memory, only what is near view.
Item {
    id: list
    // The answer's Markdown, parsed here; or, instead, a block model fed elsewhere.
    property string markdown
    property AnswerBlockModel source: null
    readonly property AnswerBlockModel blocks: source ? source : ownBlocks
    required property real fontSize
    readonly property int blockCount: blocks.count
    // The visible part of the conversation in this list's coordinates; everything by
    // default.
    property real viewportTop: -Infinity
    property real viewportBottom: Infinity
    // How far beyond the visible part block views are kept.
    property real viewportMargin: 300
    // The visible part in steps of 100 points, so that the blocks look again only when
    // it has moved that far, not on every streamed piece.
    readonly property real coarseViewportTop: Math.floor(viewportTop / 100) * 100
    readonly property real coarseViewportBottom: Math.ceil(viewportBottom / 100) * 100
    readonly property real spacing: 8

    implicitHeight: shownBlocks.contentHeight

    AnswerBlockModel {
        id: ownBlocks
        markdown: list.source ? "" : list.markdown
    }

    AnswerBlockWindow {
        id: shownBlocks
        blocks: list.blocks
        width: list.width
        fontSize: list.fontSize
        spacing: list.spacing
        viewportTop: list.coarseViewportTop
        viewportBottom: list.coarseViewportBottom
        margin: list.viewportMargin
    }

    Repeater {
        model: shownBlocks
        delegate: DelegateChooser {
            role: "kind"

            DelegateChoice {
                roleValue: "text"
                BlockSlot {
                    id: slot
                    objectName: "textBlock"
                    view: Component {
                        FormattedTextView {
                            width: slot.width
                            text: slot.block.text
                            fontSize: list.fontSize
                            baseColor: Theme.labelAt(0.84)
                            boldColor: Theme.label
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "heading"
                BlockSlot {
                    id: slot
                    objectName: "headingBlock"
                    view: Component {
                        Item {
                            id: heading
                            readonly property bool isMajor: slot.block.level <= 2
                            width: slot.width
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
                                text: slot.block.text
                                fontSize: heading.isMajor ? list.fontSize + 2 : list.fontSize + 0.5
                                baseColor: Theme.cyan
                                boldColor: Theme.label
                                forceBold: true
                            }
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "callout"
                BlockSlot {
                    id: slot
                    objectName: "calloutBlock"
                    view: Component {
                        CalloutBoxView {
                            width: slot.width
                            text: slot.block.text
                            fontSize: list.fontSize
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "bulletList"
                BlockSlot {
                    id: slot
                    objectName: "listBlock"
                    view: Component {
                        VivaBulletListView {
                            width: slot.width
                            items: slot.block.items
                            fontSize: list.fontSize
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "math"
                BlockSlot {
                    id: slot
                    objectName: "mathBlock"
                    view: Component {
                        MathBlockView {
                            width: slot.width
                            expression: slot.block.expression
                            tokens: slot.block.tokens
                            fontSize: list.fontSize
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "diagram"
                BlockSlot {
                    id: slot
                    objectName: "diagramBlock"
                    view: Component {
                        FlowDiagramCardView {
                            width: slot.width
                            title: slot.block.lang
                            content: slot.block.content
                            fontSize: list.fontSize
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "code"
                BlockSlot {
                    id: slot
                    objectName: "codeBlock"
                    view: Component {
                        VSCodeBlockCard {
                            width: slot.width
                            language: slot.block.lang
                            code: slot.block.code
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "table"
                BlockSlot {
                    id: slot
                    objectName: "tableBlock"
                    view: Component {
                        MarkdownTableView {
                            width: slot.width
                            headers: slot.block.headers
                            rows: slot.block.rows
                            fontSize: list.fontSize
                        }
                    }
                }
            }

            DelegateChoice {
                roleValue: "divider"
                BlockSlot {
                    id: slot
                    objectName: "dividerBlock"
                    view: Component {
                        Item {
                            width: slot.width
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
        }
    }

    // A block's place in the list, holding its view. (The block views are not delegates
    // themselves: the delegate model would try to fill their required properties from
    // model roles.)
    component BlockSlot: Item {
        id: slot
        required property var block
        required property string kind
        required property int row
        required property real offset
        property Component view

        y: offset
        width: list.width
        implicitHeight: shown.item ? shown.item.implicitHeight : 0
        onImplicitHeightChanged: shownBlocks.setMeasuredHeight(row, implicitHeight)

        Loader {
            id: shown
            width: slot.width
            sourceComponent: slot.view
        }
    }
}
