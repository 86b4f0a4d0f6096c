import QtQuick
import QtQuick.Controls.Basic
import MerrowAI

// The "share on the local network" choice. Writing it restarts the embedded backend on
// every interface (or back on loopback), with the chat behind the app's token.
Switch {
    id: control
    checked: AppState.shareOnLocalNetwork
    focusPolicy: Qt.NoFocus
    text: "Share on the local network"
    onToggled: AppState.shareOnLocalNetwork = checked
    contentItem: Text {
        leftPadding: control.indicator.width + 6
        text: control.text
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: Theme.primary
        verticalAlignment: Text.AlignVCenter
    }
}
