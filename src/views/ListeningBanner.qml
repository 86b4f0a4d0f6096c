import QtQuick
import QtQuick.Layouts
import MerrowAI

// Shown while the microphone listens: the live transcript and a button that stops and
// submits it. When listening could not start, the reason stands in its place for a while.
Rectangle {
    readonly property bool showsNotice: AppState.voiceNotice !== "" && !AppState.isVoiceListening

    implicitHeight: bannerRow.implicitHeight + 12
    radius: 8
    color: Theme.colorAt(Theme.red, 0.12)

    RowLayout {
        id: bannerRow
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 8

        SymbolIcon {
            symbol: showsNotice ? "exclamationmark.triangle.fill" : "waveform"
            size: 12
            font.bold: true
            color: Theme.red
        }
        Text {
            objectName: "transcriptText"
            Layout.fillWidth: true
            text: showsNotice ? AppState.voiceNotice
                              : AppState.liveVoiceTranscript !== "" ? AppState.liveVoiceTranscript
                                                                    : "Listening for spoken question..."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.primary
        }
        HudButton {
            objectName: "solveButton"
            visible: !showsNotice
            leftPadding: 6
            rightPadding: 6
            topPadding: 3
            bottomPadding: 3
            background: Rectangle {
                radius: 6
                color: Theme.red
            }
            contentItem: Row {
                spacing: 3
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "stop.circle.fill"
                    size: 10
                    color: Theme.white
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Solve"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                    color: Theme.white
                }
            }
            onClicked: AppState.toggleVoiceListening()
        }
    }
}
