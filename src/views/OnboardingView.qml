import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The four-step first-launch guide: welcome, permissions, shortcuts, capture check.
// Finishing (or skipping on the first step) marks onboarding complete, then emits
// finished() for the window to close.
Rectangle {
    id: view
    required property PermissionStatus permissions
    property int step: 0
    readonly property int totalSteps: 4
    signal finished()

    implicitWidth: 540
    implicitHeight: 470
    color: Theme.windowBackground

    function finish() {
        AppState.hasCompletedOnboarding = true
        view.finished()
    }

    onStepChanged: scroller.contentY = 0

    // Grants made in the system settings show when the window comes back.
    Connections {
        target: view.Window.window
        function onVisibleChanged() {
            if (view.Window.window.visible) view.permissions.refresh()
        }
    }

    // The frame of one step's content: margins, spacing and the cross-fade between steps.
    component StepColumn: ColumnLayout {
        required property bool current
        x: 22
        y: 22
        width: parent.width - 44
        spacing: 14
        opacity: current ? 1 : 0
        visible: opacity > 0
        z: current ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.shortAnimation; easing.type: Easing.InOutQuad } }
    }

    component Heading: Text {
        Layout.fillWidth: true
        font.family: Theme.fontFamily
        font.pixelSize: 18
        font.bold: true
        color: Theme.primary
        wrapMode: Text.WordWrap
    }

    component Paragraph: Text {
        Layout.fillWidth: true
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 10

            Rectangle {
                implicitWidth: 30
                implicitHeight: 30
                radius: 7
                color: Theme.primary
                Text {
                    anchors.centerIn: parent
                    text: "M"
                    font.family: Theme.roundedFontFamily
                    font.pixelSize: 16
                    font.weight: Font.Black
                    color: Theme.windowBackground
                }
            }

            ColumnLayout {
                spacing: 2
                Text {
                    text: "Merrow AI Setup"
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                    color: Theme.primary
                }
                Text {
                    objectName: "stepLine"
                    text: "Step " + (view.step + 1) + " of " + view.totalSteps
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.secondary
                }
            }

            Item { Layout.fillWidth: true }

            Row {
                objectName: "stepProgress"
                spacing: 5
                Repeater {
                    model: view.totalSteps
                    Rectangle {
                        required property int index
                        objectName: "stepCapsule" + index
                        width: index === view.step ? 18 : 6
                        height: 6
                        radius: 3
                        color: index === view.step ? Theme.primary : Theme.primaryAt(0.2)
                        Behavior on width { NumberAnimation { duration: Theme.shortAnimation; easing.type: Easing.InOutQuad } }
                        Behavior on color { ColorAnimation { duration: Theme.shortAnimation; easing.type: Easing.InOutQuad } }
                    }
                }
            }
        }

        Divider {}

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: [welcome, permissionsStep, shortcuts, verification][view.step].implicitHeight + 44
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                contentItem: Rectangle {
                    implicitWidth: 5
                    radius: 2.5
                    color: Theme.primaryAt(scrollBar.pressed ? 0.45 : 0.25)
                }
                background: null
            }

            StepColumn {
                id: welcome
                current: view.step === 0

                Text {
                    Layout.fillWidth: true
                    text: "Welcome to Merrow AI"
                    font.family: Theme.fontFamily
                    font.pixelSize: 20
                    font.bold: true
                    color: Theme.primary
                    wrapMode: Text.WordWrap
                }
                Paragraph {
                    text: "A lightweight, zero-footprint floating workspace designed for presentations, live coding, and technical interviews."
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    TourFeatureRow {
                        Layout.fillWidth: true
                        icon: "globe"
                        title: "Stealth Browser & Phone Sync"
                        desc: "Built-in floating web viewer and real-time phone-to-desktop remote chat work out of the box."
                    }
                    TourFeatureRow {
                        Layout.fillWidth: true
                        icon: "sparkles"
                        title: "AI Co-Pilot, Vision Snip & Live Voice"
                        desc: "Type a question, snip any region of the screen, or just speak: answers stream in live, formatted and ready to use."
                    }
                    TourFeatureRow {
                        Layout.fillWidth: true
                        icon: "eye.slash"
                        title: "Zero Taskbar & Tray Footprint"
                        desc: "Runs silently in the background with no taskbar entry, no tray icon, and locked arrow cursor."
                    }
                }
            }

            StepColumn {
                id: permissionsStep
                current: view.step === 1

                Heading { text: "Grant Required Permissions" }
                Paragraph {
                    text: "Grant these permissions now so the desktop does not ask for them during a live call or presentation."
                }
                PermissionCard {
                    objectName: "screenCard"
                    Layout.fillWidth: true
                    icon: "camera.viewfinder"
                    title: "Screen Recording"
                    desc: "Required for Stealth Region Snip & Vision AI (Ctrl+Alt+X)."
                    granted: view.permissions.hasScreenRecording
                    actionTitle: granted ? "Granted" : "Grant / Open Settings"
                    onAction: view.permissions.requestScreenRecording()
                }
                PermissionCard {
                    objectName: "micCard"
                    Layout.fillWidth: true
                    icon: "mic.fill"
                    title: "Microphone"
                    desc: "Required to capture spoken questions for Live Voice (Ctrl+Alt+V)."
                    granted: view.permissions.hasMic
                    actionTitle: granted ? "Granted" : "Allow Microphone"
                    onAction: view.permissions.requestMic()
                }
                PermissionCard {
                    objectName: "speechCard"
                    Layout.fillWidth: true
                    icon: "waveform"
                    title: "Speech Recognition"
                    desc: "Required to transcribe live audio into text."
                    granted: view.permissions.hasSpeech
                    actionTitle: granted ? "Granted" : "Allow Speech"
                    onAction: view.permissions.requestSpeech()
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    BorderedButton {
                        objectName: "refreshButton"
                        small: true
                        text: "↻ Refresh Status"
                        onClicked: view.permissions.refresh()
                    }
                }
            }

            StepColumn {
                id: shortcuts
                current: view.step === 2

                Heading { text: "Quick Tour & Zero-Conflict Shortcuts" }
                Paragraph {
                    text: "Merrow AI uses Ctrl + Alt shortcuts so they never conflict with Zoom, VS Code, IntelliJ, NetBeans, or Chrome."
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    ShortcutTourRow {
                        Layout.fillWidth: true
                        keys: "Ctrl+Alt+H"
                        title: "Show / Hide Overlay"
                        desc: "Instantly toggle the floating window anywhere."
                    }
                    ShortcutTourRow {
                        Layout.fillWidth: true
                        keys: "Ctrl+Alt+X"
                        title: "Stealth Snip & Solve"
                        desc: "Select any screen region for instant AI analysis."
                    }
                    ShortcutTourRow {
                        Layout.fillWidth: true
                        keys: "Ctrl+Alt+V"
                        title: "Live Voice Transcribe"
                        desc: "Listen & auto-answer spoken questions."
                    }
                    ShortcutTourRow {
                        Layout.fillWidth: true
                        keys: "Ctrl+Alt+I"
                        title: "Click-Through Mode"
                        desc: "Let mouse clicks pass through to apps underneath."
                    }
                    ShortcutTourRow {
                        Layout.fillWidth: true
                        keys: "Ctrl+Alt+,"
                        title: "Settings & Preferences"
                        desc: "Open your preferences and switch the AI model on the fly."
                    }
                    ShortcutTourRow {
                        Layout.fillWidth: true
                        keys: "Ctrl+Alt+Q"
                        title: "Panic Quit"
                        desc: "Immediately close Merrow AI."
                    }
                }
            }

            StepColumn {
                id: verification
                current: view.step === 3
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    SymbolIcon {
                        symbol: "exclamationmark.triangle.fill"
                        size: 18
                        color: Theme.orange
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Important: Verify Before Live Calls"
                        font.family: Theme.fontFamily
                        font.pixelSize: 17
                        font.bold: true
                        color: Theme.primary
                        wrapMode: Text.WordWrap
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: notice.implicitHeight + 24
                    radius: 10
                    color: Theme.colorAt(Theme.orange, 0.08)
                    border.width: 1
                    border.color: Theme.colorAt(Theme.orange, 0.35)
                    ColumnLayout {
                        id: notice
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 4
                        Text {
                            Layout.fillWidth: true
                            text: "Technical Notice on Screen-Capture Visibility"
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.bold: true
                            color: Theme.primary
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "On X11 the window system cannot keep a window out of captures: screen shares, recordings and screenshots can see the HUD. Share a single window rather than the whole screen when others must not see it."
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            color: Theme.secondary
                            wrapMode: Text.WordWrap
                        }
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: "How to check on this computer right now:"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.primary
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    // Checks 1 and 2 done for the user: a marker made as the HUD is, read
                    // back from the screen the way recorders and screen shares read it.
                    CaptureSelfTest { id: captureCheck }
                    VerifyCheckRow {
                        Layout.fillWidth: true
                        num: "1"
                        title: "Capture Check"
                        desc: "Shows a marker window made like the HUD, then reads the screen the way screenshots, recorders and screen shares on this desktop do."
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 26
                        spacing: 8
                        BorderedButton {
                            objectName: "captureCheckButton"
                            Layout.alignment: Qt.AlignTop
                            small: true
                            enabled: !captureCheck.running
                            text: captureCheck.running ? "Checking..." : "Run Check"
                            onClicked: captureCheck.run()
                        }
                        Text {
                            objectName: "captureCheckResult"
                            Layout.fillWidth: true
                            text: captureCheck.explanation
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: captureCheck.verdictText === "hidden" ? Theme.green
                                 : captureCheck.verdictText === "visible" ? Theme.orange : Theme.red
                            wrapMode: Text.WordWrap
                        }
                    }
                    VerifyCheckRow {
                        Layout.fillWidth: true
                        num: "2"
                        title: "Meeting App Test"
                        desc: "Start a test call on Zoom, Google Meet, or Microsoft Teams and look from a second device at what you share."
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: "Check again after any update of your desktop or meeting app before an important session."
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    wrapMode: Text.WordWrap
                }
            }
        }

        Divider {}

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 8

            AbstractButton {
                id: skipButton
                objectName: "skipButton"
                visible: view.step === 0
                hoverEnabled: true
                text: "Skip Setup"
                contentItem: Text {
                    text: skipButton.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: skipButton.hovered ? Theme.primary : Theme.secondary
                }
                onClicked: view.finish()
            }

            BorderedButton {
                objectName: "backButton"
                visible: view.step > 0
                text: "Back"
                onClicked: view.step -= 1
            }

            Item { Layout.fillWidth: true }

            ProminentButton {
                objectName: "continueButton"
                text: view.step < view.totalSteps - 1 ? "Continue →" : "I Understand — Launch Merrow AI"
                onClicked: {
                    if (view.step < view.totalSteps - 1)
                        view.step += 1
                    else
                        view.finish()
                }
            }
        }
    }
}
