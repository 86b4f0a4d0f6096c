import QtQuick
import QtQuick.Controls.Basic
import MerrowAI

// A pop-up picker in the HUD's dark look. Without a current entry the label is empty.
ComboBox {
    id: picker

    implicitHeight: 24
    font.family: Theme.fontFamily
    font.pixelSize: 11

    background: Rectangle {
        radius: 6
        color: Theme.primaryAt(picker.down ? 0.18 : picker.hovered ? 0.14 : 0.10)
        border.width: 1
        border.color: Theme.primaryAt(0.08)
    }
    contentItem: Text {
        leftPadding: 8
        rightPadding: picker.indicator.width
        text: picker.currentIndex < 0 ? "" : picker.displayText
        font: picker.font
        color: Theme.primary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: SymbolIcon {
        x: picker.width - width - 6
        y: (picker.height - height) / 2
        symbol: "chevron.down"
        size: 10
        color: Theme.secondary
    }
    delegate: ItemDelegate {
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : picker.width
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            text: modelData
            font: picker.font
            color: Theme.primary
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: highlighted ? Theme.primaryAt(0.14) : "transparent"
            radius: 4
        }
    }
    popup: Popup {
        y: picker.height + 2
        width: picker.width
        padding: 4
        implicitHeight: Math.min(contentItem.implicitHeight + 8, 260)
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: picker.popup.visible ? picker.delegateModel : null
            currentIndex: picker.highlightedIndex
        }
        background: Rectangle {
            radius: 8
            color: Theme.controlBackground
            border.width: 1
            border.color: Theme.primaryAt(0.12)
        }
    }
}
