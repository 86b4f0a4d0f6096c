import QtQuick
import QtQuick.Layouts
import MerrowAI

// One line of the settings screen's hotkey table: the keys in a chip in a fixed column,
// what they do, and whether this session could register them.
RowLayout {
    id: row
    required property string keys
    required property string desc
    // Empty while the keys work; otherwise why they do not.
    property string unavailableReason: ""

    spacing: 6

    Item {
        Layout.preferredWidth: 124
        Layout.alignment: Qt.AlignTop
        implicitHeight: chip.height
        Rectangle {
            id: chip
            width: keyText.implicitWidth + 12
            height: keyText.implicitHeight + 4
            radius: 4
            color: Theme.primaryAt(0.10)
            Text {
                id: keyText
                anchors.centerIn: parent
                text: row.keys
                font.family: Theme.monoFontFamily
                font.pixelSize: 11
                font.bold: true
                color: Theme.primary
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1
        Text {
            Layout.fillWidth: true
            text: row.desc
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "hotkeyUnavailable"
            Layout.fillWidth: true
            visible: row.unavailableReason !== ""
            text: row.unavailableReason
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.orange
            wrapMode: Text.WordWrap
        }
    }
}
