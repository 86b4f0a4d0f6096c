#pragma once

#include "http/HttpEngine.h"
#include "http/Router.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

// The server's own HTTP engine on a loopback port (an ephemeral one unless given) with
// the routes `setUp` adds, serving on its own thread for the lifetime of the object.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(const std::function<void(Router &)> &setUp, int port = 0,
                                HttpEngine::Limits limits = {})
        : m_engine(m_router, limits)
    {
        setUp(m_router);
        m_port = m_engine.bind("127.0.0.1", port);
        if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
        m_thread = std::thread([this] { m_engine.serve(); });
    }
    ~LoopbackHttpServer()
    {
        m_engine.stop();
        m_thread.join();
    }
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int port() const { return m_port; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    HttpEngine m_engine; // made with the router below, and destroyed after it
    Router m_router;
    int m_port = 0;
    std::thread m_thread;
};
