#include "MerrowServer.h"

#include "chat/ChatRoutes.h"
#include "chat/TranscribeRoutes.h"
#include "companion/CompanionRoutes.h"
#include "identity/IdentityRoutes.h"
#include "manifest/VersionRoutes.h"
#include "relay/RelayRoutes.h"

#include <iostream>

namespace {

void logAnswer(const HttpRequest &request, int status)
{
    // The relay is polled every 1.2 s by every paired device: only its failures are news.
    if (status < 400 && request.path.rfind("/v1/remote/", 0) == 0) return;
    std::cout << "[Server] " << request.method << ' ' << request.path << ' ' << status
              << std::endl;
}

} // namespace

HttpEngine::Limits MerrowServer::limits()
{
    HttpEngine::Limits limits;
    limits.maxBodyBytes = kMaxRequestBytes;
    return limits;
}

MerrowServer::MerrowServer(ServerOptions options)
    : m_options(std::move(options)),
      m_engine(std::make_unique<HttpEngine>(m_router, limits(), logAnswer))
{
    registerVersionRoutes(m_router, m_options);
    registerIdentityRoutes(m_router, m_options, [this] { return m_port; });
    registerChatRoutes(m_router, m_options, m_engine->client());
    registerTranscribeRoutes(m_router, m_options, m_engine->client());
    registerRelayRoutes(m_router, m_options);
    registerCompanionRoutes(m_router);
}

MerrowServer::~MerrowServer()
{
    stop();
}

int MerrowServer::bind()
{
    m_port = m_options.listenSocket >= 0
                 ? m_engine->adopt(m_options.listenSocket, m_options.listenAddress, m_options.port)
                 : m_engine->bind(m_options.listenAddress, m_options.port);
    return m_port;
}

void MerrowServer::serve()
{
    m_engine->serve();
}

void MerrowServer::stop()
{
    m_engine->stop();
}

std::string MerrowServer::baseUrl() const
{
    const bool ipv6 = m_options.listenAddress.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + m_options.listenAddress + "]" : m_options.listenAddress;
    return "http://" + host + ":" + std::to_string(m_port);
}
