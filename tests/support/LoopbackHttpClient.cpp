#include "LoopbackHttpClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

LoopbackResult LoopbackResult::whole(LoopbackAnswer answer)
{
    LoopbackResult result;
    result.m_answer = std::move(answer);
    return result;
}

LoopbackResult LoopbackResult::failed(LoopbackAnswer answer, std::string why)
{
    LoopbackResult result;
    result.m_answer = std::move(answer);
    // An empty error would make operator bool report success, so a missing reason gets a text.
    result.m_error = why.empty() ? "failed" : std::move(why);
    return result;
}

const LoopbackAnswer &LoopbackResult::operator*() const
{
    // A status of 0 means that no head arrived. An answer cut off in its body keeps its status,
    // such as 200, and is still returned.
    if (m_answer.status == 0) throw std::runtime_error("no answer: " + m_error);
    return m_answer;
}

struct LoopbackHttpClient::Private {
    int port = 0;
    std::chrono::milliseconds connectTimeout = 10s;
    std::chrono::milliseconds readTimeout = 30s;
    // Declared before the stream, which refers to it and so has to be destroyed first.
    asio::io_context io;
    std::optional<beast::tcp_stream> stream; // the kept connection
    beast::flat_buffer buffer;

    // Runs what was started on the connection until all of it has finished.
    void run()
    {
        // io.run() leaves the context stopped once it is out of work; without the restart the next
        // run would return at once and leave the new operations undone.
        io.restart();
        io.run();
    }

    void drop()
    {
        // Bytes left over from the old connection would be parsed as the start of the next answer,
        // so the buffer goes with the stream.
        stream.reset();
        buffer.clear();
    }

    // Returns the reason for a failure, or an empty string once connected.
    std::string connect()
    {
        drop();
        stream.emplace(io);
        beast::error_code failure;
        stream->expires_after(connectTimeout);
        stream->async_connect({asio::ip::make_address_v4("127.0.0.1"), std::uint16_t(port)},
                              [&](beast::error_code ec) { failure = ec; });
        run();
        if (failure) {
            drop();
            return "cannot connect: " + failure.message();
        }
        stream->socket().set_option(asio::ip::tcp::no_delay(true));
        return {};
    }

    // One request and its answer on the open connection. `unanswered`: the connection
    // ended before a byte of an answer came (a kept connection the server had closed).
    LoopbackResult exchange(const Request &request, const PieceReader *reader, bool &unanswered)
    {
        http::request<http::string_body> message{http::string_to_verb(request.method),
                                                 request.path, 11};
        message.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        for (const auto &[name, value] : request.headers)
            message.insert(name, value);
        // prepare_payload() gives a POST without a body a Content-Length of 0; a GET without one
        // is sent with no length field.
        if (!request.body.empty() || message.method() == http::verb::post) {
            message.body() = request.body;
            message.prepare_payload();
        }
        http::response_parser<http::buffer_body> parser;
        // The parser's default limits would fail an answer with a large head or body. Here a head
        // may take 1 MiB (1 << 20 bytes) and a body any length.
        parser.header_limit(1 << 20);
        parser.body_limit(boost::none);
        // An answer to HEAD may state a length with no body behind it, and the parser would wait
        // for those bytes.
        parser.skip(message.method() == http::verb::head);

        // Written and read at once: a server may answer (413, 431) before it has
        // read the whole request, and close.
        beast::error_code writeFailure, headFailure;
        stream->expires_after(readTimeout);
        http::async_write(*stream, message,
                          [&](beast::error_code ec, std::size_t) { writeFailure = ec; });
        http::async_read_header(*stream, buffer, parser,
                                [&](beast::error_code ec, std::size_t) { headFailure = ec; });
        run();
        LoopbackAnswer answer;
        if (headFailure) {
            // A timeout does not count as unanswered: the server may still be working on the
            // request, and send() would repeat it.
            unanswered = headFailure != beast::error::timeout && !parser.got_some();
            drop();
            return LoopbackResult::failed(
                {}, (writeFailure ? writeFailure : headFailure).message());
        }
        answer.status = int(parser.get().result_int());
        for (const auto &field : parser.get())
            answer.headers.add(std::string(field.name_string()), std::string(field.value()));

        char piece[65536];
        while (!parser.is_done()) {
            // The parser writes into `piece` and lowers `size` to the room left. When 1,000 bytes
            // arrive it falls from 65,536 to 64,536, and the difference is the length of the
            // piece.
            parser.get().body().data = piece;
            parser.get().body().size = sizeof piece;
            beast::error_code failure;
            stream->expires_after(readTimeout);
            http::async_read_some(*stream, buffer, parser,
                                  [&](beast::error_code ec, std::size_t) { failure = ec; });
            run();
            // This error only says that `piece` is full; the next round offers it again, empty.
            if (failure == http::error::need_buffer) failure = {};
            const std::string_view arrived(piece, sizeof piece - parser.get().body().size);
            // Delivered before the failure is looked at, so that what arrived ahead of a cut-off
            // still reaches the reader or the answer.
            if (!arrived.empty()) {
                if (!reader) {
                    answer.body.append(arrived);
                } else if (!(*reader)(arrived)) {
                    drop();
                    return LoopbackResult::failed(std::move(answer), "stopped by the reader");
                }
            }
            if (failure) {
                drop();
                return LoopbackResult::failed(std::move(answer), failure.message());
            }
        }
        if (!parser.keep_alive()) drop();
        return LoopbackResult::whole(std::move(answer));
    }

    LoopbackResult send(const Request &request, const PieceReader *reader)
    {
        const bool kept = stream.has_value();
        if (!kept)
            if (const std::string failure = connect(); !failure.empty())
                return LoopbackResult::failed({}, failure);
        bool unanswered = false;
        LoopbackResult result = exchange(request, reader, unanswered);
        // Only a connection kept from an earlier request is worth a second try, since the server
        // may have closed it in between. No byte of an answer had come, so the reader has not been
        // called and sees no piece twice.
        if (!kept || !unanswered) return result;
        if (const std::string failure = connect(); !failure.empty())
            return LoopbackResult::failed({}, failure);
        return exchange(request, reader, unanswered);
    }
};

LoopbackHttpClient::LoopbackHttpClient(int port) : d(std::make_unique<Private>())
{
    d->port = port;
}

LoopbackHttpClient::~LoopbackHttpClient() = default;

void LoopbackHttpClient::setConnectTimeout(std::chrono::milliseconds timeout)
{
    d->connectTimeout = timeout;
}

void LoopbackHttpClient::setReadTimeout(std::chrono::milliseconds timeout)
{
    d->readTimeout = timeout;
}

LoopbackResult LoopbackHttpClient::get(const std::string &path, const Headers &headers)
{
    return send({"GET", path, headers, {}});
}

LoopbackResult LoopbackHttpClient::head(const std::string &path, const Headers &headers)
{
    return send({"HEAD", path, headers, {}});
}

LoopbackResult LoopbackHttpClient::post(const std::string &path, const Headers &headers,
                                        const std::string &body, const std::string &contentType)
{
    Request request{"POST", path, headers, body};
    request.headers.emplace_back("Content-Type", contentType);
    return send(request);
}

LoopbackResult LoopbackHttpClient::send(const Request &request)
{
    return d->send(request, nullptr);
}

LoopbackResult LoopbackHttpClient::send(const Request &request, const PieceReader &reader)
{
    return d->send(request, &reader);
}

std::string percentEncoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Taken as unsigned, since bytes above 127 could otherwise be negative and index outside kHex.
    for (const unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            encoded += char(c);
        } else {
            // The byte 0xC3 becomes %C3: its upper half, 12, picks 'C' and its lower half picks
            // '3'.
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}
