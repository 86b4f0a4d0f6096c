import QtQuick
import QtQuick.Layouts
import MerrowAI

// The three-way tab switch bound to selectedTab, one segment per tab in order.
Rectangle {
    id: control
    implicitHeight: segments.implicitHeight + 4
    radius: 7
    color: Theme.primaryAt(0.07)

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2
        Repeater {
            model: HudChoices.tabs
            delegate: HudButton {
                id: segment
                required property var modelData
                readonly property bool selected: AppState.selectedTab === modelData.tab
                objectName: "tabSegment_" + modelData.title
                Layout.fillWidth: true
                Layout.preferredWidth: 1 // equal widths
                topPadding: 3
                bottomPadding: 3
                background: Rectangle {
                    radius: 5
                    color: segment.selected ? Theme.primaryAt(0.22) : "transparent"
                }
                contentItem: Text {
                    text: segment.modelData.title
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: segment.selected ? Theme.primary : Theme.secondary
                }
                onClicked: AppState.selectedTab = modelData.tab
            }
        }
    }
}
