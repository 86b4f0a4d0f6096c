pragma Singleton
import QtQuick

// Colours, opacities and fonts of every view. The HUD is drawn in the dark appearance:
// light labels on dark glass.
QtObject {
    readonly property color primary: "#ffffff"
    readonly property color secondary: Qt.rgba(235 / 255, 235 / 255, 245 / 255, 0.6)
    readonly property color windowBackground: "#2a2a2c"
    readonly property color red: "#ff453a"
    readonly property color green: "#30d158"
    readonly property color orange: "#ff9f0a"
    readonly property color yellow: "#ffd60a"
    readonly property color cyan: "#64d2ff"
    readonly property color blue: "#0a84ff"
    readonly property color indigo: "#5e5ce6"
    readonly property color gray: "#8e8e93"
    readonly property color white: "#ffffff"
    readonly property color black: "#000000"
    // The label colour of running text, and the plain text colour of fields and formulas.
    readonly property color label: Qt.rgba(1, 1, 1, 0.85)
    readonly property color textColor: "#ffffff"
    readonly property color controlBackground: "#1e1e1e"
    readonly property color separator: Qt.rgba(1, 1, 1, 0.1)

    // A semantic colour at a stated opacity ("primary 7 %" is primaryAt(0.07)).
    function primaryAt(opacity) { return Qt.rgba(primary.r, primary.g, primary.b, opacity) }
    function secondaryAt(opacity) { return Qt.rgba(secondary.r, secondary.g, secondary.b, secondary.a * opacity) }
    function labelAt(opacity) { return Qt.rgba(label.r, label.g, label.b, label.a * opacity) }
    function colorAt(c, opacity) { return Qt.rgba(c.r, c.g, c.b, opacity) }
    // "grey g" of the code card: red = green = blue = g.
    function grey(g) { return Qt.rgba(g, g, g, 1) }

    // Inter for the interface and JetBrains Mono for code, DejaVu where they are missing.
    readonly property var installedFamilies: Qt.fontFamilies()
    readonly property bool hasInter: installedFamilies.indexOf("Inter") >= 0
    readonly property string fontFamily: hasInter ? "Inter" : "DejaVu Sans"
    readonly property string roundedFontFamily: fontFamily
    readonly property string monoFontFamily: installedFamilies.indexOf("JetBrains Mono") >= 0
                                             ? "JetBrains Mono" : "DejaVu Sans Mono"
    readonly property string serifFontFamily: "DejaVu Serif"
    // Fonts take whole pixels. Inter matches the sizes the views were drawn for, so a
    // half-point size rounds; DejaVu runs wider, so it takes the pixel size below.
    function px(size) { return hasInter ? Math.round(size) : Math.floor(size) }

    readonly property int shortAnimation: 150
    readonly property int settingsAnimation: 180
    // How long a "Copied" confirmation shows before it reverts.
    readonly property int copyConfirmation: 1500
}
