import QtQuick
import QtQuick.Layouts
import MerrowAI

// A row of the app control card: a title over one line of detail, then its button (below
// them on a narrow panel).
GridLayout {
    id: row
    required property string title
    required property string detail
    property color titleColor: Theme.primary
    default property alias button: slot.data

    columns: width < 300 ? 1 : 2
    columnSpacing: 8
    rowSpacing: 6

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            objectName: "actionTitle"
            Layout.fillWidth: true
            text: row.title
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: row.titleColor
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "actionDetail"
            Layout.fillWidth: true
            text: row.detail
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
    }
    Item {
        id: slot
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
