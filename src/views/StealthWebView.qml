import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The browser tab: toolbar, bookmarks strip and the web view. The HUD makes it afresh
// each time the tab shows, so every showing loads the current address in a new view.
ColumnLayout {
    id: browser
    objectName: "stealthWebView"
    property string inputURL: ""
    readonly property bool canGoBack: bridge.canGoBack
    readonly property bool canGoForward: bridge.canGoForward
    readonly property bool isLoading: bridge.isLoading

    spacing: 6

    // The field always shows the address actually reached (after redirects too).
    Component.onCompleted: inputURL = AppState.currentWebURL
    Connections {
        target: AppState
        function onCurrentWebURLChanged() { browser.inputURL = AppState.currentWebURL }
    }

    RowLayout {
        objectName: "browserToolbar"
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        spacing: 6

        ToolbarButton {
            objectName: "backButton"
            symbol: "chevron.left"
            enabled: browser.canGoBack
            onClicked: {
                browser.inputURL = AppState.currentWebURL
                bridge.goBack()
            }
        }

        ToolbarButton {
            objectName: "forwardButton"
            symbol: "chevron.right"
            enabled: browser.canGoForward
            onClicked: {
                browser.inputURL = AppState.currentWebURL
                bridge.goForward()
            }
        }

        AbstractButton {
            id: reloadButton
            objectName: "reloadButton"
            implicitWidth: 24
            implicitHeight: 24
            padding: 5
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            background: Rectangle {
                radius: width / 2
                color: browser.isLoading ? "transparent" : Theme.colorAt(Theme.cyan, 0.15)
            }
            contentItem: Item {
                // The Basic style's BusyIndicator draws nothing on the software scene graph.
                SymbolIcon {
                    objectName: "loadingSpinner"
                    anchors.centerIn: parent
                    visible: browser.isLoading
                    symbol: "arrow.triangle.2.circlepath"
                    size: 10
                    color: Theme.cyan
                    RotationAnimation on rotation {
                        running: browser.isLoading
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                    }
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    visible: !browser.isLoading
                    symbol: "arrow.clockwise"
                    size: 10
                    color: Theme.cyan
                    font.bold: true
                }
            }
            HudToolTip {
                visible: reloadButton.hovered
                text: "Reload Webpage"
            }
            // Reload loads the address anew even when it has not changed.
            onClicked: {
                const before = AppState.currentWebURL
                AppState.openWebURL(browser.inputURL !== "" ? browser.inputURL : before)
                if (AppState.currentWebURL === before)
                    bridge.reload()
            }
        }

        Rectangle {
            objectName: "addressBox"
            Layout.fillWidth: true
            implicitHeight: addressRow.implicitHeight + 8
            radius: 8
            color: Theme.primaryAt(0.06)
            border.width: 1
            border.color: Theme.secondaryAt(0.2)

            RowLayout {
                id: addressRow
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                spacing: 4

                SymbolIcon {
                    symbol: "lock.shield.fill"
                    size: 9
                    color: Theme.green
                }

                HudTextField {
                    id: addressField
                    objectName: "addressField"
                    Layout.fillWidth: true
                    background: null
                    padding: 0
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 11
                    color: Theme.textColor
                    placeholderText: "Search or enter web URL (google.com)..."
                    placeholderTextColor: Theme.secondaryAt(0.8)
                    selectByMouse: true
                    text: browser.inputURL
                    onTextEdited: browser.inputURL = text
                    onAccepted: browser.submit()
                }

                AbstractButton {
                    objectName: "clearAddressButton"
                    visible: browser.inputURL !== ""
                    focusPolicy: Qt.NoFocus
                    contentItem: SymbolIcon {
                        symbol: "xmark.circle.fill"
                        size: 9
                        color: Theme.secondary
                    }
                    onClicked: browser.inputURL = ""
                }
            }
        }

        AbstractButton {
            objectName: "goButton"
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            focusPolicy: Qt.NoFocus
            background: Rectangle {
                radius: 8
                color: Theme.colorAt(Theme.cyan, 0.85)
            }
            contentItem: Row {
                spacing: 3
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "arrow.right"
                    size: 9
                    color: Theme.white
                    font.bold: true
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Go"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                    color: Theme.white
                }
            }
            onClicked: browser.submit()
        }
    }

    Flickable {
        objectName: "bookmarksStrip"
        Layout.fillWidth: true
        Layout.preferredHeight: 22
        contentWidth: strip.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: strip
            height: parent.height
            leftPadding: 2
            rightPadding: 2
            spacing: 6

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Quick:"
                font.family: Theme.fontFamily
                font.pixelSize: 9
                font.bold: true
                color: Theme.secondary
            }

            Repeater {
                model: StealthWebRules.quickBookmarks
                delegate: AbstractButton {
                    id: chip
                    required property var modelData
                    objectName: "bookmarkChip_" + modelData.title
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 7
                    rightPadding: 7
                    topPadding: 3
                    bottomPadding: 3
                    focusPolicy: Qt.NoFocus
                    background: Rectangle {
                        radius: 6
                        color: Theme.colorAt(Theme.cyan, 0.10)
                        border.width: 0.8
                        border.color: Theme.colorAt(Theme.cyan, 0.25)
                    }
                    contentItem: Row {
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: chip.modelData.icon
                            size: 8
                            color: Theme.cyan
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.title
                            font.family: Theme.roundedFontFamily
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: Theme.cyan
                        }
                    }
                    onClicked: {
                        browser.inputURL = modelData.url
                        AppState.openWebURL(modelData.url)
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "webArea"
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 10
        color: Theme.colorAt(Theme.black, 0.3)
        border.width: 1
        border.color: Theme.colorAt(Theme.white, 0.15)

        // The page is a rectangular window: inset by the part of the radius that keeps
        // its corners inside the rounded outline.
        StealthWebEngineBridge {
            id: bridge
            anchors.fill: parent
            anchors.margins: 3
        }
    }

    function submit() {
        const target = StealthWebRules.submitTarget(inputURL)
        if (target !== "")
            AppState.openWebURL(target)
    }

    component ToolbarButton: AbstractButton {
        id: button
        required property string symbol
        padding: 5
        implicitWidth: implicitHeight
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        background: Rectangle {
            radius: width / 2
            color: Theme.colorAt(Theme.white, 0.10)
        }
        contentItem: SymbolIcon {
            symbol: button.symbol
            size: 11
            color: button.enabled ? Theme.primary : Theme.secondaryAt(0.4)
            font.bold: true
        }
    }
}
