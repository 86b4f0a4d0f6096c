#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Client;
}

// A provider's base address cut where connections and requests need it.
struct ProviderAddress {
    std::string origin; // scheme://host[:port]
    std::string path;   // the base path, without a trailing slash
};
// Empty for anything but an http(s) address.
std::optional<ProviderAddress> splitProviderAddress(const std::string &url);

// Idle keep-alive connections to the providers, reused so that a question does not
// pay for a new TCP (and TLS) handshake.
class ProviderConnections {
public:
    static constexpr std::size_t kMaxIdlePerOrigin = 8;

    ProviderConnections();
    ~ProviderConnections();

    // An idle connection to `origin` ("scheme://host[:port]"), or a new one.
    std::unique_ptr<httplib::Client> take(const std::string &origin);
    // Hands back a connection whose last answer ended cleanly.
    void giveBack(const std::string &origin, std::unique_ptr<httplib::Client> client);

private:
    std::mutex m_mutex;
    std::multimap<std::string, std::unique_ptr<httplib::Client>> m_idle;
};
