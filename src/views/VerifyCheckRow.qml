import QtQuick
import QtQuick.Layouts
import MerrowAI

// One numbered check of the verification step.
RowLayout {
    id: row
    required property string num
    required property string title
    required property string desc

    spacing: 8

    Rectangle {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 18
        implicitHeight: 18
        radius: 5
        color: Theme.primary
        Text {
            anchors.centerIn: parent
            text: row.num
            font.family: Theme.monoFontFamily
            font.pixelSize: 10
            font.bold: true
            color: Theme.windowBackground
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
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
            font.pixelSize: 11
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
    }
}
