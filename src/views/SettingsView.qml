import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The settings screen: a header and six cards. Every control writes straight into the
// shared state or calls the service it names; the view keeps only what it shows.
ScrollView {
    id: settings

    // The update service, or null where this build has none (its row then says so).
    property QtObject updater: null
    property string pagesURLInput: ""
    readonly property alias isCopied: copyFlag.copied
    readonly property string runningVersion: Qt.application.version !== "" ? Qt.application.version : "1.0.0"

    readonly property var groqModels: ["openai/gpt-oss-20b", "openai/gpt-oss-120b", "qwen/qwen3.8-27b",
                                        "openai/gpt-oss-safeguard-20b", "allam-2-7b"]
    readonly property var geminiModels: ["gemini-3.5-flash-lite", "gemini-3-flash-preview", "gemini-2.5-pro"]
    readonly property var offeredModels: AppState.assignedProvider === "both" ? groqModels.concat(geminiModels)
                                       : AppState.assignedProvider === "gemini" ? geminiModels
                                       : groqModels

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    Component.onCompleted: pagesURLInput = AppState.cloudflarePagesURL

    CopyFlag {
        id: copyFlag
        interval: 2000
    }

    function storePagesURL() {
        AppState.cloudflarePagesURL = pagesURLInput.trim()
    }

    function copyRemoteLink() {
        storePagesURL()
        copyFlag.copy(AppState.pairingLink)
    }

    function editPrompt(text) {
        if (text === AppState.systemPrompt) return
        AppState.systemPrompt = text
        AppState.customSystemPrompt = text
        if (AppState.activeMode !== Merrow.Custom) AppState.activeMode = Merrow.Custom
    }

    function resetPrompt() {
        AppState.customSystemPrompt = ""
        AppState.setMode(Merrow.Viva)
    }

    ColumnLayout {
        // The scroll bar is drawn over the content: the cards stop short of it.
        width: settings.availableWidth - settings.ScrollBar.vertical.width
        spacing: 16

        // Header: badge, title and subtitle, credit.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 14
            Layout.bottomMargin: 4
            spacing: 10

            Rectangle {
                implicitWidth: 34
                implicitHeight: 34
                radius: 8
                color: Theme.primary
                Text {
                    anchors.centerIn: parent
                    text: "M"
                    font.family: Theme.roundedFontFamily
                    font.pixelSize: 18
                    font.weight: Font.Black
                    color: Theme.windowBackground
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: "Merrow AI Preferences"
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.primary
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    text: "Models, phone sync and stealth controls"
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: Theme.secondary
                    wrapMode: Text.WordWrap
                }
            }
            BorderedButton {
                objectName: "creditButton"
                small: true
                text: "merrow.ai"
                labelSize: 10.5
                labelWeight: Font.DemiBold
                onClicked: Qt.openUrlExternally("https://merrow.ai")
            }
        }

        SettingsCard {
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            title: "AI Model"
            icon: "brain"

            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "modelLabel"
                    text: "Model (" + AppState.assignedProvider.toUpperCase() + "):"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Item { Layout.fillWidth: true }
                HudPicker {
                    objectName: "modelPicker"
                    Layout.preferredWidth: 220
                    Layout.maximumWidth: 220
                    Layout.fillWidth: true
                    model: settings.offeredModels
                    currentIndex: settings.offeredModels.indexOf(AppState.selectedModel)
                    onActivated: index => AppState.selectedModel = settings.offeredModels[index]
                }
            }
        }

        SettingsCard {
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            title: "Phone Remote Sync"
            icon: "iphone"

            // On a narrow panel the copy button moves below the room code.
            GridLayout {
                Layout.fillWidth: true
                columns: settings.width < 400 ? 1 : 2
                columnSpacing: 6
                rowSpacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        text: "Room Code:"
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.secondary
                    }
                    Rectangle {
                        implicitWidth: roomText.implicitWidth + 16
                        implicitHeight: roomText.implicitHeight + 6
                        radius: 6
                        color: Theme.primaryAt(0.10)
                        Text {
                            id: roomText
                            objectName: "settingsRoomCode"
                            anchors.centerIn: parent
                            text: AppState.roomCode
                            font.family: Theme.monoFontFamily
                            font.pixelSize: 13
                            font.weight: Font.Black
                            color: Theme.primary
                        }
                    }
                    CircleIconButton {
                        objectName: "newRoomButton"
                        symbol: "arrow.triangle.2.circlepath"
                        symbolSize: 10
                        symbolColor: Theme.primary
                        circleColor: Theme.primaryAt(0.12)
                        tooltip: "Generate New Room & Clear Old Chats"
                        onClicked: RelaySync.generateNewRoom()
                    }
                    Item { Layout.fillWidth: true }
                }
                BorderedButton {
                    objectName: "copyRemoteLinkButton"
                    onClicked: settings.copyRemoteLink()
                    contentItem: Row {
                        spacing: 4
                        SymbolIcon {
                            symbol: settings.isCopied ? "checkmark" : "doc.on.doc"
                            size: 11
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "copyRemoteLinkText"
                            text: settings.isCopied ? "Copied!" : "Copy Remote Link"
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }

            HudTextField {
                objectName: "pagesURLField"
                Layout.fillWidth: true
                placeholderText: "Remote Web App URL"
                placeholderTextColor: Theme.secondaryAt(0.8)
                text: settings.pagesURLInput
                onTextEdited: settings.pagesURLInput = text
                onAccepted: settings.storePagesURL()
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.primary
                background: Rectangle {
                    radius: 6
                    color: Theme.primaryAt(0.06)
                    border.width: 1
                    border.color: Theme.secondaryAt(0.25)
                }
            }
        }

        SettingsCard {
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            title: "Monochrome Glass Opacity"
            icon: "slider.horizontal.3"
            contentSpacing: 8

            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "Window Opacity:"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.primary
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "opacityReadout"
                    text: Math.trunc(AppState.overlayOpacity * 100) + "%"
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.primary
                }
            }
            HudSlider {
                objectName: "opacitySlider"
                Layout.fillWidth: true
                from: 0.15
                to: 0.98
                stepSize: 0.05
                value: AppState.overlayOpacity
                onMoved: AppState.overlayOpacity = value
            }
        }

        SettingsCard {
            objectName: "hotkeyCard"
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            title: "Global Hotkeys (Zero-Conflict Ctrl+Alt)"
            icon: "command"
            contentSpacing: 6

            Repeater {
                // Keys, what they do, and the hotkey ids behind them.
                model: [
                    ["Ctrl+Alt+H", "Toggle HUD visibility (Hide / Show)", [1]],
                    ["Ctrl+Alt+V", "Toggle Live Voice & Auto-Transcribe", [5]],
                    ["Ctrl+Alt+X / S", "Stealth Region Snip & AI Solve", [3, 4]],
                    ["Ctrl+Alt+,", "Open Settings Preferences", [10]],
                    ["Ctrl+Alt+K", "Clear all notes and chat history", [2]],
                    ["Ctrl+Alt+I", "Toggle Mouse Click-Through", [7]],
                    ["Ctrl+Alt+W", "Open Web Companion in Browser", [6]],
                    ["Ctrl+Alt+↑ / ↓", "Adjust Window Opacity", [8, 9]],
                    ["Ctrl+Alt+Q / Esc", "Panic Kill / Quit Merrow AI", [11, 12]]
                ]
                HotkeyRow {
                    required property var modelData
                    Layout.fillWidth: true
                    keys: modelData[0]
                    desc: modelData[1]
                    unavailableReason: {
                        const reasons = HotkeyManager.unavailableReasons
                        return modelData[2].map(id => reasons[id - 1])
                            .filter((reason, i, all) => reason !== "" && all.indexOf(reason) === i)
                            .join(" ")
                    }
                }
            }
        }

        SettingsCard {
            objectName: "backendCard"
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            title: "Backend"
            icon: "server.rack"
            contentSpacing: 6
            Component.onCompleted: BackendStatus.refresh()

            SettingsFactRow {
                label: "Address"
                value: BackendStatus.address
                monospaced: true
            }
            SettingsFactRow {
                label: "Runs"
                value: BackendStatus.runByThisApp ? "inside this app, on this machine"
                                                  : "outside this app"
            }
            SettingsFactRow {
                objectName: "backendProviders"
                label: "Models"
                value: BackendStatus.checking ? "Asking the backend..." : BackendStatus.providers
            }
        }

        SettingsCard {
            id: voiceCard
            objectName: "voiceCard"
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            title: "Voice"
            icon: "mic.fill"
            contentSpacing: 8
            // The sound server is asked only when the list is opened (or a device is chosen).
            property var inputs: AppState.voiceInputDevice === ""
                                 ? [{ id: "", description: "System default" }]
                                 : AudioInputChoices.devices()

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.preferredWidth: 80
                    text: "Input:"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.primary
                }
                HudPicker {
                    id: voiceInputPicker
                    objectName: "voiceInputPicker"
                    Layout.fillWidth: true
                    model: voiceCard.inputs.map(input => input.description)
                    currentIndex: voiceCard.inputs.findIndex(input => input.id === AppState.voiceInputDevice)
                    onActivated: index => AppState.voiceInputDevice = voiceCard.inputs[index].id
                    Connections {
                        target: voiceInputPicker.popup
                        function onAboutToShow() { voiceCard.inputs = AudioInputChoices.devices() }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.preferredWidth: 80
                    text: "Transcripts:"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.primary
                }
                HudPicker {
                    objectName: "transcriptionPicker"
                    Layout.fillWidth: true
                    model: ["Offline only", "Provider when available"]
                    currentIndex: AppState.prefersProviderTranscription ? 1 : 0
                    onActivated: index => AppState.prefersProviderTranscription = index === 1
                }
            }
        }

        SettingsCard {
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            title: "Custom / Active System Prompt"
            icon: "doc.text"
            contentSpacing: 6

            ScrollView {
                objectName: "promptEditorFrame"
                Layout.fillWidth: true
                Layout.preferredHeight: 80
                background: Rectangle {
                    radius: 6
                    color: Theme.primaryAt(0.04)
                    border.width: 1
                    border.color: Theme.secondaryAt(0.2)
                }
                TextArea {
                    objectName: "promptEditor"
                    padding: 4
                    text: AppState.systemPrompt
                    onTextChanged: settings.editPrompt(text)
                    wrapMode: TextEdit.Wrap
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 11
                    color: Theme.primary
                    selectionColor: Theme.primaryAt(0.3)
                    background: null
                    onPressed: if (Window.window && !Window.window.active) Window.window.requestActivate()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "Edits automatically save as your Custom Prompt."
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.secondary
                    wrapMode: Text.WordWrap
                }
                BorderedButton {
                    objectName: "resetPromptButton"
                    small: true
                    onClicked: settings.resetPrompt()
                    contentItem: Row {
                        spacing: 4
                        SymbolIcon {
                            symbol: "arrow.counterclockwise"
                            size: 10
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: "Reset to Default"
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }

        SettingsCard {
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 14
            title: "App Control & Updates (v" + settings.runningVersion + ")"
            icon: "arrow.down.circle"

            UpdateSettingsRow {
                Layout.fillWidth: true
                updater: settings.updater
                runningVersion: settings.runningVersion
            }
            DividerLine { Layout.fillWidth: true }
            SettingsActionRow {
                Layout.fillWidth: true
                title: "Setup Tour & Permissions"
                detail: "Review permissions, shortcuts, and screen-share verification steps"
                BorderedButton {
                    objectName: "openTourButton"
                    small: true
                    text: "Open Tour"
                    onClicked: AppDelegate.showOnboarding()
                }
            }
            DividerLine { Layout.fillWidth: true }
            SettingsActionRow {
                Layout.fillWidth: true
                title: "Quit Merrow AI"
                detail: "Terminates all background sync & stealth overlay windows"
                ProminentButton {
                    objectName: "quitButton"
                    tint: Theme.red
                    onClicked: AppDelegate.quitApp()
                    contentItem: Row {
                        spacing: 4
                        SymbolIcon {
                            symbol: "power"
                            size: 11
                            font.bold: true
                            color: Theme.white
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: "Quit App (Ctrl+Alt+Q)"
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            font.bold: true
                            color: Theme.white
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
