import QtQuick
import QtQuick.Controls.Basic
import MerrowAI

// First-launch guide (placeholder until the guide's steps land).
Rectangle {
    id: view
    signal finished()
    implicitWidth: 540
    implicitHeight: 470
    color: Theme.windowBackground

    Button {
        anchors.centerIn: parent
        text: "Skip Setup"
        onClicked: {
            AppState.hasCompletedOnboarding = true
            view.finished()
        }
    }
}
