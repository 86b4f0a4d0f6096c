import QtQuick
import MerrowAI

// The updates row of the app control card, driven by the update service's published state.
SettingsActionRow {
    id: row
    required property QtObject updater
    required property string runningVersion
    readonly property bool available: updater !== null && updater.updateAvailable

    objectName: "updateRow"
    title: available ? "Update Available: v" + updater.latestVersion : "Software Updates"
    titleColor: available ? Theme.green : Theme.primary
    detail: updater === null ? "Updates are not offered by this build"
          : updater.updateStatus !== "" ? updater.updateStatus
          : "Current version: v" + runningVersion

    BorderedButton {
        objectName: "checkUpdatesButton"
        visible: row.updater !== null && !row.available
        small: true
        text: row.updater !== null && row.updater.isChecking ? "Checking..." : "Check Updates"
        enabled: row.updater !== null && !row.updater.isChecking
        onClicked: row.updater.checkForUpdates(false)
    }
    ProminentButton {
        objectName: "installUpdateButton"
        visible: row.available
        text: row.updater !== null && row.updater.isUpdating ? "Updating..." : "Install v" + (row.updater ? row.updater.latestVersion : "")
        enabled: row.updater !== null && !row.updater.isUpdating
        onClicked: row.updater.downloadAndInstallUpdate()
    }
}
