#include "TranscriptionUpstream.h"

#include <httplib.h>

namespace {

constexpr std::size_t kMaxReplyBytes = 1024 * 1024; // a transcript, or an error message

} // namespace

TranscriptionReply postTranscription(ProviderConnections &connections,
                                     const ProviderEndpoint &provider, const EncodedForm &form)
{
    TranscriptionReply reply;
    const auto address = splitProviderAddress(provider.baseUrl);
    if (!address) {
        reply.failure = "the provider address is not an http(s) address";
        return reply;
    }
    std::unique_ptr<httplib::Client> client = connections.take(address->origin);
    httplib::Headers headers{{"Accept", "application/json"}, {"Accept-Encoding", "identity"}};
    if (!provider.apiKey.empty()) headers.emplace("Authorization", "Bearer " + provider.apiKey);

    bool began = false;
    httplib::Request request;
    request.method = "POST";
    request.path = address->path + "/audio/transcriptions";
    request.headers = std::move(headers);
    request.headers.emplace("Content-Type", form.contentType);
    request.body = form.body;
    request.response_handler = [&](const httplib::Response &response) {
        began = true;
        reply.status = response.status;
        return true;
    };
    request.content_receiver = [&](const char *data, std::size_t size, uint64_t, uint64_t) {
        if (reply.body.size() + size > kMaxReplyBytes) return false;
        reply.body.append(data, size);
        return true;
    };
    const httplib::Result result = client->send(request);
    if (result.error() == httplib::Error::Success) {
        reply.outcome = TranscriptionReply::Outcome::Answered;
        connections.giveBack(address->origin, std::move(client));
        return reply;
    }
    reply.outcome =
        began ? TranscriptionReply::Outcome::BrokeOff : TranscriptionReply::Outcome::Unreachable;
    reply.failure = httplib::to_string(result.error());
    return reply;
}
