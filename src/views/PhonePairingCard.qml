import QtQuick
import MerrowAI

// The pairing link as a QR code with one line on how to use it. A link on a loopback
// address cannot open on a phone: the card says so and offers to share the embedded
// backend on the local network, after which the link carries this machine's address.
Column {
    id: card
    readonly property string link: AppState.pairingLink
    readonly property bool opensOnlyHere: LiveChatRules.isLoopbackLink(link)

    spacing: 8

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 148
        height: 148
        radius: 8
        color: Theme.white
        QrCodeItem {
            objectName: "pairingQrCode"
            anchors.fill: parent
            anchors.margins: 4
            text: card.link
        }
    }

    // The address without its key, which stays in the code alone.
    Text {
        objectName: "pairingAddress"
        width: card.width
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideMiddle
        text: card.link.split("#")[0]
        textFormat: Text.PlainText
        font.family: Theme.monoFontFamily
        font.pixelSize: Theme.px(9.5)
        color: Theme.secondaryAt(0.8)
    }

    Text {
        objectName: "pairingInstructions"
        width: card.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: card.opensOnlyHere
              ? "This link points at this computer itself: a phone cannot open it."
              : "Scan with the phone's camera to open the chat; the link holds the room's key."
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: card.opensOnlyHere ? Theme.orange : Theme.secondary
    }

    ShareOnNetworkSwitch {
        objectName: "shareOnNetworkSwitch"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: card.opensOnlyHere || AppState.shareOnLocalNetwork
    }
}
