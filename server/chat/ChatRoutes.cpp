/*
 * Connects the two routes to the server and carries a chat question from the HTTP request to a
 * provider. A chat call passes the token guard, the parser and the choice of provider, and a
 * failure at one of these steps is answered at once. A question with an image first goes through
 * the ImageTextReader, whose callback then calls ask on the reader's thread; one without goes
 * straight to ask. ask hands the work to ProviderAnswer, which replies later through the shared
 * HttpReply.
 */
#include "ChatRoutes.h"

#include "Base64.h"
#include "ChatRequest.h"
#include "ImageText.h"
#include "ProviderAnswer.h"
#include "ProviderError.h"
#include "VisionModels.h"
#include "http/JsonReply.h"
#include "http/RequestGuard.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

namespace {

struct ProviderChoice {
    const char *name;
    std::optional<ProviderEndpoint> endpoint;
    const char *missing; // what to configure when endpoint is empty
};

ProviderChoice chooseProvider(const ServerOptions &options, const std::string &model)
{
    // rfind with position 0 is a prefix test, and it is case-sensitive: "gemini-x" matches,
    // "Gemini-x" goes to the default provider.
    if (model.rfind("gemini", 0) == 0)
        return {"gemini", options.geminiProvider(),
                "No Gemini provider is configured: set --gemini-key or GEMINI_API_KEY"};
    return {"default", options.defaultProvider(), kNoDefaultProviderMessage};
}

// A provider's error answer saying that the model cannot take the image.
bool refusesImages(int status, const std::string &message)
{
    std::string lower = message;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // A 400 with "This model does not support image input" matches; the same words with a 500 do
    // not, and a 400 that speaks of an image but of neither support nor vision is passed on as an
    // error.
    return status >= 400 && status < 500 && lower.find("image") != std::string::npos &&
           (lower.find("support") != std::string::npos || lower.find("vision") != std::string::npos);
}

// Held as shared const data because the reader's callback, the retry and a second ask may need it
// after the route handler has returned.
struct Question {
    ChatRequest chat;
    ProviderChoice provider;
    std::chrono::milliseconds timeout;
};

// Asks the provider; a refusal of the image is asked once more with its text alone.
void ask(HttpClient &client, std::shared_ptr<const Question> question, ImageDelivery delivery,
         std::shared_ptr<HttpReply> reply)
{
    ProviderAnswer::Retry retry;
    // The second ask has asImage false and so sets no retry, which limits a question to two
    // provider calls.
    if (question->chat.imageBase64 && delivery.asImage)
        retry = [&client, question, delivery, reply](int status, const std::string &message) {
            if (!refusesImages(status, message)) return false;
            std::cout << "[Chat] " << question->chat.model
                      << " takes no images; asking with the image's text" << std::endl;
            // The text already read is reused, and returning true below tells ProviderAnswer that
            // the reply now belongs to the new call.
            ask(client, question, {false, delivery.imageText}, reply);
            return true;
        };
    ProviderAnswer::start(client, *question->provider.endpoint, question->provider.name,
                          question->chat.upstreamBody(delivery).dump(), question->timeout, reply,
                          std::move(retry));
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
    // Shared by both routes; the handlers copy options, but the chat handler holds client by
    // reference.
    auto guard = std::make_shared<BearerGuard>(options.token, options.listensOnLoopback());
    auto imageText = std::make_shared<ImageTextReader>();
    const VisionModels visionModels(options.visionModels);
    router.postDeferred("/v1/ai/chat", [guard, options, &client, imageText, visionModels](
                                            const HttpRequest &request,
                                            const std::shared_ptr<HttpReply> &reply) {
        if (auto refusal = guard->refusal(request)) return reply->send(std::move(*refusal));
        ChatRequestParse parsed = parseChatRequest(request.body);
        if (!parsed.request) return reply->send(errorResponse(400, parsed.error));
        const ProviderChoice provider = chooseProvider(options, parsed.request->model);
        // ask dereferences the endpoint without a test, so a missing one has to stop here.
        if (!provider.endpoint) return reply->send(errorResponse(503, provider.missing));
        auto question = std::make_shared<const Question>(
            Question{std::move(*parsed.request), provider, options.providerTimeout});
        if (!question->chat.imageBase64) return ask(client, question, {}, reply);
        // Whatever the model, the text in the image goes along (read off this thread); a
        // model that takes no images gets that text alone.
        const bool asImage = visionModels.takesImages(question->chat.model);
        imageText->read(decodeBase64(*question->chat.imageBase64),
                        [&client, question, asImage, reply](std::string text) {
                            ask(client, question, {asImage, std::move(text)}, reply);
                        });
    });
    router.get("/v1/ai/providers", [guard, options](const HttpRequest &request) {
        if (auto refusal = guard->refusal(request)) return std::move(*refusal);
        return jsonResponse(200, providerSummary(options));
    });
}
