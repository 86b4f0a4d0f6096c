#include "RequestGuard.h"

#include "JsonReply.h"

#include <openssl/crypto.h>

BearerGuard::BearerGuard(std::string token, bool loopbackOnly)
    : m_token(std::move(token)), m_loopbackOnly(loopbackOnly)
{
}

std::optional<HttpResponse> BearerGuard::refusal(const HttpRequest &request) const
{
    if (m_token.empty()) {
        if (m_loopbackOnly) return std::nullopt;
        return errorResponse(403,
                             "This server listens beyond loopback and has no token: set --token "
                             "(MERROW_TOKEN) to enable the chat endpoint");
    }
    const std::string expected = "Bearer " + m_token;
    const std::string given = request.header("Authorization");
    if (given.size() == expected.size() &&
        CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0)
        return std::nullopt;
    return errorResponse(401, "Missing or wrong bearer token");
}
