import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The settings screen: a header and its cards, one file each. Every control writes
// straight into the shared state or calls the service it names.
ScrollView {
    id: settings

    // The update service, or null where this build has none (its row then says so).
    property QtObject updater: null

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    ColumnLayout {
        // The scroll bar is drawn over the content: the cards stop short of it.
        width: settings.availableWidth - settings.ScrollBar.vertical.width
        spacing: 16

        SettingsHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 14
            Layout.bottomMargin: 4
        }
        ModelSettingsCard {}
        PhoneSyncSettingsCard { narrow: settings.width < 400 }
        OpacitySettingsCard {}
        HotkeySettingsCard {}
        BackendSettingsCard {}
        VoiceSettingsCard {}
        PromptSettingsCard {}
        AppControlSettingsCard {
            Layout.bottomMargin: 14
            updater: settings.updater
        }
    }
}
