import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The active system prompt, editable: an edit becomes the custom prompt (and the mode
// custom); the reset returns to viva with an empty custom prompt.
SettingsCard {
    id: card
    title: "Custom / Active System Prompt"
    icon: "doc.text"
    contentSpacing: 6

    function editPrompt(text) {
        if (text === AppState.systemPrompt) return
        AppState.systemPrompt = text
        AppState.customSystemPrompt = text
        if (AppState.activeMode !== Merrow.Custom) AppState.activeMode = Merrow.Custom
    }

    function resetPrompt() {
        AppState.customSystemPrompt = ""
        AppState.setMode(Merrow.Viva)
    }

    ScrollView {
        objectName: "promptEditorFrame"
        Layout.fillWidth: true
        Layout.preferredHeight: 80
        background: Rectangle {
            radius: 6
            color: Theme.primaryAt(0.04)
            border.width: 1
            border.color: Theme.secondaryAt(0.2)
        }
        TextArea {
            objectName: "promptEditor"
            padding: 4
            text: AppState.systemPrompt
            onTextChanged: card.editPrompt(text)
            wrapMode: TextEdit.Wrap
            font.family: Theme.monoFontFamily
            font.pixelSize: 11
            color: Theme.primary
            selectionColor: Theme.primaryAt(0.3)
            background: null
            onPressed: if (Window.window && !Window.window.active) Window.window.requestActivate()
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: "Edits automatically save as your Custom Prompt."
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
        BorderedButton {
            objectName: "resetPromptButton"
            small: true
            onClicked: card.resetPrompt()
            contentItem: Row {
                spacing: 4
                SymbolIcon {
                    symbol: "arrow.counterclockwise"
                    size: 10
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Reset to Default"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
