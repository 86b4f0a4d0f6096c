import QtQuick
import QtQuick.Layouts
import MerrowAI

// The hotkey table, each row with whether this session could register its keys.
SettingsCard {
    objectName: "hotkeyCard"
    title: "Global Hotkeys (Zero-Conflict Ctrl+Alt)"
    icon: "command"
    contentSpacing: 6

    Repeater {
        // Keys, what they do, and the hotkey ids behind them.
        model: [
            ["Ctrl+Alt+H", "Toggle HUD visibility (Hide / Show)", [1]],
            ["Ctrl+Alt+V", "Toggle Live Voice & Auto-Transcribe", [5]],
            ["Ctrl+Alt+X / S", "Stealth Region Snip & AI Solve", [3, 4]],
            ["Ctrl+Alt+,", "Open Settings Preferences", [10]],
            ["Ctrl+Alt+K", "Clear all notes and chat history", [2]],
            ["Ctrl+Alt+I", "Toggle Mouse Click-Through", [7]],
            ["Ctrl+Alt+W", "Open Web Companion in Browser", [6]],
            ["Ctrl+Alt+↑ / ↓", "Adjust Window Opacity", [8, 9]],
            ["Ctrl+Alt+Q / Esc", "Panic Kill / Quit Merrow AI", [11, 12]]
        ]
        HotkeyRow {
            required property var modelData
            Layout.fillWidth: true
            keys: modelData[0]
            desc: modelData[1]
            unavailableReason: {
                const reasons = HotkeyManager.unavailableReasons
                return modelData[2].map(id => reasons[id - 1])
                    .filter((reason, i, all) => reason !== "" && all.indexOf(reason) === i)
                    .join(" ")
            }
        }
    }
}
