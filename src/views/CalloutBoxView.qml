import QtQuick
import MerrowAI

// A blockquote of an answer (the model's "Direct Answer" or "Key Point"): a cyan-to-green
// bar beside the text on a cyan tint. A failure shown in place of an answer is the same
// box in red.
Rectangle {
    id: box
    required property string text
    required property real fontSize
    property bool isError: false
    readonly property color tint: isError ? Theme.red : Theme.cyan

    implicitHeight: body.height + 16
    radius: 8
    color: Theme.colorAt(box.tint, 0.11)
    border.color: Theme.colorAt(box.tint, 0.28)
    border.width: 0.8

    Rectangle {
        objectName: "calloutBar"
        x: 10
        y: 8
        width: 3
        height: body.height
        radius: 2
        gradient: Gradient {
            GradientStop { position: 0; color: box.tint }
            GradientStop { position: 1; color: box.isError ? Theme.red : Theme.green }
        }
    }

    FormattedTextView {
        id: body
        objectName: "calloutText"
        x: 21
        y: 8
        width: box.width - 31
        text: box.text
        fontSize: box.fontSize + 0.5
        baseColor: Theme.label
        boldColor: Theme.label
    }
}
