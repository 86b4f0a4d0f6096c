#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace MemoryRelease {

// glibc keeps freed heap pages for later allocations unless asked to return them.
void releaseFreedMemory()
{
    malloc_trim(0);
}

} // namespace MemoryRelease
