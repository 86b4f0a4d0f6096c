#pragma once

#include <QString>
#include <QStringList>

namespace DesktopFixtures {
// Lays out the parts of the pocketsphinx model the speech check looks for in `folder`.
void installSpeechModel(const QString &folder);
// An executable `name` in `binFolder` that appends one line, its name and arguments, to
// `logFile`: a settings program whose starts can be seen.
void writeRecordingProgram(const QString &binFolder, const QString &name, const QString &logFile);
// The lines the recording programs wrote; empty while none ran.
QStringList recordedStarts(const QString &logFile);
} // namespace DesktopFixtures
