import QtQuick
import QtQuick.Layouts
import MerrowAI

// Updates, the setup tour and quitting, under the running version.
SettingsCard {
    id: card
    // The update service, or null where this build has none (its row then says so).
    property QtObject updater: null
    readonly property string runningVersion: Qt.application.version !== "" ? Qt.application.version : "1.0.0"

    title: "App Control & Updates (v" + runningVersion + ")"
    icon: "arrow.down.circle"

    UpdateSettingsRow {
        Layout.fillWidth: true
        updater: card.updater
        runningVersion: card.runningVersion
    }
    DividerLine { Layout.fillWidth: true }
    SettingsActionRow {
        Layout.fillWidth: true
        title: "Setup Tour & Permissions"
        detail: "Review permissions, shortcuts, and screen-share verification steps"
        BorderedButton {
            objectName: "openTourButton"
            small: true
            text: "Open Tour"
            onClicked: AppDelegate.showOnboarding()
        }
    }
    DividerLine { Layout.fillWidth: true }
    SettingsActionRow {
        Layout.fillWidth: true
        title: "Quit Merrow AI"
        detail: "Terminates all background sync & stealth overlay windows"
        ProminentButton {
            objectName: "quitButton"
            tint: Theme.red
            onClicked: AppDelegate.quitApp()
            contentItem: Row {
                spacing: 4
                SymbolIcon {
                    symbol: "power"
                    size: 11
                    font.bold: true
                    color: Theme.white
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Quit App (Ctrl+Alt+Q)"
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                    color: Theme.white
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
