import QtQuick
import QtQuick.Templates as T
import MerrowAI

// A tooltip in the HUD's dark theme, one per control (the attached ToolTip is a single
// light box shared by all controls). Shown while its control is hovered, centred above it.
T.ToolTip {
    id: tip
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 3
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 6
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                 | T.Popup.CloseOnReleaseOutsideParent
    delay: 600
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    contentItem: Text {
        text: tip.text
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.primary
    }
    background: Rectangle {
        radius: 6
        color: Theme.colorAt(Theme.controlBackground, 0.96)
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }
}
