#pragma once

// Hands memory the program has freed back to the operating system, so that what a
// cleared conversation took no longer counts as the program's resident memory.
namespace MemoryRelease {
void releaseFreedMemory();
}
