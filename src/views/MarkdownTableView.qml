import QtQuick
import MerrowAI

// A pipe table of an answer: equal columns across the full width, a cyan header row,
// striped body rows; rows shorter than the widest one are padded with empty cells.
Item {
    id: table
    required property var headers
    required property var rows
    required property real fontSize
    // The largest of the header count and every row's cell count.
    readonly property int columnCount: {
        let columns = headers.length
        for (const row of rows)
            columns = Math.max(columns, row.length)
        return Math.max(columns, 1)
    }
    readonly property real cellWidth: (width - (columnCount - 1)) / columnCount
    readonly property real cellFontSize: Math.max(fontSize - 1, 10.5)

    implicitHeight: stack.height

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.colorAt(Theme.controlBackground, 0.5)
    }

    Column {
        id: stack
        width: table.width

        TableRow {
            objectName: "tableHeaderRow"
            cells: table.headers
            isHeader: true
            TopRoundedRect {
                z: -1
                anchors.fill: parent
                radius: 8
                color: Theme.colorAt(Theme.cyan, 0.14)
            }
        }

        Rectangle {
            width: table.width
            height: 1
            color: Theme.colorAt(Theme.white, 0.15)
        }

        Repeater {
            // Only the rows that changed get new cells' text as the table streams in.
            model: IncrementalListModel { values: table.rows }
            delegate: Column {
                id: bodyRow
                required property var modelData
                required property int index
                width: table.width

                TableRow {
                    objectName: "tableBodyRow"
                    cells: bodyRow.modelData
                    isHeader: false
                    Rectangle {
                        z: -1
                        anchors.fill: parent
                        color: bodyRow.index % 2 === 1 ? Theme.colorAt(Theme.white, 0.04) : "transparent"
                    }
                }
                Rectangle {
                    visible: bodyRow.index < table.rows.length - 1
                    width: table.width
                    height: 1
                    color: Theme.colorAt(Theme.white, 0.08)
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }

    // One row of cells, top-aligned, each column followed by a rule except the last.
    component TableRow: Item {
        id: tableRow
        required property var cells
        required property bool isHeader

        width: table.width
        height: cellsRow.height

        Row {
            id: cellsRow
            spacing: 1
            Repeater {
                model: table.columnCount
                delegate: Item {
                    required property int index
                    objectName: tableRow.isHeader ? "headerCell" : "bodyCell"
                    width: table.cellWidth
                    height: cellText.height + (tableRow.isHeader ? 12 : 10)
                    FormattedTextView {
                        id: cellText
                        objectName: "cellText"
                        x: 8
                        y: tableRow.isHeader ? 6 : 5
                        width: parent.width - 16
                        text: index < tableRow.cells.length ? tableRow.cells[index] : ""
                        fontSize: table.cellFontSize
                        baseColor: tableRow.isHeader ? Theme.cyan : Theme.labelAt(0.84)
                        boldColor: Theme.label
                        forceBold: tableRow.isHeader
                    }
                }
            }
        }

        Repeater {
            model: table.columnCount - 1
            delegate: Rectangle {
                required property int index
                x: (index + 1) * table.cellWidth + index
                width: 1
                height: tableRow.height
                color: Theme.colorAt(Theme.white, tableRow.isHeader ? 0.12 : 0.08)
            }
        }
    }
}
