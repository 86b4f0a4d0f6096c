import QtQuick
import Qt.labs.qmlmodels
import MerrowAI

// The views of the conversation's rows, for its list view: a user's question, or an answer
// (the one in progress too). Loaded by address when the conversation's first row arrives.
DelegateChooser {
    id: chooser
    property ListView list
    property ConversationRows rows
    property real fontSize

    role: "role"
    DelegateChoice {
        roleValue: "user"
        MessageRow {
            id: row
            UserChatBubble {
                width: row.width
                content: row.content
                imageBase64: row.imageBase64
                fontSize: chooser.fontSize
            }
        }
    }
    // An answer in the history, or the one in progress: one delegate for both,
    // so that a finished answer keeps its view as it moves into the history.
    DelegateChoice {
        MessageRow {
            id: row
            AssistantChatBubble {
                objectName: row.inProgress ? "streamingBubble" : ""
                width: row.width
                content: row.content
                blocks: row.blocks
                isStreaming: row.inProgress && AppState.isStreaming
                isError: row.inProgress && chooser.rows.answerIsError
                fontSize: chooser.fontSize
                viewportTop: chooser.list.contentY - row.y
                viewportBottom: viewportTop + chooser.list.height
            }
            Component.onDestruction: if (blocks) chooser.rows.releaseBlocks(blocks)
        }
    }

    // One message of the history, padded 2 points at the sides. (The bubbles are not
    // delegates themselves: the delegate model would try to fill their required
    // properties from model roles.)
    component MessageRow: Item {
        required property string content
        required property string imageBase64
        // See ConversationRows.
        required property AnswerBlockModel blocks
        required property bool inProgress
        default property alias bubble: holder.data
        x: 2
        width: chooser.list.width - 4
        implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0
        Item {
            id: holder
            width: parent.width
        }
    }
}
