#pragma once

#include <QObject>

// The enumerations QML sees, in one meta-object (an object type, so QML may name it
// with a capital letter).
class MerrowTypes : public QObject {
    Q_OBJECT
public:
    // The three HUD tabs, in the order of the tab switch.
    enum class HUDTab { AiAssistant, LiveChat, StealthWeb };
    Q_ENUM(HUDTab)

    // The four assistant modes, in the order of the mode chips.
    enum class AIMode { Viva, Coding, Meeting, Custom };
    Q_ENUM(AIMode)
};
