import QtQuick
import QtQuick.Layouts
import MerrowAI

// One card of the settings screen: an icon and title over the card's own content, on a
// faint rounded fill with a thin outline.
Rectangle {
    id: card
    required property string title
    required property string icon
    property real contentSpacing: 10
    property int contentAlignment: Qt.AlignLeft
    default property alias content: body.data

    Layout.fillWidth: true
    Layout.leftMargin: 14
    Layout.rightMargin: 14
    implicitHeight: column.implicitHeight + 28
    radius: 10
    color: Theme.primaryAt(0.03)
    border.width: 1
    border.color: Theme.secondaryAt(0.18)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            spacing: 6
            SymbolIcon {
                symbol: card.icon
                size: 12
                font.bold: true
                color: Theme.primary
            }
            Text {
                Layout.fillWidth: true
                text: card.title
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.bold: true
                color: Theme.primary
                wrapMode: Text.WordWrap
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.alignment: card.contentAlignment
            spacing: card.contentSpacing
        }
    }
}
