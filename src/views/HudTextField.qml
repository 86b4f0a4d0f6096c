import QtQuick
import QtQuick.Templates as T

// A text field of the HUD. The panel is shown without taking the keyboard; a press into
// a field asks for it (window managers would, but the panel must not depend on one).
// On the templates with the look of the basic style, so the prompt bar loads no style.
T.TextField {
    id: control

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    padding: 6
    leftPadding: padding + 4

    color: "#353637"
    selectionColor: "#0066ff"
    selectedTextColor: "#090909"
    placeholderTextColor: "#88353637"
    verticalAlignment: TextInput.AlignVCenter

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)

        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        horizontalAlignment: control.effectiveHorizontalAlignment
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        border.width: control.activeFocus ? 2 : 1
        color: "#ffffff"
        border.color: control.activeFocus ? "#0066ff" : "#bdbdbd"
    }

    onPressed: if (Window.window && !Window.window.active) Window.window.requestActivate()
}
