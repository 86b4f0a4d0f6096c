#pragma once

#include "HttpEngine.h"
#include "Router.h"
#include "ServerOptions.h"

#include <memory>

// The HTTP server with every endpoint module registered on it.
class MerrowServer {
public:
    // Largest request body accepted: room for a full-screen JPEG in Base64.
    static constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

    // Throws std::runtime_error with a one-line reason when the data folder is unusable.
    explicit MerrowServer(ServerOptions options);
    ~MerrowServer();
    MerrowServer(const MerrowServer &) = delete;
    MerrowServer &operator=(const MerrowServer &) = delete;

    // Binds the listen address; returns the bound port (a free one for port 0) or -1.
    int bind();
    // Serves until stop(); call after a successful bind().
    void serve();
    // Safe from any thread, also before serve() has started.
    void stop();

    const ServerOptions &options() const { return m_options; }
    int port() const { return m_port; }
    std::string baseUrl() const;

    static HttpEngine::Limits limits();

private:
    ServerOptions m_options;
    // The routes go first, while the engine's connections still exist: work they hold
    // ends with them.
    std::unique_ptr<HttpEngine> m_engine;
    Router m_router;
    int m_port = -1;
};
