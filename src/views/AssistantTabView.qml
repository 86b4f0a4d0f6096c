import QtQuick
import QtQuick.Layouts
import MerrowAI

// The assistant tab: the listening banner, the conversation and the prompt bar.
ColumnLayout {
    spacing: 8

    LoadedWhenShown {
        objectName: "listeningBanner"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        visible: AppState.isVoiceListening || AppState.liveVoiceTranscript !== ""
                 || AppState.voiceNotice !== ""
        source: "ListeningBanner.qml"
    }

    AIResponseStreamView {
        objectName: "responseStream"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
    }

    DividerLine {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
    }

    QuickPromptBarView {
        objectName: "promptBar"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.bottomMargin: 10
        // The chat client has put any failure into the store already.
        onQuestionSubmitted: (prompt, imageBase64) => GroqService.ask(prompt, imageBase64)
        onStopRequested: GroqService.cancel()
    }
}
