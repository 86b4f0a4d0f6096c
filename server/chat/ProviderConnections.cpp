/*
 * Splits provider addresses into origin and path, and lends out httplib clients kept by origin
 * under one mutex. take() moves a client out of the pool, so one request owns it until giveBack()
 * or its destruction.
 */
#include "ProviderConnections.h"

#include <httplib.h>
#include <regex>

namespace {

constexpr time_t kConnectSeconds = 10;
// Reasoning models can think for a while; providers send keep-alive comments meanwhile.
constexpr time_t kReadSeconds = 120;
constexpr time_t kWriteSeconds = 30;

} // namespace

std::optional<ProviderAddress> splitProviderAddress(const std::string &url)
{
    static const std::regex pattern(R"(^(https?://[^/?#]+)(/[^?#]*)?$)", std::regex::icase);
    std::smatch match;
    if (!std::regex_match(url, match, pattern)) return std::nullopt;
    std::string path = match[2].str();
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return ProviderAddress{match[1].str(), path};
}

// Defined here because the header only declares httplib::Client, and the map's unique_ptr needs
// the full type to destroy one.
ProviderConnections::ProviderConnections() = default;
ProviderConnections::~ProviderConnections() = default;

std::unique_ptr<httplib::Client> ProviderConnections::take(const std::string &origin)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_idle.find(origin); it != m_idle.end()) {
            auto client = std::move(it->second);
            m_idle.erase(it);
            return client;
        }
    }
    auto client = std::make_unique<httplib::Client>(origin);
    client->set_tcp_nodelay(true);
    client->set_connection_timeout(kConnectSeconds);
    client->set_read_timeout(kReadSeconds);
    client->set_write_timeout(kWriteSeconds);
    client->set_keep_alive(true);
    return client;
}

void ProviderConnections::giveBack(const std::string &origin,
                                   std::unique_ptr<httplib::Client> client)
{
    std::lock_guard lock(m_mutex);
    // Past the limit the client is destroyed with the parameter, which closes its connection.
    if (m_idle.count(origin) < kMaxIdlePerOrigin) m_idle.emplace(origin, std::move(client));
}
