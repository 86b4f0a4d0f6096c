import QtQuick
import QtQuick.Layouts
import MerrowAI

// The settings screen's header: badge, title and subtitle, and the credit link.
RowLayout {
    spacing: 10

    Rectangle {
        implicitWidth: 34
        implicitHeight: 34
        radius: 8
        color: Theme.primary
        Text {
            anchors.centerIn: parent
            text: "M"
            font.family: Theme.roundedFontFamily
            font.pixelSize: 18
            font.weight: Font.Black
            color: Theme.windowBackground
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1
        Text {
            Layout.fillWidth: true
            text: "Merrow AI Preferences"
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
            color: Theme.primary
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            text: "Models, phone sync and stealth controls"
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
    }
    BorderedButton {
        objectName: "creditButton"
        small: true
        text: "merrow.ai"
        labelSize: 10.5
        labelWeight: Font.DemiBold
        onClicked: Qt.openUrlExternally("https://merrow.ai")
    }
}
