import QtQuick
import QtQuick.Controls.Basic

// The standard bordered push button: the label on a soft fill. `small` is the small
// control size.
AbstractButton {
    id: button
    property bool small: false
    property real labelSize: small ? 11 : 12
    property int labelWeight: Font.Normal

    hoverEnabled: true
    leftPadding: small ? 8 : 11
    rightPadding: leftPadding
    topPadding: small ? 3 : 4
    bottomPadding: topPadding

    background: Rectangle {
        radius: button.small ? 5 : 6
        color: Theme.primaryAt(!button.enabled ? 0.06 : button.down ? 0.24 : button.hovered ? 0.18 : 0.13)
        border.width: 1
        border.color: Theme.primaryAt(0.06)
    }
    contentItem: Text {
        text: button.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.px(button.labelSize)
        font.weight: button.labelWeight
        color: button.enabled ? Theme.primary : Theme.primaryAt(0.35)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
