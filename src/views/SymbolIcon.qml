import QtQuick

// One symbol, named as the views name it, drawn from the icon font.
Text {
    required property string symbol
    property real size: 10

    text: Icons.glyph(symbol)
    font.family: Icons.fontFamily
    font.pixelSize: Math.round(size * 1.3)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    transform: Scale {
        origin.x: width / 2
        xScale: Icons.isMirrored(symbol) ? -1 : 1
    }
}
