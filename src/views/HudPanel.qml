import QtQuick
import MerrowAI

// The HUD panel's content: the overlay card, with edges that resize the panel.
Item {
    id: panel
    implicitWidth: 480
    implicitHeight: 620
    // Read by the window: only this part of it takes clicks and has glass behind it.
    readonly property rect cardArea: overlay.cardArea

    OverlayView {
        id: overlay
        objectName: "overlayView"
        anchors.fill: parent
    }

    Repeater {
        // Right, bottom and bottom-right edges; the top and left move with the drag handle.
        // A collapsed panel has no edges to pull.
        model: overlay.isCollapsed ? [] : [
            { edges: Qt.RightEdge, x: panel.width - 5, y: 16, w: 5, h: panel.height - 32 },
            { edges: Qt.BottomEdge, x: 16, y: panel.height - 5, w: panel.width - 32, h: 5 },
            { edges: Qt.RightEdge | Qt.BottomEdge, x: panel.width - 12, y: panel.height - 12, w: 12, h: 12 }
        ]
        delegate: MouseArea {
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.w
            height: modelData.h
            onPressed: panel.Window.window.startSystemResize(modelData.edges)
        }
    }
}
