import QtQuick

// A rounded text chip: window-background text on primary when selected, secondary on a
// faint tint otherwise.
HudButton {
    id: chip
    required property string title
    required property bool selected
    property real fontSize: 10
    property int unselectedWeight: Font.Medium
    property real cornerRadius: 7

    background: Rectangle {
        radius: chip.cornerRadius
        color: chip.selected ? Theme.primary : Theme.primaryAt(0.06)
        Behavior on color { ColorAnimation { duration: Theme.shortAnimation; easing.type: Easing.InOutQuad } }
    }
    // As wide as the bold face, so that selecting a chip never shifts its row.
    implicitWidth: Math.ceil(boldWidth.advanceWidth) + leftPadding + rightPadding
    contentItem: Text {
        text: chip.title
        font.family: Theme.roundedFontFamily
        font.pixelSize: Theme.px(chip.fontSize)
        font.weight: chip.selected ? Font.Bold : chip.unselectedWeight
        color: chip.selected ? Theme.windowBackground : Theme.secondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter

        TextMetrics {
            id: boldWidth
            text: chip.title
            font.family: Theme.roundedFontFamily
            font.pixelSize: Theme.px(chip.fontSize)
            font.weight: Font.Bold
        }
    }
}
