import QtQuick
import QtQuick.Layouts
import MerrowAI

// The model picker: the models the assigned provider offers (its name compared exactly).
SettingsCard {
    id: card
    readonly property var groqModels: ["openai/gpt-oss-20b", "openai/gpt-oss-120b", "qwen/qwen3.8-27b",
                                        "openai/gpt-oss-safeguard-20b", "allam-2-7b"]
    readonly property var geminiModels: ["gemini-3.5-flash-lite", "gemini-3-flash-preview", "gemini-2.5-pro"]
    readonly property var offeredModels: AppState.assignedProvider === "both" ? groqModels.concat(geminiModels)
                                       : AppState.assignedProvider === "gemini" ? geminiModels
                                       : groqModels

    title: "AI Model"
    icon: "brain"

    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "modelLabel"
            text: "Model (" + AppState.assignedProvider.toUpperCase() + "):"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
        HudPicker {
            objectName: "modelPicker"
            Layout.preferredWidth: 220
            Layout.maximumWidth: 220
            Layout.fillWidth: true
            model: card.offeredModels
            currentIndex: card.offeredModels.indexOf(AppState.selectedModel)
            onActivated: index => AppState.selectedModel = card.offeredModels[index]
        }
    }
}
