import QtQuick
import MerrowAI

// Replaces the tab content while an image or file is dragged over the HUD.
Rectangle {
    radius: 12
    color: Theme.primaryAt(0.08)

    Column {
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "arrow.down.doc.fill"
            size: 28
            color: Theme.primary
        }
        Text {
            text: "Drop Image / Screenshot Here"
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.bold: true
            color: Theme.primary
        }
    }
}
