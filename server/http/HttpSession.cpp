#include "HttpSession.h"

#include "JsonReply.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <iterator>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// After refusing a request, what the client still sends is read and dropped for this
// long, in pieces of this size.
constexpr std::chrono::seconds kLinger{5};
constexpr std::size_t kDrainPiece = 64 * 1024;

bool isParseError(const beast::error_code &error)
{
    return &error.category() == &http::make_error_code(http::error::bad_version).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// The engine's side of a route's reply: every call is run on the session's thread.
class SessionReply final : public HttpReply {
public:
    SessionReply(std::shared_ptr<HttpSession> session, unsigned exchange)
        : m_session(std::move(session)), m_exchange(exchange)
    {
    }

    // Given on the connection's own thread (a route answering at once, a wait expiring),
    // the answer is written right away instead of behind all the thread has queued;
    // given by another thread, it waits its turn among that thread's connections.
    void send(HttpResponse response) override
    {
        m_session->handOver().run([session = m_session, exchange = m_exchange,
                                   response = std::move(response)]() mutable {
            session->send(exchange, std::move(response));
        });
    }
    void startStream(HttpResponse head) override
    {
        onStrand([head = std::move(head)](HttpSession &s, unsigned e) mutable {
            s.startStream(e, std::move(head));
        });
    }
    void write(std::string piece, std::function<void(bool)> written) override
    {
        onStrand([piece = std::move(piece), written = std::move(written)](
                     HttpSession &s, unsigned e) mutable {
            s.write(e, std::move(piece), std::move(written));
        });
    }
    void endStream() override
    {
        onStrand([](HttpSession &s, unsigned e) { s.endStream(e); });
    }
    void cutStream() override
    {
        onStrand([](HttpSession &s, unsigned e) { s.cutStream(e); });
    }
    void expireAfter(std::chrono::milliseconds wait, std::function<void()> expired) override
    {
        onStrand([wait, expired = std::move(expired)](HttpSession &s, unsigned e) mutable {
            s.expireAfter(e, wait, std::move(expired));
        });
    }

private:
    template <class Action> void onStrand(Action action)
    {
        net::post(m_session->executor(),
                  [session = m_session, exchange = m_exchange, action = std::move(action)]() mutable {
                      action(*session, exchange);
                  });
    }

    std::shared_ptr<HttpSession> m_session;
    unsigned m_exchange;
};

template <class Message> void copyHeaders(const HttpResponse &from, Message &to)
{
    for (const auto &[name, value] : from.headers.all())
        to.insert(name, value);
    if (!from.contentType.empty()) to.set(http::field::content_type, from.contentType);
}

} // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, HandOverQueue &handOver,
                         const Router &router, const HttpEngine::Limits &limits,
                         const HttpEngine::AccessLog &log)
    : m_stream(std::move(socket)), m_handOver(handOver), m_router(router), m_limits(limits), m_log(log),
      m_expiry(m_stream.get_executor())
{
}

void HttpSession::start()
{
    net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

void HttpSession::abort()
{
    net::post(m_stream.get_executor(), [self = shared_from_this()] { self->close(); });
}

void HttpSession::readHeader()
{
    m_state = State::Reading;
    m_request = {};
    m_parser.emplace();
    m_parser->header_limit(std::uint32_t(m_limits.maxHeaderBytes));
    m_parser->body_limit(m_limits.maxBodyBytes);
    m_stream.expires_after(m_limits.headerDeadline);
    http::async_read_header(m_stream, m_buffer, *m_parser,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->onHeader(error);
                            });
}

void HttpSession::onHeader(beast::error_code error)
{
    if (error == http::error::header_limit) return refuse(431, "Request header too large");
    // Announced by its Content-Length: refused before any of it is read.
    if (error == http::error::body_limit) return refuse(413, "Request body too large");
    if (isParseError(error)) return refuse(400, "Bad request");
    if (error) return close();

    const auto &header = m_parser->get();
    m_request.method = std::string(header.method_string());
    m_request.path = std::string(header.target().substr(0, header.target().find('?')));
    if (std::size_t(std::distance(header.begin(), header.end())) > m_limits.maxHeaderFields)
        return refuse(431, "Request header too large");
    if (header.target().size() > m_limits.maxTargetBytes)
        return refuse(414, "Request address too long");
    if (m_parser->is_done()) return handle();
    m_stream.expires_after(m_limits.bodyDeadline);
    // A client that waits to hear the body is welcome before it sends it.
    if (beast::iequals(header[http::field::expect], "100-continue")) {
        m_continue.emplace(http::status::continue_, 11);
        return http::async_write(m_stream, *m_continue,
                                 [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     self->m_continue.reset();
                                     if (error) return self->close();
                                     self->readBody();
                                 });
    }
    readBody();
}

void HttpSession::readBody()
{
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                         self->onBody(error);
                     });
}

void HttpSession::onBody(beast::error_code error)
{
    if (error == http::error::body_limit) return refuse(413, "Request body too large");
    if (isParseError(error)) return refuse(400, "Bad request");
    if (error) return close();
    handle();
}

void HttpSession::handle()
{
    auto message = m_parser->release();
    m_parser.reset();
    const std::string_view target = message.target();
    if (const auto question = target.find('?'); question != std::string_view::npos)
        m_request.query = parseQuery(target.substr(question + 1));
    for (const auto &field : message)
        m_request.headers.add(std::string(field.name_string()), std::string(field.value()));
    m_request.body = std::move(message.body());
    beast::error_code ignored;
    const auto remote = m_stream.socket().remote_endpoint(ignored);
    m_request.remoteAddress = remote.address().to_string();
    m_request.remotePort = remote.port();
    m_keepAlive = message.keep_alive();
    m_headOnly = message.method() == http::verb::head;

    m_stream.expires_never();
    m_state = State::Handling;
    m_router.dispatch(m_request, std::make_shared<SessionReply>(shared_from_this(), ++m_exchange));
}

void HttpSession::send(unsigned exchange, HttpResponse response)
{
    if (exchange != m_exchange || m_state != State::Handling) return;
    m_expiry.cancel();
    m_state = State::Answering;
    m_response = {};
    m_response.version(11);
    m_response.result(unsigned(response.status));
    copyHeaders(response, m_response);
    m_response.body() = std::move(response.body);
    m_response.keep_alive(m_keepAlive);
    m_response.prepare_payload();
    if (m_headOnly) m_response.body().clear(); // its Content-Length stays
    logAnswer(response.status);
    m_stream.expires_after(m_limits.writeDeadline);
    http::async_write(m_stream, m_response,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                          self->onAnswered(error);
                      });
}

void HttpSession::refuse(int status, const char *message)
{
    if (m_request.method.empty()) m_request.method = "-";
    ++m_exchange;
    m_state = State::Handling;
    m_keepAlive = false;
    m_parser.reset();
    send(m_exchange, errorResponse(status, message));
    m_drain = std::make_unique<char[]>(kDrainPiece);
}

void HttpSession::onAnswered(beast::error_code error)
{
    if (error) return close();
    if (m_drain) return lingerAndClose();
    if (!m_keepAlive) {
        beast::error_code ignored;
        m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
        return close();
    }
    readHeader();
}

void HttpSession::lingerAndClose()
{
    if (m_state != State::Closed) {
        m_state = State::Closed;
        beast::error_code ignored;
        m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(kLinger);
    }
    m_stream.async_read_some(net::buffer(m_drain.get(), kDrainPiece),
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 if (error)
                                     self->close();
                                 else
                                     self->lingerAndClose();
                             });
}

void HttpSession::startStream(unsigned exchange, HttpResponse head)
{
    if (exchange != m_exchange || m_state != State::Handling) return;
    m_expiry.cancel();
    m_state = State::Answering;
    m_streamHead.emplace(http::status(head.status), 11);
    m_streamHead->result(unsigned(head.status));
    copyHeaders(head, *m_streamHead);
    m_streamHead->chunked(true);
    m_streamHead->keep_alive(m_keepAlive);
    m_streamSerializer.emplace(*m_streamHead);
    m_streamHeadWritten = false;
    m_stepRunning = true;
    logAnswer(head.status);
    m_stream.expires_after(m_limits.writeDeadline);
    http::async_write_header(m_stream, *m_streamSerializer,
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 self->m_stepRunning = false;
                                 if (error) return self->close();
                                 if (self->m_headOnly) { // what the route writes is refused
                                     self->m_streamSerializer.reset();
                                     self->m_streamHead.reset();
                                     self->dropStreamSteps();
                                     return self->onAnswered(error);
                                 }
                                 self->m_streamHeadWritten = true;
                                 self->nextStreamStep();
                             });
}

void HttpSession::write(unsigned exchange, std::string piece, std::function<void(bool)> written)
{
    if (exchange != m_exchange || m_state != State::Answering || !m_streamSerializer) {
        if (written) written(false);
        return;
    }
    m_streamSteps.push_back({StreamStep::Kind::Piece, std::move(piece), std::move(written)});
    nextStreamStep();
}

void HttpSession::endStream(unsigned exchange)
{
    if (exchange != m_exchange || m_state != State::Answering || !m_streamSerializer) return;
    m_streamSteps.push_back({StreamStep::Kind::End, {}, {}});
    nextStreamStep();
}

void HttpSession::cutStream(unsigned exchange)
{
    if (exchange != m_exchange || m_state != State::Answering || !m_streamSerializer) return;
    m_streamSteps.push_back({StreamStep::Kind::Cut, {}, {}});
    nextStreamStep();
}

void HttpSession::nextStreamStep()
{
    if (m_stepRunning || !m_streamHeadWritten || m_streamSteps.empty()) return;
    auto step = std::make_shared<StreamStep>(std::move(m_streamSteps.front()));
    m_streamSteps.pop_front();
    switch (step->kind) {
    case StreamStep::Kind::Cut:
        return close();
    case StreamStep::Kind::End:
        m_stepRunning = true;
        m_stream.expires_after(m_limits.writeDeadline);
        net::async_write(m_stream, http::make_chunk_last(),
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->m_stepRunning = false;
                             self->m_streamSerializer.reset();
                             self->m_streamHead.reset();
                             self->onAnswered(error);
                         });
        return;
    case StreamStep::Kind::Piece:
        if (step->piece.empty()) { // an empty chunk would end the stream
            if (step->written) step->written(true);
            return nextStreamStep();
        }
        m_stepRunning = true;
        m_stream.expires_after(m_limits.writeDeadline);
        net::async_write(m_stream, http::make_chunk(net::buffer(step->piece)),
                         [self = shared_from_this(), step](beast::error_code error, std::size_t) {
                             self->m_stepRunning = false;
                             if (step->written) step->written(!error);
                             if (error) return self->close();
                             self->nextStreamStep();
                         });
        return;
    }
}

void HttpSession::expireAfter(unsigned exchange, std::chrono::milliseconds wait,
                              std::function<void()> expired)
{
    if (exchange != m_exchange || m_state != State::Handling) return;
    m_expiry.expires_after(wait);
    m_expiry.async_wait([self = shared_from_this(), exchange,
                         expired = std::move(expired)](beast::error_code error) {
        if (!error && exchange == self->m_exchange && self->m_state == State::Handling) expired();
    });
}

void HttpSession::close()
{
    m_state = State::Closed;
    m_expiry.cancel();
    beast::error_code ignored;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    m_stream.close();
    dropStreamSteps();
}

void HttpSession::dropStreamSteps()
{
    auto steps = std::move(m_streamSteps);
    m_streamSteps.clear();
    for (StreamStep &step : steps)
        if (step.written) step.written(false);
}

void HttpSession::logAnswer(int status)
{
    if (m_log) m_log(m_request, status);
}
