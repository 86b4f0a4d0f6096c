import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerrowAI

// The phone remote: the room code with its new-room button, the pairing link to copy and
// the address of the phone's web app.
SettingsCard {
    id: card
    // On a narrow panel the copy button moves below the room code.
    property bool narrow: false
    property string pagesURLInput: ""
    readonly property alias isCopied: copyFlag.copied

    title: "Phone Remote Sync"
    icon: "iphone"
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

    GridLayout {
        Layout.fillWidth: true
        columns: card.narrow ? 1 : 2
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
            onClicked: card.copyRemoteLink()
            contentItem: Row {
                spacing: 4
                SymbolIcon {
                    symbol: card.isCopied ? "checkmark" : "doc.on.doc"
                    size: 11
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "copyRemoteLinkText"
                    text: card.isCopied ? "Copied!" : "Copy Remote Link"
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
        text: card.pagesURLInput
        onTextEdited: card.pagesURLInput = text
        onAccepted: card.storePagesURL()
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
