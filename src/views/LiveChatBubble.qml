import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import MerrowAI

// One chat line: icon, sender label and time over the text, and a button that opens the
// line's first link in the HUD browser. Phone lines are cyan, desktop lines indigo.
Rectangle {
    id: bubble
    required property string sender
    required property string text
    required property var timestamp

    readonly property bool isPhone: LiveChatRules.isPhoneLine(sender)
    readonly property color tint: isPhone ? Theme.cyan : Theme.indigo
    readonly property string link: LiveChatRules.firstLink(text)

    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: Theme.colorAt(tint, isPhone ? 0.10 : 0.08)
    clip: true

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            symbol: bubble.isPhone ? "iphone.gen3" : "laptopcomputer"
            size: 10
            color: bubble.tint
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "senderLabel"
                    text: bubble.isPhone ? "PHONE" : "Desktop"
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 9
                    font.weight: Font.Black
                    color: bubble.tint
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "timeLabel"
                    text: Qt.formatDateTime(bubble.timestamp, "HH:mm:ss")
                    font.family: Theme.fontFamily
                    font.pixelSize: 8
                    color: Theme.secondary
                }
            }

            Text {
                objectName: "lineText"
                Layout.fillWidth: true
                text: bubble.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.primary
            }

            AbstractButton {
                id: openButton
                objectName: "openLinkButton"
                visible: bubble.link !== ""
                Layout.topMargin: 2
                focusPolicy: Qt.NoFocus
                leftPadding: 8
                rightPadding: 8
                topPadding: 3
                bottomPadding: 3
                background: Item {
                    // The shadow: cyan 30 %, offset one point down.
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 1
                        anchors.bottomMargin: -1
                        radius: 6
                        color: Theme.colorAt(Theme.cyan, 0.3)
                    }
                    RoundedGradientRect {
                        anchors.fill: parent
                        radius: 6
                        startColor: Theme.cyan
                        endColor: Theme.blue
                        gradientEnd: Qt.point(width, 0) // left to right
                    }
                }
                contentItem: Row {
                    spacing: 4
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "globe.americas.fill"
                        size: 9
                        color: Theme.white
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Open in Stealth HUD"
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.bold: true
                        color: Theme.white
                    }
                }
                onClicked: AppState.openWebURL(bubble.link)
            }
        }
    }
}
