import QtQuick
import QtQuick.Layouts
import MerrowAI

// The question row at the bottom of the assistant tab: voice, attach, the field, clear and
// send (stop while an answer streams).
Rectangle {
    id: bar
    property alias inputText: field.text
    // The question to send, with the attached image's Base64 text ("" when none).
    signal questionSubmitted(string prompt, string imageBase64)
    // The stop glyph was pressed while an answer streams.
    signal stopRequested()

    readonly property alias isFocused: field.activeFocus
    readonly property bool canSend: inputText.trim() !== "" || AppState.hasAttachedImage
                                    || AppState.isStreaming

    // messageHistoryChanged fires on every append and clear.
    readonly property int historyCount: AppState.messageHistory ? AppState.messageHistory.rowCount() : 0

    implicitHeight: row.implicitHeight + 16
    radius: 10
    color: Theme.colorAt(Theme.gray, 0.12)
    border.color: Theme.colorAt(Theme.gray, 0.25)
    border.width: 1

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        BarButton {
            objectName: "voiceButton"
            symbol: AppState.isVoiceListening ? "waveform.badge.mic" : "mic.fill"
            symbolSize: 13
            symbolColor: AppState.isVoiceListening ? Theme.red : Theme.primary
            tooltip: "Toggle Live Voice Transcribe (Ctrl+Alt+V)"
            onClicked: AppState.toggleVoiceListening()
        }

        BarButton {
            objectName: "attachButton"
            symbol: AppState.hasAttachedImage ? "photo.fill" : "photo.badge.plus"
            symbolSize: 13
            symbolColor: AppState.hasAttachedImage ? Theme.primary : Theme.secondary
            tooltip: "Attach Image / Screenshot"
            onClicked: imagePicker.open()
        }

        HudTextField {
            id: field
            objectName: "promptField"
            Layout.fillWidth: true
            background: null
            padding: 0
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.textColor
            placeholderText: bar.historyCount > 0 ? "Ask a follow-up in this chat..."
                                               : "Ask a question or drop a screenshot..."
            placeholderTextColor: Theme.secondaryAt(0.8)
            selectByMouse: true
            onAccepted: bar.submit()
        }

        LoadedWhenShown {
            objectName: "clearInputButton"
            visible: bar.inputText !== ""
            sourceComponent: BarButton {
                symbol: "xmark.circle.fill"
                symbolSize: 11
                symbolColor: Theme.secondary
                onClicked: bar.inputText = ""
            }
        }

        BarButton {
            objectName: "sendButton"
            enabled: bar.canSend
            symbol: AppState.isStreaming ? "stop.fill" : "arrow.up.circle.fill"
            symbolSize: 17
            symbolColor: AppState.isStreaming ? Theme.red : Theme.primary
            opacity: enabled ? 1 : 0.4
            // The stop glyph ends the running answer; what has arrived stays.
            onClicked: AppState.isStreaming ? bar.stopRequested() : bar.submit()
        }
    }

    // Built when first opened and loaded by address, so start-up does not pay for it.
    Loader {
        id: imagePicker
        objectName: "imagePicker"
        active: false
        source: "ImagePicker.qml"
        function open() {
            active = true
            item.open()
        }
    }
    Connections {
        target: imagePicker.item
        function onPicked(file) { AppState.setAttachedImage(ImageCodec.readFile(file)) }
    }

    // Hands on the question with the attached image; the field and the attachment clear
    // at once, before any network work.
    function submit() {
        const prompt = inputText.trim()
        if (prompt === "" && !AppState.hasAttachedImage)
            return
        const image = AppState.attachedImageBase64
        inputText = ""
        AppState.clearAttachedImage()
        questionSubmitted(prompt, image)
    }

    component BarButton: HudButton {
        id: button
        required property string symbol
        property real symbolSize: 13
        property color symbolColor: Theme.primary
        property string tooltip: ""
        hoverEnabled: true
        contentItem: SymbolIcon {
            symbol: button.symbol
            size: button.symbolSize
            color: button.symbolColor
        }
        HoverToolTip {
            shown: button.tooltip !== "" && button.hovered
            text: button.tooltip
        }
    }
}
