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
    // In the HUD's dark theme: a faint track when off, green when on.
    indicator: Rectangle {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 30
        implicitHeight: 17
        radius: height / 2
        color: control.checked ? Theme.green : Theme.primaryAt(0.16)
        border.width: 1
        border.color: Theme.primaryAt(control.checked ? 0 : 0.22)
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 4
            height: width
            radius: width / 2
            color: control.checked ? Theme.white : Theme.secondary
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + 6
        text: control.text
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: Theme.primary
        verticalAlignment: Text.AlignVCenter
    }
}
