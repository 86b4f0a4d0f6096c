/*
 * Replaces an installed folder with a new one and can first wait for a process to exit. stage()
 * brings the new tree to its staging path and flushes it to disk; exchange() then swaps it with
 * the installed tree and returns where the old one now lies. stagingPath() picks a hidden sibling
 * of the installed folder, so that the swap can be done by renaming.
 */
#include "BundleSwap.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void syncTree(const fs::path &root)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwErrno("open " + root.string());
    // This flushes the whole file system that holds the tree, so the files need not be visited one
    // by one.
    const int result = ::syncfs(fd);
    ::close(fd);
    if (result != 0) throwErrno("sync " + root.string());
}

} // namespace

namespace BundleSwap {

void waitForExit(int pid)
{
    // For a process that is already gone this fails, and the loop at the end then stops at its
    // first check.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        // A pidfd becomes readable when its process terminates, even if that process is not our
        // child.
        pollfd exited{pidfd, POLLIN, 0};
        while (::poll(&exited, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        return;
    }
    // Kernels before 5.3 have no pidfd: ask until the process is gone.
    while (::kill(pid, 0) == 0 || errno == EPERM)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

fs::path stagingPath(const fs::path &installed)
{
    return installed.parent_path() / ("." + installed.filename().string() + ".incoming");
}

void stage(const fs::path &incoming, const fs::path &staging)
{
    fs::remove_all(staging);
    std::error_code renamed;
    fs::rename(incoming, staging, renamed);
    // A rename cannot cross file systems, so a tree from another mount is copied instead, with its
    // symbolic links kept as links.
    if (renamed)
        fs::copy(incoming, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    syncTree(staging);
}

fs::path exchange(const fs::path &staging, const fs::path &installed)
{
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0)
        return staging;
    // Only missing support leads to the fallback; other errors are thrown with both folders still
    // in place.
    if (errno != EINVAL && errno != ENOSYS) throwErrno("exchange " + installed.string());
    // A file system without exchanging renames: old aside, new into place, and back if
    // the second rename fails. A crash between the two leaves the old one aside.
    const fs::path aside = installed.parent_path() / ("." + installed.filename().string() + ".previous");
    fs::remove_all(aside);
    fs::rename(installed, aside);
    std::error_code placed;
    fs::rename(staging, installed, placed);
    if (placed) {
        fs::rename(aside, installed);
        throw std::system_error(placed, "rename " + staging.string());
    }
    return aside;
}

} // namespace BundleSwap
