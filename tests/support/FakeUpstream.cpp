#include "FakeUpstream.h"

#include <optional>

using nlohmann::json;

namespace {

json chunkWith(json choices)
{
    return {{"id", "chatcmpl-fake"},
            {"object", "chat.completion.chunk"},
            {"created", 1700000000},
            {"model", "fake-model"},
            {"choices", std::move(choices)}};
}

} // namespace

std::string FakeAnswer::event(const json &chunk)
{
    return "data: " + chunk.dump() + "\n\n";
}

std::string FakeAnswer::deltaChunk(const json &delta)
{
    return event(
        chunkWith(json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}}})));
}

std::string FakeAnswer::roleChunk()
{
    return deltaChunk({{"role", "assistant"}, {"content", ""}});
}

std::string FakeAnswer::contentChunk(const std::string &text)
{
    return deltaChunk({{"content", text}});
}

std::string FakeAnswer::finishChunk()
{
    return event(chunkWith(
        json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}})));
}

std::string FakeAnswer::usageChunk()
{
    json chunk = chunkWith(json::array());
    chunk["usage"] = {{"prompt_tokens", 12}, {"completion_tokens", 5}, {"total_tokens", 17}};
    return event(chunk);
}

std::string FakeAnswer::keepAlive()
{
    return ": keep-alive\n\n";
}

std::string FakeAnswer::done()
{
    return "data: [DONE]\n\n";
}

FakeAnswer FakeAnswer::streamOf(const std::vector<std::string> &pieces)
{
    FakeAnswer answer;
    answer.writes.push_back(roleChunk());
    for (const auto &piece : pieces)
        answer.writes.push_back(contentChunk(piece));
    answer.writes.push_back(usageChunk());
    answer.writes.push_back(done());
    return answer;
}

FakeAnswer FakeAnswer::providerError(int status, const std::string &message)
{
    FakeAnswer answer;
    answer.status = status;
    answer.writes.push_back(json{
        {"error", {{"message", message}, {"type", "invalid_request_error"}, {"code", nullptr}}}}
                                .dump());
    return answer;
}

FakeAnswer FakeAnswer::transcript(const std::string &text)
{
    FakeAnswer answer;
    answer.streamed = false;
    answer.writes.push_back(json{{"text", text}}.dump());
    return answer;
}

FakeUpstream::FakeUpstream()
    : m_http(
          [this](Router &router) {
              const auto chat = [this](const HttpRequest &request,
                                       const std::shared_ptr<HttpReply> &reply) {
                  take(request, reply, &FakeUpstream::m_answer);
              };
              router.postDeferred("/v1/chat/completions", chat);
              router.postDeferred("/v1/ai/chat", chat);
              router.postDeferred("/v1/audio/transcriptions",
                                  [this](const HttpRequest &request,
                                         const std::shared_ptr<HttpReply> &reply) {
                                      take(request, reply, &FakeUpstream::m_transcription);
                                  });
          },
          0, [] {
              HttpEngine::Limits limits;
              limits.maxBodyBytes = 64 * 1024 * 1024; // more than the server forwards
              return limits;
          }())
{
}

FakeUpstream::~FakeUpstream()
{
    std::vector<std::thread> answering;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        answering.swap(m_answering);
    }
    m_changed.notify_all();
    for (std::thread &thread : answering)
        thread.join();
}

void FakeUpstream::setAnswer(FakeAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

void FakeUpstream::setTranscriptionAnswer(FakeAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_transcription = std::move(answer);
}

std::string FakeUpstream::origin() const
{
    return m_http.baseURL();
}

std::string FakeUpstream::baseUrl() const
{
    return origin() + "/v1";
}

std::vector<FakeUpstream::Received> FakeUpstream::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

int FakeUpstream::finishedResponses() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool FakeUpstream::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    if (duration.count() > 0) m_changed.wait_for(lock, duration, [this] { return m_stopped; });
    return !m_stopped;
}

FakeUpstream::Written FakeUpstream::write(const std::shared_ptr<HttpReply> &reply, std::string piece)
{
    auto written = std::make_shared<std::optional<bool>>();
    reply->write(std::move(piece), [this, written](bool reached) {
        {
            std::lock_guard lock(m_mutex);
            *written = reached;
        }
        m_changed.notify_all();
    });
    return written;
}

bool FakeUpstream::reached(const Written &written)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return written->has_value() || m_stopped; });
    return written->value_or(false) && !m_stopped;
}

void FakeUpstream::take(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply,
                        FakeAnswer FakeUpstream::*which)
{
    const std::string contentType = request.header("Content-Type");
    std::lock_guard lock(m_mutex);
    m_received.push_back({request.path, request.header("Authorization"),
                          json::parse(request.body, nullptr, false), request.remotePort,
                          contentType, formFieldsOf(contentType, request.body)});
    if (m_stopped) return;
    m_answering.emplace_back([this, answer = this->*which, reply] { this->answer(answer, reply); });
}

void FakeUpstream::answer(const FakeAnswer &answer, const std::shared_ptr<HttpReply> &reply)
{
    if (!pause(answer.delayBeforeStatus)) return;
    if (answer.status != 200 || !answer.streamed) {
        HttpResponse response{answer.status, "application/json", {}, {}};
        for (const auto &write : answer.writes)
            response.body += write;
        reply->send(std::move(response));
        return;
    }
    reply->startStream(HttpResponse{200, "text/event-stream", {}, {}});
    const auto end = [&] { answer.dropAtEnd ? reply->cutStream() : reply->endStream(); };
    if (answer.writes.empty()) end();
    for (std::size_t i = 0; i < answer.writes.size(); ++i) {
        if (i > 0 && !pause(answer.delayBetweenWrites)) return;
        const Written written = write(reply, answer.writes[i]);
        // The end follows the last piece at once, as a provider's does; a failed write
        // has closed the connection already.
        if (i + 1 == answer.writes.size()) end();
        if (!reached(written)) break;
    }
    std::lock_guard lock(m_mutex);
    ++m_finished;
}
