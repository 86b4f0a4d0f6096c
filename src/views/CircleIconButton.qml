import QtQuick

// A plain circular icon button of the header: a symbol inset 4.5 on a tinted circle.
HudButton {
    id: button
    required property string symbol
    property real symbolSize: 10
    property color symbolColor: Theme.secondary
    property color circleColor: Theme.primaryAt(0.07)
    property string tooltip: ""

    readonly property real side: icon.implicitHeight + 9
    implicitWidth: side
    implicitHeight: side
    hoverEnabled: true

    background: Rectangle {
        radius: width / 2
        color: button.circleColor
    }
    contentItem: SymbolIcon {
        id: icon
        symbol: button.symbol
        size: button.symbolSize
        color: button.symbolColor
        font.bold: true
    }

    HoverToolTip {
        shown: button.tooltip !== "" && button.hovered
        text: button.tooltip
    }
}
