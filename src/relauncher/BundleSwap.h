#pragma once

#include <filesystem>
#include <string>

// Puts a verified bundle in place of the installed one so that the install path holds
// one complete bundle at every moment: the new bundle is staged beside the installed
// one (same file system), synced, and the two are exchanged in one rename.
namespace BundleSwap {

// Blocks until the process `pid` has exited.
void waitForExit(int pid);

// The hidden staging folder beside `installed`.
std::filesystem::path stagingPath(const std::filesystem::path &installed);

// Moves (or, across file systems, copies) `incoming` to the staging folder, replacing a
// leftover of an interrupted run, and syncs it to disk. Throws on failure.
void stage(const std::filesystem::path &incoming, const std::filesystem::path &staging);

// Swaps `staging` and `installed`; afterwards the old bundle is at the returned path.
// Throws, with `installed` untouched, on failure.
std::filesystem::path exchange(const std::filesystem::path &staging,
                               const std::filesystem::path &installed);

} // namespace BundleSwap
