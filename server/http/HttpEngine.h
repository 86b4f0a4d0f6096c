#pragma once

#include "Router.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class HttpClient;

// The HTTP/1.1 server under the router: every connection is asynchronous, so waiting
// clients, kept-alive connections and streamed answers hold no thread; a small pool of
// threads, one per core, does all the work, each connection staying on one of them.
class HttpEngine {
public:
    // What one connection may cost.
    struct Limits {
        std::size_t maxHeaderBytes = 64 * 1024; // request line and header fields together
        std::size_t maxHeaderFields = 100;
        std::size_t maxTargetBytes = 8 * 1024;
        std::size_t maxBodyBytes = 16 * 1024 * 1024;
        // From the first wait for a request (also between kept-alive requests) to the end
        // of its header; then for the whole body; then for each write of the answer.
        std::chrono::seconds headerDeadline{10};
        std::chrono::seconds bodyDeadline{60};
        std::chrono::seconds writeDeadline{30};
    };
    static constexpr int kListenBacklog = 4096;

    // Called once an answer has begun, with its status.
    using AccessLog = std::function<void(const HttpRequest &request, int status)>;

    // `router` must outlive the engine. `threads` 0 means one per core it may run on.
    HttpEngine(const Router &router, Limits limits, AccessLog log = {}, int threads = 0);
    ~HttpEngine();
    HttpEngine(const HttpEngine &) = delete;
    HttpEngine &operator=(const HttpEngine &) = delete;

    // Binds `address`; returns the bound port (a free one for port 0) or -1.
    int bind(const std::string &address, int port);
    // Serves on `socket`, a listening TCP socket handed down by the parent process, which
    // must be bound to `address` (and to `port` unless 0); returns its port or -1.
    int adopt(int socket, const std::string &address, int port);
    // Serves until stop(); call after a successful bind(). Before it returns it closes
    // every connection and cancels every outgoing call, so nothing they held is kept.
    void serve();
    // Safe from any thread, also before serve() has started.
    void stop();

    // Outgoing requests, each on the thread that makes it.
    HttpClient &client();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
