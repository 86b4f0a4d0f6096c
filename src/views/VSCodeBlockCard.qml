import QtQuick
import QtQuick.Layouts
import MerrowAI

// A fenced code block as an editor card: a dark title bar with window dots, the language
// and a copy button over the keyword-coloured code, which scrolls sideways.
Item {
    id: card
    required property string language
    required property string code
    readonly property alias isCopied: copyFlag.copied

    implicitHeight: body.height

    CopyFlag { id: copyFlag }

    CardShadow {
        anchors.fill: body
        radius: 8
    }

    Rectangle {
        id: body
        width: card.width
        height: stack.height
        radius: 8
        color: Theme.grey(0.12)

        Column {
            id: stack
            width: parent.width

            Item {
                objectName: "codeTitleBar"
                width: parent.width
                height: titleRow.implicitHeight + 14

                TopRoundedRect {
                    anchors.fill: parent
                    radius: 8
                    color: Theme.grey(0.18)
                }

                RowLayout {
                    id: titleRow
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    anchors.topMargin: 7
                    anchors.bottomMargin: 7
                    spacing: 8

                    Row {
                        spacing: 4
                        Repeater {
                            model: [Theme.red, Theme.yellow, Theme.green]
                            delegate: Rectangle {
                                required property color modelData
                                width: 7
                                height: 7
                                radius: 3.5
                                color: modelData
                                opacity: 0.7
                            }
                        }
                    }

                    Rectangle {
                        objectName: "languagePill"
                        implicitWidth: pill.implicitWidth + 16
                        implicitHeight: pill.implicitHeight + 6
                        radius: 4
                        color: Theme.grey(0.12)
                        Row {
                            id: pill
                            anchors.centerIn: parent
                            spacing: 4
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "chevron.left.forwardslash.chevron.right"
                                size: 9
                                color: Qt.rgba(0.34, 0.61, 0.84, 1)
                            }
                            Text {
                                objectName: "languageText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.language.toLowerCase()
                                textFormat: Text.PlainText
                                font.family: Theme.monoFontFamily
                                font.pixelSize: 10
                                font.bold: true
                                color: Theme.grey(0.8)
                            }
                        }
                    }

                    Item { Layout.fillWidth: true }

                    HudButton {
                        objectName: "copyCodeButton"
                        leftPadding: 6
                        rightPadding: 6
                        topPadding: 3
                        bottomPadding: 3
                        background: Rectangle {
                            radius: 4
                            color: Theme.colorAt(Theme.white, 0.06)
                        }
                        contentItem: Row {
                            spacing: 4
                            readonly property color tint: copyFlag.copied ? Theme.green : Theme.grey(0.65)
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: copyFlag.copied ? "checkmark" : "doc.on.doc"
                                size: 9
                                color: parent.tint
                            }
                            Text {
                                objectName: "copyCodeLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                text: copyFlag.copied ? "Copied" : "Copy"
                                font.family: Theme.monoFontFamily
                                font.pixelSize: 9
                                font.bold: true
                                color: parent.tint
                            }
                        }
                        onClicked: copyFlag.copy(card.code)
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.grey(0.1)
            }

            Flickable {
                objectName: "codeScroll"
                width: parent.width
                height: codeText.height + 20
                contentWidth: codeText.width + 20
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentWidth > width
                clip: true

                Text {
                    id: codeText
                    objectName: "codeText"
                    x: 10
                    y: 10
                    textFormat: Text.RichText
                    wrapMode: Text.NoWrap
                    text: AnswerMarkup.code(card.code)
                    font.family: Theme.monoFontFamily
                    font.pixelSize: Theme.px(11.5)
                    color: Theme.grey(0.86)
                }
            }
        }
    }

    Rectangle {
        anchors.fill: body
        radius: 8
        color: "transparent"
        border.color: Theme.grey(0.25)
        border.width: 1
    }
}
