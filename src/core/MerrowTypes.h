#pragma once

#include <QObject>

// The enumerations QML sees, in one meta-object namespace.
namespace MerrowTypes {
Q_NAMESPACE

// The three HUD tabs, in the order of the tab switch.
enum class HUDTab { AiAssistant, LiveChat, StealthWeb };
Q_ENUM_NS(HUDTab)

// The four assistant modes, in the order of the mode chips.
enum class AIMode { Viva, Coding, Meeting, Custom };
Q_ENUM_NS(AIMode)

} // namespace MerrowTypes
