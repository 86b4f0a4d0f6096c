/*
 * Runs a server inside the test process: the constructor binds, then hands serve() to a thread,
 * and the destructor undoes this in reverse.
 */
#include "RunningServer.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

std::filesystem::path makeTemporaryFolder()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "merrow-server-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

} // namespace

RunningServer::RunningServer(ServerOptions options)
{
    if (options.dataDir.empty()) {
        // m_dataDir is set only for a folder made here, so the destructor leaves a caller's own
        // folder alone.
        m_dataDir = makeTemporaryFolder();
        options.dataDir = m_dataDir;
    }
    m_server = std::make_unique<MerrowServer>(std::move(options));
    // Binding happens on the caller's thread, so a failure throws here.
    if (m_server->bind() < 0) throw std::runtime_error("merrow-server could not bind");
    m_thread = std::thread([this] { m_server->serve(); });
}

RunningServer::~RunningServer()
{
    // The folder may go only after the join, when serve() has returned.
    m_server->stop();
    m_thread.join();
    if (!m_dataDir.empty()) std::filesystem::remove_all(m_dataDir);
}

ServerOptions RunningServer::loopbackOptions()
{
    ServerOptions options;
    options.port = 0;
    options.listenAddress = "127.0.0.1";
    return options;
}
