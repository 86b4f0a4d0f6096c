#include "ChatRoutes.h"

#include "ChatRequest.h"
#include "ProviderAnswer.h"
#include "ProviderError.h"
#include "http/JsonReply.h"
#include "http/RequestGuard.h"

#include <memory>

namespace {

struct ProviderChoice {
    const char *name;
    std::optional<ProviderEndpoint> endpoint;
    const char *missing; // what to configure when endpoint is empty
};

ProviderChoice chooseProvider(const ServerOptions &options, const std::string &model)
{
    if (model.rfind("gemini", 0) == 0)
        return {"gemini", options.geminiProvider(),
                "No Gemini provider is configured: set --gemini-key or GEMINI_API_KEY"};
    return {"default", options.defaultProvider(), kNoDefaultProviderMessage};
}

// Which providers can answer, never their keys: "default" names what answers every
// model that is not Gemini's ("upstream", "groq" or "" for none).
nlohmann::json providerSummary(const ServerOptions &options)
{
    const char *fallback = !options.defaultProvider()     ? ""
                           : !options.upstreamUrl.empty() ? "upstream"
                                                          : "groq";
    return {{"default", fallback}, {"gemini", options.geminiProvider().has_value()}};
}

} // namespace

void registerChatRoutes(Router &router, const ServerOptions &options, HttpClient &client)
{
    auto guard = std::make_shared<BearerGuard>(options.token, options.listensOnLoopback());
    router.postDeferred(
        "/v1/ai/chat", [guard, options, &client](const HttpRequest &request,
                                                 const std::shared_ptr<HttpReply> &reply) {
            if (auto refusal = guard->refusal(request)) return reply->send(std::move(*refusal));
            ChatRequestParse parsed = parseChatRequest(request.body);
            if (!parsed.request) return reply->send(errorResponse(400, parsed.error));
            const ProviderChoice provider = chooseProvider(options, parsed.request->model);
            if (!provider.endpoint) return reply->send(errorResponse(503, provider.missing));
            ProviderAnswer::start(client, *provider.endpoint, provider.name,
                                  parsed.request->upstreamBody().dump(), options.providerTimeout,
                                  reply);
        });
    router.get("/v1/ai/providers", [guard, options](const HttpRequest &request) {
        if (auto refusal = guard->refusal(request)) return std::move(*refusal);
        return jsonResponse(200, providerSummary(options));
    });
}
