import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import MerrowAI

// The phone tab: what the phone is typing, the chat with it, and a reply field whose text
// goes to the phone through the relay. Only the reply being typed lives here.
ColumnLayout {
    id: view
    property string macMessageInput: ""
    readonly property int lineCount: chatList.count

    spacing: 8

    // What the phone user is typing right now.
    Rectangle {
        objectName: "typingBanner"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: view.width
        visible: AppState.liveRemoteTyping !== ""
        implicitWidth: typingRow.implicitWidth + 12
        implicitHeight: typingRow.implicitHeight + 12
        radius: 6
        color: Theme.colorAt(Theme.green, 0.12)

        RowLayout {
            id: typingRow
            anchors.fill: parent
            anchors.margins: 6
            spacing: 6
            SymbolIcon {
                symbol: "iphone.gen3.radiowaves.left.and.right"
                size: 11
                color: Theme.green
            }
            Text {
                text: "Phone typing: "
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.bold: true
                color: Theme.green
            }
            Text {
                objectName: "typingText"
                Layout.fillWidth: true
                text: AppState.liveRemoteTyping
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.monoFontFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.primary
            }
        }
    }

    ListView {
        id: chatList
        objectName: "chatList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 8
        leftMargin: 2
        rightMargin: 2
        model: AppState.liveChatMessages
        ScrollBar.vertical: ScrollBar {}
        // New lines from either side are always brought into view.
        onCountChanged: Qt.callLater(positionViewAtEnd)

        delegate: LiveChatBubble {
            width: ListView.view.width - 4
        }

        Column {
            objectName: "emptyState"
            visible: chatList.count === 0
            width: chatList.width
            topPadding: 16
            bottomPadding: 16
            spacing: 6
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Mobile Live Chat"
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.bold: true
                color: Theme.primary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Anything typed or sent from your phone appears here instantly in real-time."
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.secondary
            }
            // Until the phone writes, the tab shows how to pair it.
            PhonePairingCard {
                width: parent.width
                topPadding: 8
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: replyRow.implicitHeight + 12
        radius: 8
        color: Theme.primaryAt(0.05)

        RowLayout {
            id: replyRow
            anchors.fill: parent
            anchors.margins: 6
            spacing: 6

            HudTextField {
                id: replyField
                objectName: "replyField"
                Layout.fillWidth: true
                background: null
                padding: 0
                text: view.macMessageInput
                onTextEdited: view.macMessageInput = text
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.textColor
                placeholderText: "Reply back to phone..."
                placeholderTextColor: Theme.secondaryAt(0.8)
                selectByMouse: true
                onAccepted: view.send()
            }

            CircleIconButton {
                objectName: "sendButton"
                symbol: "arrow.up.circle.fill"
                symbolSize: 14
                symbolColor: Theme.cyan
                circleColor: "transparent"
                enabled: LiveChatRules.sendableReply(view.macMessageInput) !== ""
                opacity: enabled ? 1 : 0.4
                onClicked: view.send()
            }

            CircleIconButton {
                objectName: "clearButton"
                visible: chatList.count > 0
                symbol: "trash"
                symbolSize: 10
                symbolColor: Theme.colorAt(Theme.red, 0.8)
                circleColor: "transparent"
                // This side only: nothing goes to the phone, the relay room stays.
                onClicked: AppState.clearLiveChatMessages()
            }
        }
    }

    function send() {
        const reply = LiveChatRules.sendableReply(macMessageInput)
        if (reply === "")
            return
        macMessageInput = ""
        RelaySync.sendLiveChatMessageFromMac(reply)
    }
}
