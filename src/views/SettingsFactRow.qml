import QtQuick
import QtQuick.Layouts
import MerrowAI

// One fact of a settings card: a short label in a fixed column, then its value.
RowLayout {
    id: row
    required property string label
    required property string value
    property bool monospaced: false

    Layout.fillWidth: true
    spacing: 6

    Text {
        Layout.preferredWidth: 62
        Layout.alignment: Qt.AlignTop
        text: row.label
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.Medium
        color: Theme.secondary
    }
    Text {
        objectName: "factValue"
        Layout.fillWidth: true
        text: row.value
        font.family: row.monospaced ? Theme.monoFontFamily : Theme.fontFamily
        font.pixelSize: 11
        color: Theme.primary
        wrapMode: row.monospaced ? Text.WrapAnywhere : Text.WordWrap
    }
}
