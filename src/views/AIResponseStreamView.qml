import QtQuick
import QtQuick.Layouts
import MerrowAI

// The assistant tab's body: the phone's live input, the attached screenshot, the
// conversation with the answer in progress at its end, and a footer with the message
// count and the font-size buttons.
ColumnLayout {
    id: view
    // Base size of the conversation text; belongs to this view and is not persisted.
    property real fontSize: 12.5
    // messageHistoryChanged fires on every append and clear.
    readonly property int messageCount: AppState.messageHistory ? AppState.messageHistory.rowCount() : 0

    spacing: 8

    // Phone input box.
    LoadedWhenShown {
        objectName: "phoneInputBox"
        Layout.fillWidth: true
        visible: AppState.liveRemoteTyping !== ""
        sourceComponent: Rectangle {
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
    }

    // Attachment box.
    LoadedWhenShown {
        objectName: "attachmentBox"
        Layout.fillWidth: true
        visible: AppState.hasAttachedImage
        sourceComponent: Rectangle {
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
                HudButton {
                    objectName: "clearAttachmentButton"
                    contentItem: SymbolIcon {
                        symbol: "xmark.circle.fill"
                        size: 13
                        color: Theme.secondary
                    }
                    onClicked: AppState.clearAttachedImage()
                }
            }
        }
    }

    // Conversation: the history as a list view, so that only the messages near view
    // have views, then the answer in progress and the end marker in its footer.
    ListView {
        id: scroller
        objectName: "conversationScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 12
        boundsBehavior: Flickable.StopAtBounds
        // Made when the conversation first outgrows the view: the bar loads the control
        // templates, which the first frame then does without.
        Loader {
            active: (scroller.height > 0 && scroller.contentHeight > scroller.height)
                    || item !== null
            source: "HudScrollBar.qml"
            onLoaded: item.attachTo(scroller)
        }

        readonly property bool isEmpty: count === 0

        // Set by every change of the answer or of the history; cleared when the user
        // scrolls, so that they can read back until the next change.
        property bool followsEnd: true
        onMovementStarted: followsEnd = false
        // The layouts settle the content and the area's own height after the change.
        onContentHeightChanged: if (followsEnd) scrollToEnd()
        onHeightChanged: if (followsEnd) scrollToEnd()
        onCountChanged: follow()

        // Aligns the bottom of the end marker with the bottom edge.
        function scrollToEnd() {
            positionViewAtEnd()
        }
        function follow() {
            followsEnd = true
            scrollToEnd()
        }

        header: Column {
            width: scroller.width
            topPadding: 4
            Column {
                objectName: "emptyState"
                visible: scroller.isEmpty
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
                    text: "Start a chat, snip a question (Ctrl+Alt+X), or use Voice (Ctrl+Alt+V).\nFollow-up questions stay linked in this conversation."
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: Theme.secondary
                }
            }
        }

        model: ConversationRows {
            id: rows
            state: AppState
        }
        // The delegate is rowViews', set once it has loaded.

        // The conversation's bottom padding, then the end marker that scrolling aligns
        // with the bottom edge.
        footer: Item {
            width: scroller.width
            height: scroller.isEmpty ? 0 : 5
            Item {
                objectName: "bottomID"
                visible: !scroller.isEmpty
                y: 4
                width: parent.width
                height: 1
            }
        }

        Connections {
            target: AppState
            function onCurrentStreamingResponseChanged() { scroller.follow() }
        }
    }

    // The rows' views load by address when the first row arrives: the first frame shows
    // none, and need not wait for the answer views' types.
    Loader {
        id: rowViews
        visible: false // not a row of this layout
        active: false
        source: "ConversationRowViews.qml"
        onLoaded: {
            item.list = scroller
            item.rows = rows
            item.fontSize = Qt.binding(() => view.fontSize)
            scroller.delegate = item
        }
        function need() { active = true }
        Component.onCompleted: if (rows.rowCount() > 0) need()
    }
    // After the model's change has reached the list (not from within it).
    Connections {
        target: rows
        function onRowsInserted() { Qt.callLater(rowViews.need) }
        function onModelReset() { if (rows.rowCount() > 0) Qt.callLater(rowViews.need) }
    }

    // Footer.
    LoadedWhenShown {
        objectName: "footer"
        Layout.fillWidth: true
        Layout.topMargin: 2
        visible: view.messageCount > 0 || rows.hasAnswerText
        sourceComponent: RowLayout {
            spacing: 10

            Text {
                objectName: "messageCount"
                text: view.messageCount + " msgs"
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
    }

    component FontSizeButton: HudButton {
        required property string label
        contentItem: Text {
            text: parent.label
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.bold: true
            color: Theme.secondary
        }
    }
}
