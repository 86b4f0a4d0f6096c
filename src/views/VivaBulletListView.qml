import QtQuick
import MerrowAI

// A bullet or numbered list of an answer: cyan markers, sub-items indented.
Column {
    id: list
    required property var items
    required property real fontSize

    spacing: 5
    topPadding: 2
    bottomPadding: 2

    Repeater {
        // Only the items that changed get new views' text as the list streams in.
        model: IncrementalListModel { values: list.items }
        delegate: Item {
            id: row
            required property var modelData
            objectName: "listRow"
            x: modelData.isSubItem ? 16 : 2
            width: list.width - x
            implicitHeight: Math.max(marker.y + marker.height, itemText.height)

            Item {
                id: marker
                y: 1
                width: row.modelData.isNumbered ? numberBox.width : bullet.implicitWidth
                height: row.modelData.isNumbered ? numberBox.height : bullet.implicitHeight

                Rectangle {
                    id: numberBox
                    objectName: "numberMarker"
                    visible: row.modelData.isNumbered
                    width: Math.max(16, number.implicitWidth + 6)
                    height: Math.max(16, number.implicitHeight + 2)
                    radius: 4
                    color: Theme.colorAt(Theme.cyan, 0.16)
                    Text {
                        id: number
                        anchors.centerIn: parent
                        text: row.modelData.isNumbered ? row.modelData.marker : ""
                        font.family: Theme.monoFontFamily
                        font.pixelSize: Theme.px(Math.max(list.fontSize - 2, 9.5))
                        font.bold: true
                        color: Theme.cyan
                    }
                }
                Text {
                    id: bullet
                    objectName: "bulletMarker"
                    visible: !row.modelData.isNumbered
                    text: row.modelData.isNumbered ? "" : row.modelData.marker
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.px(list.fontSize - 1)
                    font.bold: true
                    color: Theme.cyan
                    opacity: row.modelData.isSubItem ? 0.75 : 1
                }
            }

            FormattedTextView {
                id: itemText
                x: marker.width + 7
                width: row.width - x
                text: row.modelData.text
                fontSize: list.fontSize
                baseColor: Theme.labelAt(0.84)
                boldColor: Theme.label
            }
        }
    }
}
