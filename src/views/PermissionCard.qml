import QtQuick
import QtQuick.Layouts
import MerrowAI

// One permission of the setup guide: what it is for, a dot for its state and the button
// that asks for it (disabled once granted).
Rectangle {
    id: card
    required property string icon
    required property string title
    required property string desc
    required property string actionTitle
    required property bool granted
    signal action()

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
            implicitWidth: 30
            implicitHeight: 30
            radius: 7
            color: Theme.primaryAt(0.08)
            SymbolIcon {
                anchors.centerIn: parent
                symbol: card.icon
                size: 14
                font.bold: true
                color: Theme.primary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 5
                Text {
                    text: card.title
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.primary
                }
                Rectangle {
                    objectName: "statusDot"
                    implicitWidth: 7
                    implicitHeight: 7
                    radius: 3.5
                    color: card.granted ? Theme.green : Theme.orange
                }
            }
            Text {
                Layout.fillWidth: true
                text: card.desc
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.secondary
                wrapMode: Text.WordWrap
            }
        }

        BorderedButton {
            objectName: "actionButton"
            small: true
            text: card.actionTitle
            enabled: !card.granted
            onClicked: card.action()
        }
    }
}
