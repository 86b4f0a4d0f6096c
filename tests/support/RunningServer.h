#pragma once

#include "http/MerrowServer.h"

#include <filesystem>
#include <memory>
#include <thread>

// merrow-server in this process on a free loopback port, serving on its own thread
// until destroyed.
class RunningServer {
public:
    explicit RunningServer(ServerOptions options);
    ~RunningServer();

    int port() const { return m_server->port(); }
    std::string baseUrl() const { return m_server->baseUrl(); }

    // Options for a loopback server on a free port; the data folder is made (and
    // later removed) by the server runner.
    static ServerOptions loopbackOptions();

private:
    std::filesystem::path m_dataDir;
    std::unique_ptr<MerrowServer> m_server;
    std::thread m_thread;
};
