// merrow-relauncher INSTALLED NEW WORK-DIR PID
//
// Started by the running app once an update is unpacked and verified. Waits until the
// app (PID) has exited, swaps the bundle at NEW in for the one at INSTALLED, removes
// the old bundle and WORK-DIR, and starts INSTALLED/bin/merrow. If the swap fails the
// old bundle stays (or is put back) and is started again.
#include "BundleSwap.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The steps are wait, stage, exchange, check, remove-old, remove-work and launch; with
// MERROW_RELAUNCHER_STOP_BEFORE=<step> the process stops itself (SIGSTOP) just before
// that step, so a test can kill it there.
void reach(const char *step)
{
    std::cout << "[Relauncher] " << step << std::endl;
    const char *stopBefore = std::getenv("MERROW_RELAUNCHER_STOP_BEFORE");
    if (stopBefore && std::strcmp(stopBefore, step) == 0) ::raise(SIGSTOP);
}

[[noreturn]] void launch(const fs::path &bundle)
{
    const std::string program = (bundle / "bin" / "merrow").string();
    ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    std::cout << "[Relauncher] Cannot start " << program << ": " << std::strerror(errno)
              << std::endl;
    std::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::cerr << "usage: merrow-relauncher INSTALLED NEW WORK-DIR PID" << std::endl;
        return 2;
    }
    const fs::path installed = argv[1];
    const fs::path incoming = argv[2];
    const fs::path workDir = argv[3];
    const int pid = std::atoi(argv[4]);

    reach("wait");
    BundleSwap::waitForExit(pid);

    const fs::path staging = BundleSwap::stagingPath(installed);
    fs::path old;
    try {
        reach("stage");
        BundleSwap::stage(incoming, staging);
        reach("exchange");
        old = BundleSwap::exchange(staging, installed);
    } catch (const std::exception &error) {
        std::cout << "[Relauncher] Update not installed: " << error.what() << std::endl;
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        launch(installed);
    }

    reach("check");
    if (::access((installed / "bin" / "merrow").c_str(), X_OK) != 0) {
        std::cout << "[Relauncher] The new bundle cannot start; putting the old one back"
                  << std::endl;
        try {
            BundleSwap::exchange(old, installed);
            std::error_code ignored;
            fs::remove_all(old, ignored);
        } catch (const std::exception &error) {
            std::cout << "[Relauncher] Cannot put the old bundle back: " << error.what()
                      << std::endl;
        }
        launch(installed);
    }

    std::error_code ignored;
    reach("remove-old");
    fs::remove_all(old, ignored);
    reach("remove-work");
    fs::remove_all(workDir, ignored);
    reach("launch");
    launch(installed);
}
