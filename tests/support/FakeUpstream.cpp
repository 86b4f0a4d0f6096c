/*
 * Plays an AI provider over real loopback sockets, with answers that a test sets beforehand. One
 * thread accepts connections and starts a serving thread for each; that thread reads requests,
 * records them, copies the current answer and sends it whole or chunk by chunk. The mutex guards
 * the answers, the records, the list of open connections and the stop flag, and it is never held
 * while reading or writing a socket. Shutting down relies on this: the destructor sets the flag,
 * breaks the open connections and then joins the threads.
 */
#include "FakeUpstream.h"

#include "LoopbackSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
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
    // Every delta carries a null finish_reason; only finishChunk() sets one.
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
    // The choices array is empty here, so a reader must not assume that each chunk has a first
    // choice.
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

// The pieces "a" and "b" give five writes: role, a, b, usage, done. No finish chunk is included; a
// test that wants one adds finishChunk() to the writes itself.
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
    // Any status other than 200 makes answer() send the writes as one plain JSON body, even though
    // streamed stays true.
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
    m_listener = listenOnLoopback(SOMAXCONN, m_port);
    if (m_listener < 0) throw std::runtime_error("the fake upstream could not listen");
    // Started last, once the listener and port are set, because the thread uses the listener at
    // once.
    m_accepting = std::thread([this] { acceptUntilStopped(); });
}

// The lock is released before joining, since the serving threads need it to finish. The accepting
// thread is joined first: after that nobody adds to m_serving, so the list can be walked without
// the lock.
FakeUpstream::~FakeUpstream()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        for (const int connection : m_open)
            ::shutdown(connection, SHUT_RDWR); // wakes its thread from a read or a write
    }
    m_stopping.notify_all();
    m_accepting.join();
    for (std::thread &thread : m_serving)
        thread.join();
    ::close(m_listener);
}

void FakeUpstream::setAnswer(FakeAnswer answer)
{
    // Takes effect for requests read from now on. An answer already being sent is a copy and does
    // not change.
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
    // Sleeps without holding the mutex and wakes early when the destructor signals. A duration of
    // zero just reports whether the server is stopping.
    if (duration.count() > 0) m_stopping.wait_for(lock, duration, [this] { return m_stopped; });
    return !m_stopped;
}

void FakeUpstream::acceptUntilStopped()
{
    for (;;) {
        // The short limit lets the loop look at the stop flag about every 50 ms even when nobody
        // connects.
        const int connection = acceptWithin(m_listener, std::chrono::milliseconds(50));
        std::lock_guard lock(m_mutex);
        // Checked under the same lock that registers a connection. A connection is therefore
        // either in m_open when the destructor shuts them down, or closed right here.
        if (m_stopped) {
            if (connection >= 0) ::close(connection);
            return;
        }
        if (connection < 0) continue;
        m_open.push_back(connection);
        m_serving.emplace_back([this, connection] { serve(connection); });
    }
}

void FakeUpstream::serve(int connection)
{
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.assign(tcp::v4(), connection, error);
    socket.set_option(tcp::no_delay(true), error);
    const int remotePort = socket.remote_endpoint(error).port();
    // Lives outside the loop because a read may take in bytes of the next request on the same
    // connection.
    beast::flat_buffer buffer;
    for (bool open = !error; open;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024); // more than the server forwards
        http::read(socket, buffer, parser, error);
        if (error) break;
        const auto &request = parser.get();
        const std::string_view target = request.target();
        // Drops the query, so /v1/ai/chat?x=1 is recorded and matched as /v1/ai/chat.
        const std::string path(target.substr(0, target.find('?')));
        FakeAnswer answer;
        {
            std::lock_guard lock(m_mutex);
            const std::string contentType(request[http::field::content_type]);
            // Recorded before the answer goes out, so a test that has its answer will find the
            // request. Parsing is told not to throw: a body that is not JSON, such as a form, is
            // stored as a discarded value.
            m_received.push_back({path, std::string(request[http::field::authorization]),
                                  json::parse(request.body(), nullptr, false), remotePort,
                                  contentType, formFieldsOf(contentType, request.body())});
            answer = path == "/v1/audio/transcriptions" ? m_transcription : m_answer;
        }
        const bool known = request.method() == http::verb::post &&
                           (path == "/v1/chat/completions" || path == "/v1/ai/chat" ||
                            path == "/v1/audio/transcriptions");
        // Unknown paths and methods other than POST get a 404, but they have been recorded all the
        // same.
        if (!known) answer = FakeAnswer::providerError(404, "Not found");
        open = this->answer(socket, answer, request.keep_alive());
    }
    std::lock_guard lock(m_mutex);
    std::erase(m_open, connection);
    socket.close(error); // after leaving the list: the number may be taken again at once
}

// Returns true only if the connection can carry another request. The three early ways out are a
// shutdown during a pause, a write error and a client that does not want to keep the connection.
bool FakeUpstream::answer(tcp::socket &socket, const FakeAnswer &answer, bool keepAlive)
{
    if (!pause(answer.delayBeforeStatus)) return false;
    boost::system::error_code error;
    if (answer.status != 200 || !answer.streamed) {
        http::response<http::string_body> response;
        response.result(unsigned(answer.status));
        response.set(http::field::content_type, "application/json");
        // The writes are joined into one body with a Content-Length, so delayBetweenWrites and
        // dropAtEnd have no effect on this path.
        for (const auto &write : answer.writes)
            response.body() += write;
        response.keep_alive(keepAlive);
        response.prepare_payload();
        http::write(socket, response, error);
        return !error && keepAlive;
    }
    http::response<http::empty_body> head{http::status::ok, 11};
    head.set(http::field::content_type, "text/event-stream");
    head.chunked(true);
    head.keep_alive(keepAlive);
    // Sends the header alone. The empty body type is there only to satisfy the serializer; the
    // chunks are framed by hand below, so each can leave at its own time.
    http::response_serializer<http::empty_body> serializer(head);
    http::write_header(socket, serializer, error);
    for (std::size_t i = 0; !error && i < answer.writes.size(); ++i) {
        // Pauses fall between writes only: four writes 50 ms apart take about 150 ms.
        if (i > 0 && !pause(answer.delayBetweenWrites)) return false;
        if (!answer.writes[i].empty()) // an empty chunk would end the body
            asio::write(socket, http::make_chunk(asio::buffer(answer.writes[i])), error);
    }
    // Without the last chunk the body stays unfinished. The false returned below then closes the
    // connection, and the client sees a broken response.
    const bool ends = !error && !answer.dropAtEnd;
    if (ends) asio::write(socket, http::make_chunk_last(), error);
    std::lock_guard lock(m_mutex);
    // Counts streamed answers only, including those cut short by a write error or dropAtEnd. Whole
    // bodies and streams stopped by shutdown are left out.
    ++m_finished;
    return ends && !error && keepAlive;
}
