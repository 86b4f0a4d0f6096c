import QtQuick

// A text field of the HUD: a text input with a placeholder and a background, laid out as the
// control templates lay out a text field, with the basic style's colours. Not on the templates,
// so the prompt bar loads no control library. The panel is shown without taking the
// keyboard; a press into a field asks for it (window managers would, but the panel must
// not depend on one).
TextInput {
    id: control
    property string placeholderText
    property color placeholderTextColor: "#88353637"
    // Fills the field, behind the text; it adds nothing to the field's size (the text and
    // the paddings make it).
    property Item background

    padding: 6
    leftPadding: padding + 4
    activeFocusOnTab: true

    color: "#353637"
    selectionColor: "#0066ff"
    selectedTextColor: "#090909"
    verticalAlignment: TextInput.AlignVCenter

    onBackgroundChanged: if (background) {
        background.parent = control
        background.z = -1
        background.anchors.fill = control
    }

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

    // Passive: the press still places the cursor and starts a selection.
    PointHandler {
        onActiveChanged: if (active && control.Window.window && !control.Window.window.active)
                             control.Window.window.requestActivate()
    }
}
