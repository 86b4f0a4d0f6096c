import QtQuick
import QtQuick.Controls.Basic

// A text field of the HUD. The panel is shown without taking the keyboard; a press into
// a field asks for it (window managers would, but the panel must not depend on one).
TextField {
    onPressed: if (Window.window && !Window.window.active) Window.window.requestActivate()
}
