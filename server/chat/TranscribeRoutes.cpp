/*
 * Takes a recording from the desktop's form, sends it on as a new form and reduces the provider's
 * reply to its text or an error. The route checks the bearer guard first, then the form, then
 * whether a provider is configured, and answers at once when one of them fails. Otherwise the
 * reply object is kept by the callback, which answers later when the provider's result is in.
 */
#include "TranscribeRoutes.h"

#include "MultipartForm.h"
#include "ProviderError.h"
#include "TranscriptionUpstream.h"
#include "http/JsonReply.h"
#include "http/RequestGuard.h"

#include <iostream>
#include <memory>
#include <variant>

namespace {

// Groq's hosted Whisper; an --upstream server that offers the endpoint names its own.
constexpr const char *kDefaultModel = "whisper-large-v3-turbo";
constexpr std::size_t kMaxModelLength = 200;

struct Transcription {
    std::string audio;
    std::string model;
};

// Looks at the container header only: "RIFF" at byte 0 and "WAVE" at byte 8. The size test comes
// first because both comparisons need those 12 bytes.
bool isWav(const std::string &data)
{
    return data.size() >= 12 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "WAVE") == 0;
}

// Returns either the checked fields or the 400 response to send, so the route needs no second
// error path.
std::variant<Transcription, HttpResponse> readForm(const HttpRequest &http)
{
    const auto boundary = formBoundary(http.header("Content-Type"));
    if (!boundary) return errorResponse(400, "The body must be multipart/form-data");
    auto parts = parseMultipartForm(http.body, *boundary);
    if (!parts) return errorResponse(400, "The multipart form is not well formed");
    Transcription request{{}, kDefaultModel};
    bool hasFile = false;
    // A repeated part overwrites the earlier one, so the last "file" or "model" counts; parts with
    // other names are ignored.
    for (FormPart &part : *parts) {
        if (part.name == "file") {
            hasFile = true;
            request.audio = std::move(part.data);
        } else if (part.name == "model") {
            request.model = std::move(part.data);
        }
    }
    if (!hasFile) return errorResponse(400, "The form has no file part");
    if (!isWav(request.audio)) return errorResponse(400, "The file part must hold a WAV recording");
    // The default model stands only when the form has no model part; a model part that is present
    // but empty is refused here.
    if (request.model.empty() || request.model.size() > kMaxModelLength)
        return errorResponse(400, "The model must be 1 to 200 characters");
    return request;
}

// Rules out the transport outcomes first, since the status and body describe a whole response only
// when the outcome is Answered. What remains is sorted by status, and the body is read as a
// transcript only for 2xx.
HttpResponse providerAnswer(const TranscriptionReply &reply)
{
    using Outcome = TranscriptionReply::Outcome;
    if (reply.outcome == Outcome::Unreachable) {
        std::cout << "[Transcribe] Cannot reach the provider: " << reply.failure << std::endl;
        return errorResponse(502, "The transcription provider could not be reached (" +
                                      reply.failure + ")");
    }
    if (reply.outcome == Outcome::BrokeOff) {
        std::cout << "[Transcribe] Provider answer broke off: " << reply.failure << std::endl;
        return errorResponse(502, "The transcription provider broke off its answer");
    }
    if (reply.outcome == Outcome::TooLarge)
        return errorResponse(502, "The transcription provider's answer is too large");
    if (reply.status >= 300 && reply.status < 400) // following it could carry the key elsewhere
        return errorResponse(502, "The transcription provider answered with a redirect (" +
                                      std::to_string(reply.status) + "), which is not followed");
    if (reply.status < 200 || reply.status >= 300) {
        std::cout << "[Transcribe] The provider answered " << reply.status << std::endl;
        return errorResponse(reply.status, providerErrorMessage(reply.body, reply.status));
    }
    // Invalid JSON becomes a discarded value instead of an exception, fails is_object() and ends
    // as the 502 below.
    const auto answer = nlohmann::json::parse(reply.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("text") || !answer["text"].is_string())
        return errorResponse(502, "The transcription provider's answer holds no text");
    return jsonResponse(200, {{"text", answer["text"]}});
}

} // namespace

void registerTranscribeRoutes(Router &router, const ServerOptions &options, HttpClient &client)
{
    auto guard = std::make_shared<BearerGuard>(options.token, options.listensOnLoopback());
    // The handler runs after this function has returned, so it copies the options and shares the
    // guard; the client is held by reference and must still exist then.
    router.postDeferred(
        "/v1/ai/transcribe", [guard, options, &client](const HttpRequest &request,
                                                       const std::shared_ptr<HttpReply> &reply) {
            if (auto refused = guard->refusal(request)) return reply->send(std::move(*refused));
            auto form = readForm(request);
            if (auto *refused = std::get_if<HttpResponse>(&form)) return reply->send(*refused);
            const auto &transcription = std::get<Transcription>(form);
            const auto provider = options.defaultProvider();
            if (!provider) return reply->send(errorResponse(503, kNoDefaultProviderMessage));
            // The form is built anew, so only these three parts reach the provider. Asking for
            // "json" gives the object with a "text" string that providerAnswer() looks for.
            EncodedForm upstream = encodeMultipartForm(std::vector<FormPart>{
                {"file", "speech.wav", "audio/wav", transcription.audio},
                {"model", "", "", transcription.model},
                {"response_format", "", "", "json"},
            });
            postTranscription(client, *provider, std::move(upstream), options.providerTimeout,
                              [reply](const TranscriptionReply &answered) {
                                  reply->send(providerAnswer(answered));
                              });
        });
}
