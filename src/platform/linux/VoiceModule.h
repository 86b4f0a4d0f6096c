#pragma once

#include <QString>

class VoiceBackends;

// The voice module, loaded once on the first call that needs it.
namespace VoiceModule {
// Where it lies: lib/merrow beside the application's bin folder, in the build tree as in
// the installed bundle.
QString path();
// Its back ends; nullptr (after one log line) when it cannot be loaded.
VoiceBackends *backends();
// What a user is told when voice cannot start for want of it.
QString missingText();
} // namespace VoiceModule
