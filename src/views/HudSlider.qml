import QtQuick
import QtQuick.Controls.Basic
import MerrowAI

// A horizontal slider in the HUD's dark look, its filled part in the accent colour.
Slider {
    id: slider
    property color accent: Theme.primary

    snapMode: Slider.SnapAlways
    implicitHeight: 22

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: Theme.primaryAt(0.15)
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: slider.accent
        }
    }
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: 14
        height: 14
        radius: 7
        color: slider.pressed ? Theme.grey(0.85) : Theme.white
    }
}
