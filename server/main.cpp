#include "http/MerrowServer.h"
#include "http/ServerOptions.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr std::chrono::milliseconds kStopGrace{300};

// Tesseract asks OpenMP for a thread per core at every step, which on a busy machine
// makes reading one image ten times slower; the limit is read only when the OpenMP
// runtime loads, so the program starts itself once more with it set.
void limitImageTextToOneCore(char **argv)
{
    if (std::getenv("OMP_THREAD_LIMIT")) return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    // Still here: the program runs on without the limit.
}
} // namespace

int main(int argc, char **argv)
{
    limitImageTextToOneCore(argv);
    ParsedOptions parsed = parseServerOptions(argc, argv, processEnvironment());
    if (!parsed.options) {
        (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.exitCode;
    }

    // SIGINT and SIGTERM are taken by one waiting thread, which stops the server
    // cleanly; every other thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<MerrowServer> running;
    try {
        running = std::make_unique<MerrowServer>(*parsed.options);
    } catch (const std::exception &error) {
        std::cerr << "merrow-server: " << error.what() << std::endl;
        return 1;
    }
    MerrowServer &server = *running;
    if (server.bind() < 0) {
        std::cerr << "merrow-server: cannot listen on " << parsed.options->listenAddress << ':'
                  << parsed.options->port;
        if (parsed.options->listenSocket >= 0)
            std::cerr << " (the inherited socket " << parsed.options->listenSocket
                      << " is not a listening socket bound there)";
        std::cerr << std::endl;
        return 1;
    }
    std::thread signalWaiter([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::cout << "[Server] Stopping" << std::endl;
        server.stop();
        // Requests in flight get a moment; idle keep-alive connections would otherwise
        // hold the exit for their full 5 s.
        std::this_thread::sleep_for(kStopGrace);
        std::cout << "[Server] Stopped" << std::endl;
        std::exit(0);
    });
    signalWaiter.detach();

    if (!server.options().listensOnLoopback() && server.options().token.empty())
        std::cout << "[Server] Listening beyond loopback without --token: chat is disabled"
                  << std::endl;
    std::cout << "[Server] Listening on " << server.baseUrl() << std::endl;
    server.serve();
    std::cout << "[Server] Stopped" << std::endl;
    std::exit(0);
}
