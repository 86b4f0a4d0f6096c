import QtQuick
import QtQuick.Controls.Basic
import MerrowAI

// The room chip's menu: the pairing link as a QR code, as the phone tab shows it, and
// the copy the chip's click makes.
Popup {
    id: menu
    signal copyPairingLink()

    width: 240
    margins: 8
    padding: 12
    background: Rectangle {
        radius: 12
        // Opaque: the tab under the menu must not show through the code.
        color: Theme.windowBackground
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }

    contentItem: Column {
        spacing: 10
        PhonePairingCard {
            width: parent.width
        }
        BorderedButton {
            objectName: "roomMenuCopyButton"
            anchors.horizontalCenter: parent.horizontalCenter
            small: true
            text: "Copy Remote Link"
            onClicked: {
                menu.copyPairingLink()
                menu.close()
            }
        }
    }
}
