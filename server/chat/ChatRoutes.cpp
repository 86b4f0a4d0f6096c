#include "ChatRoutes.h"

#include "Base64.h"
#include "ChatRequest.h"
#include "ImageText.h"
#include "ProviderError.h"
#include "UpstreamStream.h"
#include "VisionModels.h"
#include "http/JsonReply.h"
#include "http/RequestGuard.h"

#include <algorithm>
#include <cctype>
#include <deque>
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

std::string_view trimmed(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// A provider may report a failure inside a stream it already began with status 200.
std::string inStreamError(const std::string &line)
{
    if (line.find("\"error\"") == std::string::npos) return {};
    const auto chunk = nlohmann::json::parse(line.substr(6), nullptr, false);
    if (!chunk.is_object() || !chunk.contains("error")) return {};
    return providerErrorMessage(line.substr(6), 200);
}

// Writes the provider's stream through as it arrives; lines that arrived together
// go out in one write. Returning false drops the connection without the final chunk,
// so the desktop sees a broken stream rather than a complete answer.
bool relayStream(UpstreamStream &upstream, httplib::DataSink &sink)
{
    bool sawDone = false;
    bool broken = false;
    std::string out;
    upstream.streamLines([&](std::vector<std::string> &lines) {
        out.clear();
        for (const std::string &line : lines) {
            const bool isData = line.rfind("data:", 0) == 0;
            const bool isComment = line.rfind(':', 0) == 0; // keeps idle connections alive
            if (!isData && !isComment) continue;
            if (isData) {
                if (auto error = inStreamError(line); !error.empty()) {
                    std::cout << "[Chat] Provider failed mid-answer: " << error << std::endl;
                    sink.write(out.data(), out.size());
                    broken = true;
                    return UpstreamStream::Take::Stop;
                }
            }
            out += line;
            out += "\n\n";
            if (isData && trimmed(line) == kDone) {
                sawDone = true;
                break;
            }
        }
        if (!out.empty() && !sink.write(out.data(), out.size())) {
            broken = true;
            return UpstreamStream::Take::Stop;
        }
        return sawDone ? UpstreamStream::Take::Finished : UpstreamStream::Take::More;
    });
    if (broken) return false;
    if (sawDone) {
        upstream.awaitDrain();
    } else {
        if (!upstream.completed()) {
            std::cout << "[Chat] Provider stream broke off: " << upstream.failure() << std::endl;
            return false;
        }
        const std::string end = std::string(kDone) + "\n\n";
        sink.write(end.data(), end.size());
    }
    sink.done();
    return true;
}

// A provider's answer that the model cannot take the image.
bool refusesImages(const std::string &message)
{
    std::string lower = message;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("image") != std::string::npos &&
           (lower.find("support") != std::string::npos || lower.find("vision") != std::string::npos);
}

struct ChatContext {
    ServerOptions options;
    std::shared_ptr<ProviderConnections> connections;
    std::shared_ptr<ImageTextReader> imageText;
    VisionModels visionModels;
};

void handleChat(const ChatContext &context, const httplib::Request &request,
                httplib::Response &response)
{
    ChatRequestParse parsed = parseChatRequest(request.body);
    if (!parsed.request) {
        replyError(response, 400, parsed.error);
        return;
    }
    const ChatRequest &chat = *parsed.request;
    const ProviderChoice provider = chooseProvider(context.options, chat.model);
    if (!provider.endpoint) {
        replyError(response, 503, provider.missing);
        return;
    }

    // Whatever the model, the text in the image goes along; a model that takes no
    // images gets only that text.
    ImageDelivery delivery;
    if (chat.imageBase64) {
        delivery.asImage = context.visionModels.takesImages(chat.model);
        delivery.imageText = context.imageText->read(decodeBase64(*chat.imageBase64)).get();
    }
    auto upstream = std::make_shared<UpstreamStream>(context.connections, *provider.endpoint,
                                                     chat.upstreamBody(delivery).dump());
    int status = upstream->waitForStatus();
    if (chat.imageBase64 && delivery.asImage && status >= 400 && status < 500 &&
        refusesImages(providerErrorMessage(upstream->wholeBody(), status))) {
        std::cout << "[Chat] " << chat.model << " takes no images; asking with the image's text"
                  << std::endl;
        delivery.asImage = false;
        upstream = std::make_shared<UpstreamStream>(context.connections, *provider.endpoint,
                                                    chat.upstreamBody(delivery).dump());
        status = upstream->waitForStatus();
    }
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

    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider(
        "text/event-stream",
        [upstream](std::size_t, httplib::DataSink &sink) { return relayStream(*upstream, sink); },
        [upstream](bool success) {
            if (!success) upstream->cancel();
        });
}

} // namespace

void registerChatRoutes(httplib::Server &http, const ServerOptions &options)
{
    auto guard = std::make_shared<BearerGuard>(options.token, options.listensOnLoopback());
    auto context = std::make_shared<ChatContext>(
        ChatContext{options, std::make_shared<ProviderConnections>(),
                    std::make_shared<ImageTextReader>(), VisionModels(options.visionModels)});
    http.Post("/v1/ai/chat", [guard, context](const httplib::Request &request,
                                              httplib::Response &response) {
        if (guard->admit(request, response)) handleChat(*context, request, response);
    });
}
