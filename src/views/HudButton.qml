import QtQuick

// A button drawn only by what its user gives it (background, content, padding), as the
// control templates lay one out. A plain item with a mouse area: the views the first frame
// shows load no control library. It never takes the keyboard focus (nor does the HUD on
// showing), so a click leaves the focus where it was.
Item {
    id: control
    // Fills the button, behind the content.
    property Item background
    // Inset by the paddings.
    property Item contentItem
    property real padding: 0
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    property alias hoverEnabled: mouse.hoverEnabled
    readonly property bool hovered: hoverEnabled && mouse.containsMouse
    readonly property alias pressed: mouse.pressed
    signal clicked()

    implicitWidth: Math.max(background ? background.implicitWidth : 0,
                            (contentItem ? contentItem.implicitWidth : 0) + leftPadding + rightPadding)
    implicitHeight: Math.max(background ? background.implicitHeight : 0,
                             (contentItem ? contentItem.implicitHeight : 0) + topPadding + bottomPadding)

    onBackgroundChanged: {
        if (!background) return
        background.parent = control
        background.z = -1
        background.anchors.fill = control
    }
    onContentItemChanged: {
        if (!contentItem) return
        contentItem.parent = control
        contentItem.x = Qt.binding(() => control.leftPadding)
        contentItem.y = Qt.binding(() => control.topPadding)
        contentItem.width = Qt.binding(() => control.width - control.leftPadding - control.rightPadding)
        contentItem.height = Qt.binding(() => control.height - control.topPadding - control.bottomPadding)
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: control.clicked()
    }
}
