import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The whole content of the HUD panel: the glass card with its header row and body.
Item {
    id: overlay

    // View-local presentation flags.
    property bool isCollapsed: false
    property bool isDraggingOver: false
    property bool showContextBar: false
    property bool roomCopied: false

    implicitWidth: 480
    implicitHeight: 620

    Item {
        id: card
        width: Math.max(overlay.width, 360)
        height: Math.max(overlay.height, overlay.isCollapsed ? 52 : 340)
        clip: true

        // Only the fill follows the glass opacity; content and border stay opaque.
        Rectangle {
            id: glass
            objectName: "glassFill"
            anchors.fill: parent
            radius: 16
            color: Theme.colorAt(Theme.windowBackground, 0.92)
            opacity: AppState.overlayOpacity
        }

        // Dragging any background area moves the panel.
        DragHandler {
            target: null
            onActiveChanged: if (active) overlay.Window.window.startSystemMove()
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 6
            spacing: 8

            OverlayHeaderRow {
                id: header
                Layout.fillWidth: true
                isCollapsed: overlay.isCollapsed
                roomCopied: overlay.roomCopied
                onCopyPairingLink: overlay.copyPairingLink()
                onToggleCollapsed: overlay.isCollapsed = !overlay.isCollapsed
            }

            Item {
                id: body
                objectName: "overlayBody"
                Layout.fillWidth: true
                Layout.fillHeight: !overlay.isCollapsed
                Layout.preferredHeight: overlay.isCollapsed ? 2 : -1
                // Collapsing springs the body away (response 0.25 s, damping 0.8).
                opacity: overlay.isCollapsed ? 0 : 1
                visible: opacity > 0
                Behavior on opacity { SpringAnimation { spring: 5; damping: 0.4; epsilon: 0.02 } }
            }
        }

        Rectangle {
            objectName: "cardBorder"
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.width: overlay.isDraggingOver ? 2 : 1
            border.color: overlay.isDraggingOver ? Theme.white : Theme.primaryAt(0.18)
        }
    }

    Component {
        id: copiedReset
        Timer {
            interval: 1500
            running: true
            onTriggered: {
                overlay.roomCopied = false
                destroy()
            }
        }
    }

    function copyPairingLink() {
        Clipboard.setText(AppState.pairingLink)
        roomCopied = true
        copiedReset.createObject(overlay) // each copy schedules its own reset
    }
}
