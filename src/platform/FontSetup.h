#pragma once

struct _FcConfig;

namespace FontSetup {
// Readies the system's font configuration before the first text is laid out. Blocks for the
// reading of the configuration and its caches; call it off the main thread, before any
// font is asked for.
void prepareFontConfiguration();
// The system's configuration as fontconfig's own loader makes it, for all that matching
// and rendering read; the caller owns it.
_FcConfig *loadSystemConfiguration();
}
