import QtQuick

// The blocks of one answer, top to bottom.
Column {
    required property string markdown
    required property real fontSize
    spacing: 8
}
