import QtQuick
import QtQuick.Layouts
import MerrowAI

// One feature of the welcome step: an icon tile beside a title and a description.
Rectangle {
    id: row
    required property string icon
    required property string title
    required property string desc

    implicitWidth: content.implicitWidth + 20
    implicitHeight: content.implicitHeight + 20
    radius: 9
    color: Theme.primaryAt(0.03)
    border.width: 1
    border.color: Theme.primaryAt(0.10)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 28
            implicitHeight: 28
            radius: 7
            color: Theme.primaryAt(0.08)
            SymbolIcon {
                anchors.centerIn: parent
                symbol: row.icon
                size: 14
                font.bold: true
                color: Theme.primary
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: row.title
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.bold: true
                color: Theme.primary
                wrapMode: Text.WordWrap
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
}
