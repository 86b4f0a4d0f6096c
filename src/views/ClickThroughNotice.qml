import QtQuick
import MerrowAI

// One small line under the header: while click-through is on, the way back; after
// click-through was refused, why it stayed off. Its text item is made when it first shows.
Item {
    id: notice
    // View-local: the refusal shows for a moment.
    property bool showingRefusal: false
    readonly property string text: showingRefusal
        ? "Click-through stays off: Ctrl+Alt+I is not available on this desktop"
        : AppState.isClickThrough ? "Ctrl+Alt+I to interact" : ""

    objectName: "clickThroughNotice"
    visible: text !== ""
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    LoadedWhenShown {
        id: label
        anchors.fill: parent
        sourceComponent: Text {
            text: notice.text
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font.family: Theme.roundedFontFamily
            font.pixelSize: 10
            font.bold: notice.showingRefusal
            color: notice.showingRefusal ? Theme.orange : Theme.secondary
        }
    }

    Timer {
        id: refusalShown
        interval: 4000
        onTriggered: notice.showingRefusal = false
    }
    Connections {
        target: AppState
        function onClickThroughRefused() {
            notice.showingRefusal = true
            refusalShown.restart()
        }
    }
}
