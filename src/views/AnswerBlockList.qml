import QtQuick
import Qt.labs.qmlmodels
import MerrowAI

// The blocks of one answer, top to bottom, one view per block kind. The model reports
// only what changed between two texts, so while an answer streams only its last block's
// view is updated. Blocks far from the visible part of the conversation give up their
// views and keep their place by their last height, so that the software scene graph,
// which walks every item whenever the conversation scrolls, sees only what is near view.
Column {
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
    readonly property real viewportMargin: 300
    // The visible part in steps of 100 points, so that the blocks look again only when
    // it has moved that far, not on every streamed piece.
    readonly property real coarseViewportTop: Math.floor(viewportTop / 100) * 100
    readonly property real coarseViewportBottom: Math.ceil(viewportBottom / 100) * 100
    // How many blocks at the end get their views as soon as they are made.
    readonly property int blocksShownAtOnce: 12

    spacing: 8

    AnswerBlockModel {
        id: ownBlocks
        markdown: list.source ? "" : list.markdown
    }

    Repeater {
        model: list.blocks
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

    // A rough height for a block whose view has not been made yet: its place until the
    // view comes near the visible part and is measured.
    function estimatedHeight(kind, block) {
        const lineHeight = fontSize * 1.2 + 4
        const charsPerLine = Math.max(20, width / (fontSize * 0.55))
        const lines = text => text.split("\n").reduce(
            (count, line) => count + Math.max(1, Math.ceil(line.length / charsPerLine)), 0)
        switch (kind) {
        case "text": return lines(block.text) * lineHeight
        case "heading": return lineHeight + 6
        case "callout": return lines(block.text) * lineHeight + 16
        case "bulletList": return block.items.length * (lineHeight + 5) + 4
        case "code": return block.code.split("\n").length * 15 + 52
        case "diagram": return block.content.split("\n").length * (fontSize + 6) + 46
        case "table": return (block.rows.length + 1) * (lineHeight + 10)
        case "math": return 44
        }
        return 7
    }

    // A block's place in the list, holding its view while it is near the visible part.
    // (The block views are not delegates themselves: the delegate model would try to
    // fill their required properties from model roles.)
    component BlockSlot: Item {
        id: slot
        required property var block
        required property string kind
        required property int index
        property Component view
        // The height of the view when it was last there; 0 until it has been made, and
        // again when what it shows changes while it is away.
        property real settledHeight: 0
        readonly property real placeHeight: settledHeight > 0 ? settledHeight
                                                              : list.estimatedHeight(kind, block)
        readonly property var measuredFrom: [block, width, list.fontSize]
        readonly property bool nearViewport: y + placeHeight >= list.coarseViewportTop - list.viewportMargin
                                             && y <= list.coarseViewportBottom + list.viewportMargin
        // Whether the view is kept. The last blocks start with their views, since an
        // answer is seen from its end (it grows there, and the conversation follows it);
        // the rest get theirs once placed near the visible part. Decided after the
        // current changes settle: deciding at once would take a view away while its own
        // height is being read. (The model's own count: blockCount follows it only once
        // all the rows that came with this one are there.)
        property bool keepsView: index >= list.blocks.count - list.blocksShownAtOnce
        // Whether the list has put the block in its place: a block that came with others
        // sits at the top until the list lays them out, where it would look near view.
        readonly property bool placed: index === 0 || y > 0
        Timer {
            id: settle
            interval: 0
            onTriggered: if (slot.placed) slot.keepsView = slot.nearViewport
        }
        Component.onCompleted: settle.restart()
        onPlacedChanged: settle.restart()

        width: list.width
        implicitHeight: shown.item ? shown.item.implicitHeight : placeHeight
        onImplicitHeightChanged: {
            if (shown.item)
                settledHeight = implicitHeight
            settle.restart()
        }
        onMeasuredFromChanged: {
            settledHeight = shown.item ? shown.item.implicitHeight : 0
            settle.restart()
        }
        onNearViewportChanged: settle.restart()

        Loader {
            id: shown
            width: slot.width
            active: slot.keepsView
            sourceComponent: slot.view
        }
    }
}
