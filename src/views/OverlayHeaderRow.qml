import QtQuick
import QtQuick.Layouts
import MerrowAI

// The HUD's header: badge, title, room chip, then the action buttons on the right.
RowLayout {
    id: header
    required property bool isCollapsed
    required property bool roomCopied
    signal copyPairingLink()
    signal toggleCollapsed()
    readonly property bool narrow: width < 400

    spacing: 6
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.topMargin: 10

    Rectangle {
        objectName: "logoBadge"
        implicitWidth: 18
        implicitHeight: 18
        radius: 5
        color: Theme.primary
        Text {
            anchors.centerIn: parent
            text: "M"
            font.family: Theme.roundedFontFamily
            font.pixelSize: 10
            font.weight: Font.Black
            color: Theme.windowBackground
        }
    }

    // On a narrow panel the room chip goes under the title and Snip shows its glyph
    // alone, so that the whole title fits beside the buttons.
    GridLayout {
        columns: header.narrow ? 1 : 2
        columnSpacing: header.spacing
        rowSpacing: 2

        Text {
            objectName: "headerTitle"
            // Whole pixels: a layout that rounds the width down would elide the title.
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: 0
            elide: Text.ElideRight
            text: "Merrow AI"
            font.family: Theme.roundedFontFamily
            font.pixelSize: 12
            font.bold: true
            color: Theme.primary
        }

        HudButton {
            id: roomChip
            objectName: "roomChip"
            hoverEnabled: true
            leftPadding: 6
            rightPadding: 6
            topPadding: 2.5
            bottomPadding: 2.5
            background: Rectangle {
                radius: 6
                color: Theme.primaryAt(0.07)
            }
            contentItem: Row {
                spacing: 4
                Rectangle {
                    objectName: "roomDot"
                    width: 5
                    height: 5
                    radius: 2.5
                    anchors.verticalCenter: parent.verticalCenter
                    color: AppState.isStreaming ? Theme.primary
                         : AppState.isVoiceListening ? Theme.red : Theme.green
                }
                Text {
                    objectName: "roomChipText"
                    text: header.roomCopied ? "COPIED" : AppState.roomCode
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 9
                    font.bold: true
                    color: Theme.secondary
                }
            }
            HoverToolTip {
                shown: roomChip.hovered && !(pairingMenu.item && pairingMenu.item.visible)
                text: "Click to copy Phone Remote Link\nRight-click for its QR code"
            }
            onClicked: header.copyPairingLink()
            // Takes the right button for itself: the chip's click stays the copy alone.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: pairingMenu.open()
            }
            // Built when first asked for and loaded by address, so start-up does not pay
            // for it.
            Loader {
                id: pairingMenu
                objectName: "roomChipMenu"
                active: false
                source: "RoomChipMenu.qml"
                onLoaded: {
                    item.parent = roomChip
                    item.y = Qt.binding(() => roomChip.height + 6)
                }
                function open() {
                    active = true
                    item.open()
                }
            }
            Connections {
                target: pairingMenu.item
                function onCopyPairingLink() { header.copyPairingLink() }
            }
        }
    }

    Item { Layout.fillWidth: true }

    HudButton {
        id: snip
        objectName: "snipButton"
        hoverEnabled: true
        leftPadding: 8
        rightPadding: 8
        topPadding: 3.5
        bottomPadding: 3.5
        background: Rectangle {
            radius: 8
            color: Theme.primary
        }
        contentItem: Row {
            spacing: 4
            SymbolIcon {
                symbol: "camera.viewfinder"
                size: 9.5
                font.bold: true
                color: Theme.windowBackground
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: !header.narrow
                text: "Snip"
                font.family: Theme.roundedFontFamily
                font.pixelSize: 10
                font.bold: true
                color: Theme.windowBackground
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        HoverToolTip {
            toolTipName: "snipToolTip"
            shown: snip.hovered
            text: "Stealth Region Snip & Solve (Ctrl+Alt+X)"
        }
        onClicked: AppState.triggerSnipping()
    }

    CircleIconButton {
        objectName: "clickThroughButton"
        symbol: AppState.isClickThrough ? "cursorarrow.slash" : "cursorarrow"
        symbolSize: 10
        symbolColor: AppState.isClickThrough ? Theme.primary : Theme.secondary
        circleColor: Theme.primaryAt(AppState.isClickThrough ? 0.18 : 0.07)
        tooltip: "Toggle Mouse Click-Through (Ctrl+Alt+I)"
        onClicked: AppState.isClickThrough = !AppState.isClickThrough
    }

    CircleIconButton {
        objectName: "newChatButton"
        symbol: "trash"
        symbolSize: 10
        tooltip: "New Chat / Clear History (Ctrl+Alt+K)"
        onClicked: AppState.clearAll()
    }

    CircleIconButton {
        objectName: "settingsButton"
        symbol: AppState.isShowingSettings ? "chevron.left" : "gearshape.fill"
        symbolSize: 10.5
        symbolColor: AppState.isShowingSettings ? Theme.windowBackground : Theme.primary
        circleColor: AppState.isShowingSettings ? Theme.primary : Theme.primaryAt(0.10)
        tooltip: AppState.isShowingSettings ? "Back to Merrow AI" : "Settings & Preferences (Ctrl+Alt+,)"
        onClicked: AppState.isShowingSettings = !AppState.isShowingSettings
        Behavior on circleColor { ColorAnimation { duration: Theme.settingsAnimation; easing.type: Easing.InOutQuad } }
    }

    CircleIconButton {
        objectName: "collapseButton"
        symbol: header.isCollapsed ? "chevron.down" : "chevron.up"
        symbolSize: 9.5
        onClicked: header.toggleCollapsed()
    }

    CircleIconButton {
        objectName: "hideButton"
        symbol: "xmark"
        symbolSize: 9
        onClicked: AppState.isOverlayVisible = false
    }
}
