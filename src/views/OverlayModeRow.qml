import QtQuick
import QtQuick.Layouts
import MerrowAI

// The mode chips in a sideways strip, then the button that opens the context editor.
RowLayout {
    id: row
    required property bool showContextBar
    signal toggleContextBar()

    spacing: 6

    Flickable {
        Layout.fillWidth: true
        implicitHeight: chips.implicitHeight
        contentWidth: chips.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: chips
            spacing: 4
            Repeater {
                model: HudChoices.modes
                delegate: ChipButton {
                    required property var modelData
                    objectName: "modeChip_" + modelData.title
                    title: modelData.title
                    selected: AppState.activeMode === modelData.mode
                    fontSize: 10
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 3.5
                    bottomPadding: 3.5
                    cornerRadius: 7
                    onClicked: AppState.setMode(modelData.mode)
                }
            }
        }
    }

    HudButton {
        id: contextButton
        objectName: "contextButton"
        readonly property bool active: row.showContextBar || AppState.customContext !== ""
        hoverEnabled: true
        padding: 4.5
        background: Rectangle {
            radius: 6
            color: Theme.primaryAt(contextButton.active ? 0.15 : 0.06)
        }
        contentItem: SymbolIcon {
            symbol: "slider.horizontal.3"
            size: 10
            font.bold: true
            color: contextButton.active ? Theme.primary : Theme.secondary
        }
        HoverToolTip {
            shown: contextButton.hovered
            text: "Set Optional Topic / Module Context"
        }
        onClicked: row.toggleContextBar()
    }
}
