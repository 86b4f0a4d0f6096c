/*
 * Joins the provider's base address and path, adds the headers and returns the client's call
 * without starting it, so the caller can store the call before any event reaches it.
 */
#include "ProviderCall.h"

namespace {
constexpr std::chrono::seconds kConnectTimeout{10};
} // namespace

std::shared_ptr<ClientCall> postToProvider(HttpClient &client, const ProviderEndpoint &provider,
                                           std::string_view path, const std::string &contentType,
                                           const std::string &accept, std::string body,
                                           std::chrono::milliseconds timeout, ClientEvents events)
{
    HttpHeaders headers;
    headers.add("Content-Type", contentType);
    headers.add("Accept", accept);
    headers.add("Accept-Encoding", "identity");
    if (!provider.apiKey.empty()) headers.add("Authorization", "Bearer " + provider.apiKey);
    std::string base = provider.baseUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return client.post(base + std::string(path), headers, std::move(body), {kConnectTimeout, timeout},
                       std::move(events));
}
