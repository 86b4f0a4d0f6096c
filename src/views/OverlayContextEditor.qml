import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The optional topic context: a field that writes customContext on every edit, and the
// preset chips.
ColumnLayout {
    spacing: 6

    RowLayout {
        spacing: 6
        Layout.fillWidth: true

        HudTextField {
            id: contextField
            objectName: "contextField"
            Layout.fillWidth: true
            text: AppState.customContext
            onTextEdited: AppState.customContext = text
            placeholderText: "Any module / project / tech stack context..."
            placeholderTextColor: Theme.secondaryAt(0.8)
            font.family: Theme.fontFamily
            font.pixelSize: Theme.px(10.5)
            // Out of focus the field would show a long context's end; its beginning shows
            // instead, elided at the end.
            color: activeFocus ? Theme.textColor : "transparent"
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            selectByMouse: true
            background: Rectangle {
                radius: 6
                color: Theme.primaryAt(0.06)
                border.color: Theme.primaryAt(0.15)
                border.width: 0.8
            }

            Text {
                objectName: "contextSummary"
                anchors.fill: parent
                leftPadding: contextField.leftPadding
                rightPadding: contextField.rightPadding
                verticalAlignment: Text.AlignVCenter
                visible: !contextField.activeFocus
                text: contextField.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: contextField.font
                color: Theme.textColor
            }
        }

        AbstractButton {
            objectName: "clearContextButton"
            visible: AppState.customContext !== ""
            focusPolicy: Qt.NoFocus
            contentItem: SymbolIcon {
                symbol: "xmark.circle.fill"
                size: 11
                color: Theme.secondary
            }
            onClicked: AppState.updateContext("")
        }
    }

    Flickable {
        Layout.fillWidth: true
        implicitHeight: presets.implicitHeight
        contentWidth: presets.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: presets
            spacing: 5
            Repeater {
                model: HudChoices.quickPresets
                delegate: ChipButton {
                    required property var modelData
                    objectName: "presetChip_" + modelData.title
                    title: modelData.title
                    selected: AppState.customContext === modelData.context
                    fontSize: 9.5
                    leftPadding: 7
                    rightPadding: 7
                    topPadding: 3
                    bottomPadding: 3
                    cornerRadius: 6
                    // Choosing a preset ends typing, so the field shows the preset's start.
                    onClicked: {
                        contextField.focus = false
                        AppState.updateContext(modelData.context)
                    }
                }
            }
        }
    }
}
