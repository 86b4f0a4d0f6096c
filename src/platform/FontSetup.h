#pragma once

// Readies the system's font configuration before the first text is laid out. Blocks for the
// reading of the configuration and its caches; call it off the main thread, before any
// font is asked for.
namespace FontSetup {
void prepareFontConfiguration();
}
