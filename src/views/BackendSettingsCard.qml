import QtQuick
import QtQuick.Layouts
import MerrowAI

// The backend in use: its address, whether this app runs it, which model providers it
// has, and whether phones on the local network may reach it.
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
    ShareOnNetworkSwitch {
        objectName: "backendShareSwitch"
        Layout.fillWidth: true
    }
    Text {
        objectName: "backendShareDetail"
        Layout.fillWidth: true
        text: AppState.shareOnLocalNetwork
              ? "Phones on this network can open the pairing link."
              : "Only this computer can reach the backend."
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }
}
