#include "ChatRoutes.h"

#include "ChatRequest.h"
#include "ProviderError.h"
#include "UpstreamStream.h"
#include "http/JsonReply.h"
#include "http/RequestGuard.h"

#include <iostream>
#include <memory>

namespace {

constexpr std::string_view kDone = "data: [DONE]";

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
    return {"default", options.defaultProvider(),
            "No model provider is configured: set --groq-key or GROQ_API_KEY, or point "
            "--upstream (MERROW_UPSTREAM) at an OpenAI-compatible server"};
}

// A provider may report a failure inside a stream it already began with status 200.
std::string inStreamError(const std::string &line)
{
    if (line.find("\"error\"") == std::string::npos) return {};
    const auto chunk = nlohmann::json::parse(line.substr(6), nullptr, false);
    if (!chunk.is_object() || !chunk.contains("error")) return {};
    return providerErrorMessage(line.substr(6), 200);
}

// Writes the provider's stream through, line by line as it arrives. Returning false
// drops the connection without the final chunk, so the desktop sees a broken stream
// rather than a complete answer.
bool relayStream(UpstreamStream &upstream, httplib::DataSink &sink)
{
    std::string line;
    while (upstream.nextLine(line)) {
        const bool isData = line.rfind("data:", 0) == 0;
        const bool isComment = line.rfind(':', 0) == 0; // keeps idle connections alive
        if (!isData && !isComment) continue;
        if (isData) {
            if (auto error = inStreamError(line); !error.empty()) {
                std::cout << "[Chat] Provider failed mid-answer: " << error << std::endl;
                return false;
            }
        }
        line += "\n\n";
        if (!sink.write(line.data(), line.size())) {
            upstream.cancel();
            return false;
        }
        if (line.compare(0, kDone.size() + 2, std::string(kDone) + "\n\n") == 0) {
            sink.done();
            return true;
        }
    }
    if (!upstream.completed()) {
        std::cout << "[Chat] Provider stream broke off: " << upstream.failure() << std::endl;
        return false;
    }
    const std::string done = std::string(kDone) + "\n\n";
    sink.write(done.data(), done.size());
    sink.done();
    return true;
}

void handleChat(const ServerOptions &options, const httplib::Request &request,
                httplib::Response &response)
{
    ChatRequestParse parsed = parseChatRequest(request.body);
    if (!parsed.request) {
        replyError(response, 400, parsed.error);
        return;
    }
    const ProviderChoice provider = chooseProvider(options, parsed.request->model);
    if (!provider.endpoint) {
        replyError(response, 503, provider.missing);
        return;
    }

    auto upstream =
        std::make_shared<UpstreamStream>(*provider.endpoint, parsed.request->upstreamBody().dump());
    const int status = upstream->waitForStatus();
    if (status == 0) {
        std::cout << "[Chat] Cannot reach the " << provider.name
                  << " provider: " << upstream->failure() << std::endl;
        replyError(response, 502,
                   "The model provider could not be reached (" + upstream->failure() + ")");
        return;
    }
    if (status < 200 || status >= 300) {
        const std::string message = providerErrorMessage(upstream->wholeBody(), status);
        std::cout << "[Chat] The " << provider.name << " provider answered " << status << std::endl;
        replyError(response, status, message);
        return;
    }

    // httplib would gzip a text/* stream for clients that accept it, holding pieces
    // back until its buffer fills; the answer must flow as it arrives. The request
    // object is the server's own mutable one, so dropping the header is sound.
    const_cast<httplib::Request &>(request).headers.erase("Accept-Encoding");
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider(
        "text/event-stream",
        [upstream](std::size_t, httplib::DataSink &sink) { return relayStream(*upstream, sink); },
        [upstream](bool) { upstream->cancel(); });
}

} // namespace

void registerChatRoutes(httplib::Server &http, const ServerOptions &options)
{
    auto guard = std::make_shared<BearerGuard>(options.token, options.listensOnLoopback());
    http.Post("/v1/ai/chat",
              [guard, options](const httplib::Request &request, httplib::Response &response) {
                  if (guard->admit(request, response)) handleChat(options, request, response);
              });
}
