import QtQuick
import MerrowAI

// A "Copied" confirmation: set on each copy and cleared `interval` ms later. Every copy schedules
// its own reset, so a second copy within the interval does not delay the first reset.
QtObject {
    id: flag
    property bool copied: false
    property int interval: Theme.copyConfirmation

    function copy(text) {
        Clipboard.setText(text)
        copied = true
        resetTimer.createObject(flag)
    }

    property Component resetTimer: Component {
        Timer {
            interval: flag.interval
            running: true
            onTriggered: {
                flag.copied = false
                destroy()
            }
        }
    }
}
