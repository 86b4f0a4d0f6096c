import QtQuick
import QtQuick.Layouts
import MerrowAI

// The whole content of the HUD panel: the glass card with its header row and body.
Item {
    id: overlay

    // View-local presentation flags.
    property bool isCollapsed: false
    readonly property bool isDraggingOver: dropArea.isDraggingOver
    property bool showContextBar: false
    readonly property alias roomCopied: roomCopy.copied
    // The glass card's part of the window: the header alone while collapsed (the rest is
    // transparent and passes clicks through); a null rectangle means all of it.
    readonly property rect cardArea: isCollapsed ? Qt.rect(0, 0, card.width, card.height)
                                                  : Qt.rect(0, 0, 0, 0)

    implicitWidth: 480
    implicitHeight: 620

    Item {
        id: card
        objectName: "card"
        width: Math.max(overlay.width, 320)
        // Collapsed, the card is the header alone; expanded, it fills the panel again.
        height: overlay.isCollapsed ? Math.max(Math.ceil(header.implicitHeight + header.Layout.topMargin)
                                               + 2 * column.anchors.margins, 52)
                                    : Math.max(overlay.height, 340)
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
            id: column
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

            ClickThroughNotice {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
            }

            LoadedWhenShown {
                objectName: "roomMovedNotice"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: RelaySync.movedFromRoom !== ""
                source: "RoomMovedNotice.qml"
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

                // The settings screen takes the place of the mode row, tabs and content.
                ColumnLayout {
                    objectName: "settingsArea"
                    anchors.fill: parent
                    visible: AppState.isShowingSettings
                    spacing: 8
                    DividerLine {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                    }
                    // Made anew for each showing, so nothing of it costs the first frame;
                    // loaded by address, so start-up does not even load its types.
                    Loader {
                        objectName: "settingsContent"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        active: AppState.isShowingSettings
                        source: "SettingsView.qml"
                        onLoaded: item.updater = UpdateService
                    }
                }

                ColumnLayout {
                    objectName: "tabsArea"
                    anchors.fill: parent
                    visible: !AppState.isShowingSettings
                    spacing: 8

                    OverlayModeRow {
                        objectName: "modeRow"
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        showContextBar: overlay.showContextBar
                        onToggleContextBar: overlay.showContextBar = !overlay.showContextBar
                    }

                    // Built when first opened: start-up only pays for what it shows (loaded
                    // by address, so not even its types load before).
                    Loader {
                        objectName: "contextEditor"
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        visible: overlay.showContextBar
                        active: visible || item !== null
                        source: "OverlayContextEditor.qml"
                    }

                    SegmentedTabSwitch {
                        objectName: "tabSwitch"
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                    }

                    DividerLine {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                    }

                    // The assistant and phone tabs stay alive while hidden, so they come back
                    // as they were left.
                    Item {
                        objectName: "tabContent"
                        Layout.fillWidth: true
                        Layout.fillHeight: true

                        AssistantTabView {
                            objectName: "assistantTab"
                            anchors.fill: parent
                            visible: !overlay.isDraggingOver
                                     && AppState.selectedTab === Merrow.AiAssistant
                        }

                        // Built the first time the tab is chosen (loaded by address, like
                        // the settings), then kept like the others.
                        Loader {
                            objectName: "phoneTab"
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            anchors.bottomMargin: 10
                            visible: !overlay.isDraggingOver
                                     && AppState.selectedTab === Merrow.LiveChat
                            active: visible || item !== null
                            source: "LiveChatView.qml"
                        }

                        // The web view (in a helper process) exists only while the tab shows
                        // (not while collapsed or on settings), and each showing makes a new one.
                        Loader {
                            objectName: "browserTab"
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            anchors.bottomMargin: 10
                            active: !overlay.isDraggingOver && !overlay.isCollapsed
                                    && !AppState.isShowingSettings
                                    && AppState.selectedTab === Merrow.StealthWeb
                            visible: active
                            source: active ? "StealthWebView.qml" : ""
                        }

                        LoadedWhenShown {
                            objectName: "dropZone"
                            anchors.fill: parent
                            anchors.margins: 12
                            visible: overlay.isDraggingOver
                            source: "DropZoneView.qml"
                        }
                    }
                }
            }
        }

        // The whole card takes drops in every state; it passes mouse input through.
        ImageDropArea {
            id: dropArea
            objectName: "imageDropArea"
            anchors.fill: parent
            onImageDataDropped: data => {
                AppState.setAttachedImage(data)
                AppState.selectedTab = Merrow.AiAssistant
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

    CopyFlag { id: roomCopy }

    function copyPairingLink() {
        roomCopy.copy(AppState.pairingLink)
    }
}
