/*
 * Sends HTTP requests over one reusable loopback connection and times each. get() and post() both
 * go through request(), which connects when needed, writes, reads the answer and decides whether
 * the connection can be kept. Transport errors come back in the reply rather than as exceptions,
 * so callers must check it before using the status.
 */
#include "KeptAliveConnection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {
// Makes each operation return its error code in a tuple instead of throwing.
constexpr auto kAsTuple = net::as_tuple(net::use_awaitable);
// Long enough for the slowest answer a loaded server gives: a bench counts slow
// requests, it does not drop them.
constexpr std::chrono::seconds kRequestTimeout{60};
} // namespace

KeptAliveConnection::KeptAliveConnection(const net::any_io_executor &executor, int port)
    : m_stream(executor), m_server(net::ip::address_v4::loopback(), net::ip::port_type(port))
{
}

// The strings are taken by value and moved into the coroutine's frame, so they outlive the
// caller's temporaries while it is suspended.
net::awaitable<BenchReply> KeptAliveConnection::get(std::string target, std::string roomKey)
{
    return request(http::verb::get, std::move(target), std::move(roomKey), {});
}

net::awaitable<BenchReply> KeptAliveConnection::post(std::string target,
                                                     std::string roomKey, std::string body)
{
    return request(http::verb::post, std::move(target), std::move(roomKey), std::move(body));
}

net::awaitable<BenchReply> KeptAliveConnection::request(http::verb verb, std::string target,
                                                        std::string roomKey,
                                                        std::string body)
{
    BenchReply reply;
    // One limit covers connecting, writing and reading together; it is set afresh for each
    // request.
    m_stream.expires_after(kRequestTimeout);
    if (!m_open) {
        // Bytes left from the previous connection would otherwise be parsed as the start of the
        // next answer.
        m_buffer.clear();
        std::tie(reply.error) = co_await m_stream.async_connect(m_server, kAsTuple);
        if (reply.error) {
            m_stream.close();
            co_return reply;
        }
        // A request is one write, but its answer must not wait for an ACK either.
        m_stream.socket().set_option(tcp::no_delay(true), reply.error);
        m_open = true;
    }
    http::request<http::string_body> message{verb, target, 11};
    message.set(http::field::host, "127.0.0.1");
    if (!roomKey.empty()) message.set("X-Room-Key", roomKey);
    if (verb == http::verb::post) {
        message.set(http::field::content_type, "application/json");
        message.body() = std::move(body);
        // Sets Content-Length from the body, so the body must be in place first.
        message.prepare_payload();
    }
    http::response<http::string_body> answer;
    // Taken after connecting, so a reconnect does not count towards the request's time.
    const auto written = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    std::tie(reply.error, bytes) = co_await http::async_write(m_stream, message, kAsTuple);
    if (!reply.error)
        std::tie(reply.error, bytes) =
            co_await http::async_read(m_stream, m_buffer, answer, kAsTuple);
    reply.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written)
                   .count();
    // An answer that ends the connection is still returned in full; only the next request has to
    // reconnect.
    if (reply.error || !answer.keep_alive()) {
        m_stream.close();
        m_open = false;
    }
    // The status stays 0 here, though the time up to the error is already filled in.
    if (reply.error) co_return reply;
    reply.status = int(answer.result_int());
    reply.body = std::move(answer.body());
    reply.retryAfter = std::string(answer[http::field::retry_after]);
    co_return reply;
}
