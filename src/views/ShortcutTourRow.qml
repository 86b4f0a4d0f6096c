import QtQuick
import QtQuick.Layouts
import MerrowAI

// One global shortcut of the tour: its keys in a chip, then what it does.
RowLayout {
    id: row
    required property string keys
    required property string title
    required property string desc

    spacing: 10

    Item {
        implicitWidth: 74
        implicitHeight: chip.height
        Rectangle {
            id: chip
            width: keyText.implicitWidth + 14
            height: keyText.implicitHeight + 6
            radius: 5
            color: Theme.primaryAt(0.10)
            Text {
                id: keyText
                anchors.centerIn: parent
                text: row.keys
                font.family: Theme.monoFontFamily
                font.pixelSize: 10
                font.bold: true
                color: Theme.primary
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: row.title
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.bold: true
            color: Theme.primary
        }
        Text {
            Layout.fillWidth: true
            text: row.desc
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
    }
}
