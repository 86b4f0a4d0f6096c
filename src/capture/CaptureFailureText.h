#pragma once

#include <QString>

// What the user reads when no strategy could capture the screen.
namespace CaptureFailureText {
// Markdown for the answer area: how to let Merrow AI read the screen on this desktop.
QString permissionHelp();
// Whether the last error reads as a refused permission (then the system is asked again).
bool mentionsPermission(const QString &lastError);
} // namespace CaptureFailureText
