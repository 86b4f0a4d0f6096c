#pragma once

#include "HttpMessage.h"

#include <optional>
#include <string>

// Decides whether a request may use an endpoint that spends the operator's provider
// keys. On loopback without a token everything is allowed; a token, once set, is
// required; off loopback a token is mandatory, so the server is never an open proxy.
class BearerGuard {
public:
    BearerGuard(std::string token, bool loopbackOnly);

    // Nothing when the request may proceed; otherwise the refusal to answer.
    std::optional<HttpResponse> refusal(const HttpRequest &request) const;

private:
    std::string m_token;
    bool m_loopbackOnly;
};
