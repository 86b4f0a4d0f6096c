#include "FakeUpstream.h"

#include <stdexcept>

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
{
    m_http.set_tcp_nodelay(true);
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        answer(request, response, &FakeUpstream::m_answer);
    };
    m_http.Post("/v1/chat/completions", handler);
    m_http.Post("/v1/ai/chat", handler);
    m_http.Post("/v1/audio/transcriptions",
                [this](const httplib::Request &request, httplib::Response &response) {
                    answer(request, response, &FakeUpstream::m_transcription);
                });
    m_port = m_http.bind_to_any_port("127.0.0.1");
    if (m_port < 0) throw std::runtime_error("the fake upstream could not bind");
    m_thread = std::thread([this] { m_http.listen_after_bind(); });
    while (!m_http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeUpstream::~FakeUpstream()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_stopping.notify_all();
    m_http.stop();
    m_thread.join();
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
    return "http://127.0.0.1:" + std::to_string(m_port);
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
    if (duration.count() > 0) m_stopping.wait_for(lock, duration, [this] { return m_stopped; });
    return !m_stopped;
}

void FakeUpstream::answer(const httplib::Request &request, httplib::Response &response,
                          FakeAnswer FakeUpstream::*which)
{
    FakeAnswer answer;
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back({request.path,
                              request.get_header_value("Authorization"),
                              json::parse(request.body, nullptr, false),
                              request.remote_port,
                              request.get_header_value("Content-Type"),
                              {request.files.begin(), request.files.end()}});
        answer = this->*which;
    }
    if (!pause(answer.delayBeforeStatus)) return;
    response.status = answer.status;
    if (answer.status != 200 || !answer.streamed) {
        std::string body;
        for (const auto &write : answer.writes)
            body += write;
        response.set_content(body, "application/json");
        return;
    }
    auto shared = std::make_shared<FakeAnswer>(std::move(answer));
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, shared](std::size_t, httplib::DataSink &sink) {
            for (std::size_t i = 0; i < shared->writes.size(); ++i) {
                if (i > 0 && !pause(shared->delayBetweenWrites)) return false;
                const std::string &write = shared->writes[i];
                if (!sink.write(write.data(), write.size())) return false;
            }
            if (shared->dropAtEnd) return false;
            sink.done();
            return true;
        },
        [this](bool) {
            std::lock_guard lock(m_mutex);
            ++m_finished;
        });
}
