import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The assistant tab's body: the phone's live input, the attached screenshot, the
// conversation with the answer in progress at its end, and a footer with the message
// count and the font-size buttons.
ColumnLayout {
    id: view
    // Base size of the conversation text; belongs to this view and is not persisted.
    property real fontSize: 12.5
    readonly property int messageCount: history.count

    spacing: 8

    // Phone input box.
    Rectangle {
        objectName: "phoneInputBox"
        Layout.fillWidth: true
        visible: AppState.liveRemoteTyping !== ""
        implicitHeight: phoneRow.implicitHeight + 16
        radius: 8
        color: Theme.colorAt(Theme.blue, 0.08)
        border.color: Theme.colorAt(Theme.blue, 0.2)
        border.width: 1

        RowLayout {
            id: phoneRow
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6
            SymbolIcon {
                symbol: "iphone.gen3"
                size: 11
                color: Theme.blue
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Text {
                    text: "Phone Live Input:"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                    color: Theme.colorAt(Theme.blue, 0.9)
                }
                Text {
                    objectName: "phoneInputText"
                    Layout.fillWidth: true
                    text: AppState.liveRemoteTyping
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.textColor
                }
            }
        }
    }

    // Attachment box.
    Rectangle {
        objectName: "attachmentBox"
        Layout.fillWidth: true
        visible: AppState.hasAttachedImage
        implicitHeight: attachmentRow.implicitHeight + 12
        radius: 8
        color: Theme.colorAt(Theme.cyan, 0.08)
        border.color: Theme.colorAt(Theme.cyan, 0.2)
        border.width: 1

        RowLayout {
            id: attachmentRow
            anchors.fill: parent
            anchors.margins: 6
            spacing: 8
            RoundedImage {
                objectName: "attachmentThumbnail"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 36
                image: AppState.attachedImage
                fillMode: RoundedImage.Crop
                radius: 6
                borderColor: Theme.colorAt(Theme.cyan, 0.5)
                borderWidth: 1
            }
            ColumnLayout {
                spacing: 1
                Text {
                    text: "Screenshot Attached"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.px(10.5)
                    font.bold: true
                    color: Theme.cyan
                }
                Text {
                    text: "Type your question below or press Enter to analyze"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.px(9.5)
                    color: Theme.secondary
                }
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                objectName: "clearAttachmentButton"
                focusPolicy: Qt.NoFocus
                contentItem: SymbolIcon {
                    symbol: "xmark.circle.fill"
                    size: 13
                    color: Theme.secondary
                }
                onClicked: AppState.clearAttachedImage()
            }
        }
    }

    // Conversation.
    Flickable {
        id: scroller
        objectName: "conversationScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        contentWidth: width
        contentHeight: conversation.implicitHeight + 8
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Set by every change of the answer or of the history; cleared when the user
        // scrolls, so that they can read back until the next change.
        property bool followsEnd: true
        onMovementStarted: followsEnd = false
        // The layouts settle the content and the area's own height after the change.
        onContentHeightChanged: if (followsEnd) scrollToEnd()
        onHeightChanged: if (followsEnd) scrollToEnd()

        // Aligns the bottom of the end marker with the bottom edge.
        function scrollToEnd() {
            const markerBottom = conversation.y + bottomMarker.y + bottomMarker.height
            contentY = Math.max(0, Math.min(markerBottom - height, contentHeight - height))
        }
        function follow() {
            followsEnd = true
            scrollToEnd()
        }

        Column {
            id: conversation
            objectName: "conversation"
            x: 2
            y: 4
            width: scroller.width - 4
            spacing: 12

            readonly property bool isEmpty: history.count === 0
                && AppState.currentStreamingResponse === "" && !AppState.isStreaming

            Column {
                objectName: "emptyState"
                visible: conversation.isEmpty
                width: parent.width
                topPadding: 32
                bottomPadding: 32
                spacing: 8
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "sparkles"
                    size: 24
                    color: Theme.cyan
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Merrow AI Ready"
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.primary
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Start a chat, snip a question (⌃⌥X), or use Voice (⌃⌥V).\nFollow-up questions stay linked in this conversation."
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: Theme.secondary
                }
            }

            Repeater {
                id: history
                objectName: "historyBubbles"
                model: AppState.messageHistory
                delegate: Loader {
                    id: entry
                    required property string role
                    required property string content
                    required property string imageBase64
                    width: conversation.width
                    sourceComponent: role === "user" ? userBubble : assistantBubble

                    Component {
                        id: userBubble
                        UserChatBubble {
                            content: entry.content
                            imageBase64: entry.imageBase64
                            fontSize: view.fontSize
                        }
                    }
                    Component {
                        id: assistantBubble
                        AssistantChatBubble {
                            content: entry.content
                            isStreaming: false
                            fontSize: view.fontSize
                        }
                    }
                }
                onCountChanged: scroller.follow()
            }

            AssistantChatBubble {
                objectName: "streamingBubble"
                width: conversation.width
                visible: AppState.isStreaming || AppState.currentStreamingResponse !== ""
                content: AppState.currentStreamingResponse
                isStreaming: AppState.isStreaming
                fontSize: view.fontSize
            }

            Item {
                id: bottomMarker
                objectName: "bottomID"
                visible: !conversation.isEmpty
                width: parent.width
                height: 1
            }
        }

        Connections {
            target: AppState
            function onCurrentStreamingResponseChanged() { scroller.follow() }
        }
    }

    // Footer.
    RowLayout {
        objectName: "footer"
        Layout.fillWidth: true
        Layout.topMargin: 2
        visible: history.count > 0 || AppState.currentStreamingResponse !== ""
        spacing: 10

        Text {
            objectName: "messageCount"
            text: history.count + " msgs"
            font.family: Theme.monoFontFamily
            font.pixelSize: Theme.px(9.5)
            color: Theme.secondaryAt(0.7)
        }
        Item { Layout.fillWidth: true }
        FontSizeButton {
            objectName: "fontSmallerButton"
            label: "A-"
            onClicked: view.fontSize = Math.max(view.fontSize - 1, 10)
        }
        FontSizeButton {
            objectName: "fontLargerButton"
            label: "A+"
            onClicked: view.fontSize = Math.min(view.fontSize + 1, 20)
        }
    }

    component FontSizeButton: AbstractButton {
        required property string label
        focusPolicy: Qt.NoFocus
        contentItem: Text {
            text: parent.label
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.bold: true
            color: Theme.secondary
        }
    }
}
