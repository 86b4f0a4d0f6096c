import QtQuick
import QtQuick.Layouts
import MerrowAI

// Shown after the relay refused the room: the desktop carries on in a new room, which the
// phone reaches only through the new pairing link.
Rectangle {
    implicitHeight: noticeColumn.implicitHeight + 12
    radius: 8
    color: Theme.colorAt(Theme.orange, 0.14)

    CopyFlag { id: linkCopy }

    ColumnLayout {
        id: noticeColumn
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 4

        RowLayout {
            spacing: 6
            Text {
                objectName: "roomMovedText"
                Layout.fillWidth: true
                text: "Room " + RelaySync.movedFromRoom + " is in use elsewhere, so Merrow moved to "
                      + AppState.roomCode + ". Pair your phone again with the new link."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.primary
            }
            CircleIconButton {
                objectName: "dismissRoomMovedButton"
                symbol: "xmark"
                symbolSize: 8
                onClicked: RelaySync.dismissRoomMovedNotice()
            }
        }
        RowLayout {
            spacing: 6
            Text {
                objectName: "roomMovedLink"
                Layout.fillWidth: true
                text: AppState.pairingLink
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.family: Theme.monoFontFamily
                font.pixelSize: 9
                color: Theme.secondary
            }
            ChipButton {
                objectName: "copyNewLinkButton"
                title: linkCopy.copied ? "Copied" : "Copy Link"
                selected: true
                leftPadding: 8
                rightPadding: 8
                topPadding: 3
                bottomPadding: 3
                onClicked: linkCopy.copy(AppState.pairingLink)
            }
        }
    }
}
