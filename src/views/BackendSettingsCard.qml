import QtQuick
import QtQuick.Layouts
import MerrowAI

// The backend in use: its address, whether this app runs it and which model providers
// it has.
SettingsCard {
    objectName: "backendCard"
    title: "Backend"
    icon: "server.rack"
    contentSpacing: 6
    Component.onCompleted: BackendStatus.refresh()

    SettingsFactRow {
        label: "Address"
        value: BackendStatus.address
        monospaced: true
    }
    SettingsFactRow {
        label: "Runs"
        value: BackendStatus.runByThisApp ? "inside this app, on this machine"
                                          : "outside this app"
    }
    SettingsFactRow {
        objectName: "backendProviders"
        label: "Models"
        value: BackendStatus.checking ? "Asking the backend..." : BackendStatus.providers
    }
}
