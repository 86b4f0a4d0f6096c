#pragma once

#include "HandOverQueue.h"
#include "HttpEngine.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <deque>
#include <memory>
#include <optional>

// One client connection: reads requests one after another, hands each to the router
// and writes its answer, all on the one thread the connection is on.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // `handOver` runs on the thread of `socket`.
    HttpSession(boost::asio::ip::tcp::socket socket, HandOverQueue &handOver, const Router &router,
                const HttpEngine::Limits &limits, const HttpEngine::AccessLog &log);

    void start();
    // Closes the connection, whatever it is doing; on its thread.
    void abort();

    // The reply's operations, each for the request numbered `exchange`; they come
    // on the connection's thread.
    void send(unsigned exchange, HttpResponse response);
    void startStream(unsigned exchange, HttpResponse head);
    void write(unsigned exchange, std::string piece, std::function<void(bool)> written);
    void endStream(unsigned exchange);
    void cutStream(unsigned exchange);
    void expireAfter(unsigned exchange, std::chrono::milliseconds wait,
                     std::function<void()> expired);

    boost::asio::any_io_executor executor() { return m_stream.get_executor(); }
    HandOverQueue &handOver() { return m_handOver; }

private:
    enum class State { Reading, Handling, Answering, Closed };
    struct StreamStep {
        enum class Kind { Piece, End, Cut } kind;
        std::string piece;
        std::function<void(bool)> written;
    };

    void readHeader();
    void onHeader(boost::beast::error_code error);
    void readBody();
    void onBody(boost::beast::error_code error);
    void handle();
    // Answers a request that could not be read and closes the connection.
    void refuse(int status, const char *message);
    void onAnswered(boost::beast::error_code error);
    void nextStreamStep();
    // Closes after the answer, first reading (and dropping) what the client still sends
    // for a while, so it gets to read the answer instead of a reset.
    void lingerAndClose();
    void close();
    // Tells the route its queued pieces were not written.
    void dropStreamSteps();
    void logAnswer(int status);

    boost::beast::tcp_stream m_stream;
    HandOverQueue &m_handOver;
    boost::beast::flat_buffer m_buffer;
    const Router &m_router;
    const HttpEngine::Limits &m_limits;
    const HttpEngine::AccessLog &m_log;
    boost::asio::steady_timer m_expiry;

    State m_state = State::Reading;
    unsigned m_exchange = 0;
    bool m_keepAlive = false;
    bool m_headOnly = false; // a HEAD request: the answer's header without its body
    std::optional<boost::beast::http::response<boost::beast::http::empty_body>> m_continue;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    HttpRequest m_request;
    boost::beast::http::response<boost::beast::http::string_body> m_response;

    std::optional<boost::beast::http::response<boost::beast::http::empty_body>> m_streamHead;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>>
        m_streamSerializer;
    bool m_streamHeadWritten = false;
    bool m_stepRunning = false;
    std::deque<StreamStep> m_streamSteps;
    std::unique_ptr<char[]> m_drain;
};
