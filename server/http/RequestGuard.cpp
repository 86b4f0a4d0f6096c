#include "RequestGuard.h"

#include "JsonReply.h"

#include <openssl/crypto.h>

BearerGuard::BearerGuard(std::string token, bool loopbackOnly)
    : m_token(std::move(token)), m_loopbackOnly(loopbackOnly)
{
}

bool BearerGuard::admit(const httplib::Request &request, httplib::Response &response) const
{
    if (m_token.empty()) {
        if (m_loopbackOnly) return true;
        replyError(response, 403,
                   "This server listens beyond loopback and has no token: set --token "
                   "(MERROW_TOKEN) to enable the chat endpoint");
        return false;
    }
    const std::string expected = "Bearer " + m_token;
    const std::string given = request.get_header_value("Authorization");
    if (given.size() == expected.size() &&
        CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0)
        return true;
    replyError(response, 401, "Missing or wrong bearer token");
    return false;
}
