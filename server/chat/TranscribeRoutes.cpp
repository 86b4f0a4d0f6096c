#include "TranscribeRoutes.h"

#include "MultipartForm.h"
#include "ProviderError.h"
#include "TranscriptionUpstream.h"
#include "http/JsonReply.h"
#include "http/RequestGuard.h"

#include <iostream>
#include <variant>

namespace {

// Groq's hosted Whisper; an --upstream server that offers the endpoint names its own.
constexpr const char *kDefaultModel = "whisper-large-v3-turbo";
constexpr std::size_t kMaxModelLength = 200;

struct Transcription {
    std::string audio;
    std::string model;
};

TranscribeAnswer refusal(int status, std::string message)
{
    return {status, {{"error", std::move(message)}}};
}

bool isWav(const std::string &data)
{
    return data.size() >= 12 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "WAVE") == 0;
}

std::variant<Transcription, TranscribeAnswer> readForm(std::vector<FormPart> parts)
{
    Transcription request{{}, kDefaultModel};
    bool hasFile = false;
    for (FormPart &part : parts) {
        if (part.name == "file") {
            hasFile = true;
            request.audio = std::move(part.data);
        } else if (part.name == "model") {
            request.model = std::move(part.data);
        }
    }
    if (!hasFile) return refusal(400, "The form has no file part");
    if (!isWav(request.audio)) return refusal(400, "The file part must hold a WAV recording");
    if (request.model.empty() || request.model.size() > kMaxModelLength)
        return refusal(400, "The model must be 1 to 200 characters");
    return request;
}

TranscribeAnswer providerAnswer(const TranscriptionReply &reply)
{
    using Outcome = TranscriptionReply::Outcome;
    if (reply.outcome == Outcome::Unreachable) {
        std::cout << "[Transcribe] Cannot reach the provider: " << reply.failure << std::endl;
        return refusal(502,
                       "The transcription provider could not be reached (" + reply.failure + ")");
    }
    if (reply.outcome == Outcome::BrokeOff) {
        std::cout << "[Transcribe] Provider answer broke off: " << reply.failure << std::endl;
        return refusal(502, "The transcription provider broke off its answer");
    }
    if (reply.status < 200 || reply.status >= 300) {
        std::cout << "[Transcribe] The provider answered " << reply.status << std::endl;
        return refusal(reply.status, providerErrorMessage(reply.body, reply.status));
    }
    const auto answer = nlohmann::json::parse(reply.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("text") || !answer["text"].is_string())
        return refusal(502, "The transcription provider's answer holds no text");
    return {200, {{"text", answer["text"]}}};
}

} // namespace

TranscribeAnswer transcribe(const ServerOptions &options, ProviderConnections &connections,
                            std::string_view contentType, std::string_view body)
{
    const auto boundary = formBoundary(contentType);
    if (!boundary) return refusal(400, "The body must be multipart/form-data");
    auto parts = parseMultipartForm(body, *boundary);
    if (!parts) return refusal(400, "The multipart form is not well formed");
    return transcribe(options, connections, std::move(*parts));
}

TranscribeAnswer transcribe(const ServerOptions &options, ProviderConnections &connections,
                            std::vector<FormPart> parts)
{
    auto form = readForm(std::move(parts));
    if (auto *refused = std::get_if<TranscribeAnswer>(&form)) return *refused;
    const auto &request = std::get<Transcription>(form);
    const auto provider = options.defaultProvider();
    if (!provider) return refusal(503, kNoDefaultProviderMessage);
    const EncodedForm upstream = encodeMultipartForm(std::vector<FormPart>{
        {"file", "speech.wav", "audio/wav", request.audio},
        {"model", "", "", request.model},
        {"response_format", "", "", "json"},
    });
    return providerAnswer(postTranscription(connections, *provider, upstream));
}

void registerTranscribeRoutes(httplib::Server &http, const ServerOptions &options)
{
    auto guard = std::make_shared<BearerGuard>(options.token, options.listensOnLoopback());
    auto connections = std::make_shared<ProviderConnections>();
    // httplib takes multipart bodies apart itself and keeps no raw body of them.
    http.Post("/v1/ai/transcribe", [guard, connections, options](const httplib::Request &request,
                                                                 httplib::Response &response) {
        if (!guard->admit(request, response)) return;
        std::vector<FormPart> parts;
        for (const auto &[name, file] : request.files)
            parts.push_back({name, file.filename, file.content_type, file.content});
        const TranscribeAnswer answer =
            request.is_multipart_form_data()
                ? transcribe(options, *connections, std::move(parts))
                : transcribe(options, *connections, request.get_header_value("Content-Type"),
                             request.body);
        replyJson(response, answer.status, answer.body);
    });
}
