#include "MerrowServer.h"

#include "JsonReply.h"
#include "chat/ChatRoutes.h"
#include "chat/TranscribeRoutes.h"
#include "companion/CompanionRoutes.h"
#include "manifest/VersionRoutes.h"
#include "relay/RelayRoutes.h"

#include <iostream>
#include <thread>

namespace {

constexpr int kWorkerThreads = 32; // each streaming answer holds one for its length

const char *statusText(int status)
{
    switch (status) {
    case 400:
        return "Bad request";
    case 404:
        return "Not found";
    case 405:
        return "Method not allowed";
    case 413:
        return "Request body too large";
    case 414:
        return "Request address too long";
    default:
        return "Request failed";
    }
}

} // namespace

MerrowServer::MerrowServer(ServerOptions options) : m_options(std::move(options))
{
    m_http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    m_http.set_tcp_nodelay(true);
    // httplib 0.11 waits for a kept-alive connection's next request by polling every
    // millisecond on a worker thread of its own; closing after each answer makes the
    // next request a fresh connection, served at once, and frees the thread.
    m_http.set_keep_alive_max_count(1);
    m_http.set_payload_max_length(kMaxRequestBytes);
    m_http.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty())
            replyError(response, response.status, statusText(response.status));
    });
    m_http.set_exception_handler(
        [](const httplib::Request &request, httplib::Response &response, std::exception_ptr) {
            std::cout << "[Server] " << request.method << ' ' << request.path
                      << " failed inside its handler" << std::endl;
            replyError(response, 500, "Internal server error");
        });
    m_http.set_logger([](const httplib::Request &request, const httplib::Response &response) {
        // The relay is polled every 1.2 s by every paired device: only its failures are news.
        if (response.status < 400 && request.path.rfind("/v1/remote/", 0) == 0) return;
        std::cout << "[Server] " << request.method << ' ' << request.path << ' ' << response.status
                  << std::endl;
    });

    registerVersionRoutes(m_http, m_options);
    registerChatRoutes(m_http, m_options);
    registerTranscribeRoutes(m_http, m_options);
    registerRelayRoutes(m_http, m_options);
    registerCompanionRoutes(m_http);
}

MerrowServer::~MerrowServer()
{
    stop();
}

int MerrowServer::bind()
{
    if (m_options.port == 0)
        m_port = m_http.bind_to_any_port(m_options.listenAddress);
    else
        m_port = m_http.bind_to_port(m_options.listenAddress, m_options.port) ? m_options.port : -1;
    return m_port;
}

void MerrowServer::serve()
{
    {
        std::lock_guard lock(m_runMutex);
        if (m_stopRequested) return;
        m_serving = true;
    }
    m_http.listen_after_bind();
    m_serving = false;
}

void MerrowServer::stop()
{
    {
        std::lock_guard lock(m_runMutex);
        m_stopRequested = true;
    }
    // httplib ignores stop() until its accept loop runs; wait for that moment.
    while (m_serving && !m_http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_http.stop();
}

std::string MerrowServer::baseUrl() const
{
    const bool ipv6 = m_options.listenAddress.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + m_options.listenAddress + "]" : m_options.listenAddress;
    return "http://" + host + ":" + std::to_string(m_port);
}
