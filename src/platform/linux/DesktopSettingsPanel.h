#pragma once

#include "platform/Permissions.h"

// The desktop's own settings program, opened at the panel closest to a permission.
namespace DesktopSettingsPanel {
// Starts it detached; false (and nothing started) when this desktop has no such panel or
// its settings program is not on PATH.
bool open(Permissions::Kind kind);
} // namespace DesktopSettingsPanel
