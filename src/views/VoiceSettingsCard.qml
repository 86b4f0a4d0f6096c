import QtQuick
import QtQuick.Layouts
import MerrowAI

// The voice input: the device listened to and where transcripts come from.
SettingsCard {
    id: voiceCard
    objectName: "voiceCard"
    title: "Voice"
    icon: "mic.fill"
    contentSpacing: 8
    // The sound server is asked only when the list is opened (or a device is chosen).
    property var inputs: AppState.voiceInputDevice === ""
                         ? [{ id: "", description: "System default" }]
                         : AudioInputChoices.devices()

    // On a narrow panel each label goes above its picker, so the choices read whole.
    GridLayout {
        id: choices
        Layout.fillWidth: true
        columns: voiceCard.width < 360 ? 1 : 2
        columnSpacing: 8
        rowSpacing: choices.columns === 1 ? 4 : 8
        Text {
            Layout.preferredWidth: 80
            text: "Input:"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.primary
        }
        HudPicker {
            id: voiceInputPicker
            objectName: "voiceInputPicker"
            Layout.fillWidth: true
            model: voiceCard.inputs.map(input => input.description)
            currentIndex: voiceCard.inputs.findIndex(input => input.id === AppState.voiceInputDevice)
            onActivated: index => AppState.voiceInputDevice = voiceCard.inputs[index].id
            Connections {
                target: voiceInputPicker.popup
                function onAboutToShow() { voiceCard.inputs = AudioInputChoices.devices() }
            }
        }
        Text {
            Layout.preferredWidth: 80
            text: "Transcripts:"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.primary
        }
        HudPicker {
            objectName: "transcriptionPicker"
            Layout.fillWidth: true
            model: ["Offline only", "Provider when available"]
            currentIndex: AppState.prefersProviderTranscription ? 1 : 0
            onActivated: index => AppState.prefersProviderTranscription = index === 1
        }
    }
}
