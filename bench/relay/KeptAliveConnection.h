#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/verb.hpp>
#include <string>

// One answer, or the transport error that stopped it.
struct BenchReply {
    boost::system::error_code error;
    int status = 0;
    std::string body;
    std::string retryAfter;
    // From the start of writing the request to the end of reading its answer.
    double ms = 0;

    explicit operator bool() const { return !error; }
};

// A kept-alive HTTP/1.1 connection to a loopback port, used by one coroutine at a time.
// It connects on its first request and again on the one after a transport error or an
// answer that closed it.
class KeptAliveConnection {
public:
    KeptAliveConnection(const boost::asio::any_io_executor &executor, int port);

    boost::asio::awaitable<BenchReply> get(std::string target, std::string roomKey);
    boost::asio::awaitable<BenchReply> post(std::string target, std::string roomKey,
                                            std::string body);

private:
    boost::asio::awaitable<BenchReply> request(boost::beast::http::verb verb, std::string target,
                                               std::string roomKey, std::string body);

    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    boost::asio::ip::tcp::endpoint m_server;
    bool m_open = false;
};
