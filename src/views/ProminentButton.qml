import QtQuick
import QtQuick.Controls.Basic

// The standard prominent push button: a bold label on a fill of the tint colour.
AbstractButton {
    id: button
    property color tint: Theme.primary

    hoverEnabled: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6

    background: Rectangle {
        radius: 7
        color: button.tint
        opacity: button.down ? 0.75 : button.hovered ? 0.9 : 1
    }
    contentItem: Text {
        text: button.text
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.bold: true
        color: Theme.windowBackground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
