import QtQuick
import QtQuick.Layouts
import MerrowAI

// The glass opacity slider, written live, with its readout in whole percent.
SettingsCard {
    title: "Monochrome Glass Opacity"
    icon: "slider.horizontal.3"
    contentSpacing: 8

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "Window Opacity:"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "opacityReadout"
            text: Math.trunc(AppState.overlayOpacity * 100) + "%"
            font.family: Theme.monoFontFamily
            font.pixelSize: 12
            font.bold: true
            color: Theme.primary
        }
    }
    HudSlider {
        objectName: "opacitySlider"
        Layout.fillWidth: true
        from: 0.15
        to: 0.98
        stepSize: 0.05
        value: AppState.overlayOpacity
        onMoved: AppState.overlayOpacity = value
    }
}
