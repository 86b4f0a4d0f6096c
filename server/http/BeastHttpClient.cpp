/*
 * Sends POST requests over Boost.Beast and reports each response through events, one body piece at
 * a time. A call moves from connecting through the optional TLS handshake, writing and header
 * reading to the body, where it pauses after each delivered piece until resume(). Its steps run on
 * its own strand, so its state needs no lock, while the pool of idle connections shared between
 * calls has a mutex. A connection is kept for reuse only after a complete response that allows it.
 */
#include "BeastHttpClient.h"

#include "LiveObjects.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <variant>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The size of m_piece, and so the largest piece one body event can carry.
constexpr std::size_t kPieceBytes = 16 * 1024;
constexpr std::uint32_t kMaxResponseHeaderBytes = 64 * 1024;

struct Target {
    bool tls = false;
    std::string host; // without the brackets of an IPv6 address
    std::string port;
    std::string hostHeader;
    std::string path;

    std::string origin() const { return (tls ? "https://" : "http://") + host + ':' + port; }
};

std::optional<Target> parseTarget(const std::string &url)
{
    static const std::regex pattern(R"(^(https?)://(\[[^\]/]+\]|[^/:?#\[\]]+)(?::(\d{1,5}))?(/[^#]*)?$)",
                                    std::regex::icase);
    std::smatch match;
    if (!std::regex_match(url, match, pattern)) return std::nullopt;
    Target target;
    // The scheme matched without regard to case, so its length tells "https" (5) from "http" (4).
    target.tls = match[1].length() == 5;
    target.hostHeader = match[2].str() + (match[3].matched ? ":" + match[3].str() : "");
    target.host = match[2].str();
    if (target.host.front() == '[') target.host = target.host.substr(1, target.host.size() - 2);
    target.port = match[3].matched ? match[3].str() : (target.tls ? "443" : "80");
    target.path = match[4].matched ? match[4].str() : "/";
    return target;
}

std::string describe(const beast::error_code &error)
{
    if (error == beast::error::timeout) return "timed out";
    return error.message();
}

} // namespace

struct HttpClientPool {
    explicit HttpClientPool(std::function<net::any_io_executor()> executorForCall)
        : executorForCall(std::move(executorForCall)), tls(net::ssl::context::tls_client)
    {
        // Loads the certificate authorities from OpenSSL's default places; with verify_peer and
        // none found, handshakes fail.
        tls.set_default_verify_paths();
        tls.set_verify_mode(net::ssl::verify_peer);
    }

    template <class Stream> std::unique_ptr<Stream> fresh(const net::any_io_executor &executor)
    {
        if constexpr (std::is_same_v<Stream, TlsStream>)
            return std::make_unique<TlsStream>(executor, tls);
        else
            return std::make_unique<PlainStream>(executor);
    }

    // A kept connection of `origin`, one on the same thread as `executor` if there is (its
    // events then wake no other thread); a handshake costs more than a hop.
    template <class Stream>
    std::unique_ptr<Stream> takeIdle(const std::string &origin, const net::any_io_executor &executor)
    {
        std::lock_guard lock(mutex);
        const auto [begin, end] = idle.equal_range(origin);
        auto chosen = end;
        for (auto it = begin; it != end; ++it)
            if (auto *stream = std::get_if<std::unique_ptr<Stream>>(&it->second)) {
                // Remembers any fitting connection and stops early at one on the same executor, so
                // without such a match the last fitting one is taken.
                chosen = it;
                if ((*stream)->get_executor() == executor) break;
            }
        if (chosen == end) return nullptr;
        auto taken = std::move(std::get<std::unique_ptr<Stream>>(chosen->second));
        idle.erase(chosen);
        return taken;
    }

    template <class Stream> void giveBack(const std::string &origin, std::unique_ptr<Stream> stream)
    {
        std::lock_guard lock(mutex);
        // A stream over the limit is destroyed with the parameter, which closes its socket.
        if (idle.count(origin) < HttpClient::kMaxIdlePerOrigin)
            idle.emplace(origin, std::move(stream));
    }

    // Cancels every call, and every later one at its start; closes the idle connections.
    void stop()
    {
        // Set before the calls are taken: a call registered after that is missed by the loop but
        // finds the flag when its start() runs.
        stopped = true;
        for (const auto &call : calls.take())
            call->cancel();
        std::lock_guard lock(mutex);
        idle.clear();
    }

    const std::function<net::any_io_executor()> executorForCall;
    net::ssl::context tls;
    std::atomic<bool> stopped = false;
    // A call waiting for its answer keeps itself, and through its events whoever waits
    // for it: stop() ends them.
    LiveObjects<ClientCall> calls;
    std::mutex mutex;
    std::multimap<std::string, std::variant<std::unique_ptr<PlainStream>, std::unique_ptr<TlsStream>>>
        idle;
};

namespace {

template <class Stream>
class Call final : public ClientCall, public std::enable_shared_from_this<Call<Stream>> {
public:
    // Takes its connection from the pool already here, not in start(). The pool and executor are
    // declared before the strand, which is built from them.
    Call(std::shared_ptr<HttpClientPool> pool, Target target,
         http::request<http::string_body> request, ClientTimeouts timeouts, ClientEvents events)
        : m_pool(std::move(pool)), m_executor(m_pool->executorForCall()),
          m_strand(net::make_strand(m_executor)),
          m_target(std::move(target)), m_request(std::move(request)),
          m_timeouts(timeouts), m_events(std::move(events))
    {
        m_stream = m_pool->template takeIdle<Stream>(m_target.origin(), m_executor);
        m_reused = m_stream != nullptr;
        if (!m_stream) m_stream = m_pool->template fresh<Stream>(m_executor);
    }

    // Posted rather than run at once, so no event fires inside start() itself.
    void start() override
    {
        onStrand([](Call &call) {
            if (call.m_finished) return;
            if (call.m_pool->stopped) return call.cancelNow();
            call.m_reused ? call.sendRequest() : call.connect();
        });
    }

    void resume() override
    {
        onStrand([](Call &call) {
            // Only a paused call reads on; a second resume() would otherwise begin a second read
            // on the same stream.
            if (call.m_paused) {
                call.m_paused = false;
                call.readBody();
            }
        });
    }

    void drain(std::chrono::milliseconds grace) override
    {
        onStrand([grace](Call &call) {
            // Without a body handler, readBody() discards what arrives and goes on by itself. The
            // end event still comes, as it does for an undrained call.
            call.m_events.body = nullptr;
            call.m_drainUntil = std::chrono::steady_clock::now() + grace;
            if (call.m_paused) {
                call.m_paused = false;
                call.readBody();
            }
        });
    }

    void cancel() override
    {
        onStrand([](Call &call) { call.cancelNow(); });
    }

private:
    template <class Action> void onStrand(Action action)
    {
        // The captured pointer keeps the call alive until the action ran. Posting also means that
        // cancel() called inside an event clears m_events only after that handler has returned.
        net::post(m_strand, [self = this->shared_from_this(), action]() { action(*self); });
    }

    // Every completion runs on the call's strand, whichever connection it is on.
    template <class Handler> auto onMine(Handler handler)
    {
        return net::bind_executor(m_strand, std::move(handler));
    }

    PlainStream &socket() { return beast::get_lowest_layer(*m_stream); }

    void cancelNow()
    {
        // Dropping the events first means none follows a cancel, not even end, and frees whatever
        // they hold.
        m_events = {};
        if (m_resolver) m_resolver->cancel();
        // After finish() the stream may have moved to the pool and m_stream be null, so the socket
        // is touched only while the call is unfinished.
        if (!m_finished) socket().close();
        m_finished = true;
    }

    void connect()
    {
        m_resolver.emplace(m_strand);
        m_resolver->async_resolve(
            m_target.host, m_target.port,
            onMine([self = this->shared_from_this()](beast::error_code error,
                                                     tcp::resolver::results_type endpoints) {
                // A cancel may have closed the call while this result was already queued; going on
                // would open a new connection for it.
                if (self->m_finished) return;
                if (error) return self->finish(false, describe(error));
                // One deadline for the TCP connect and the TLS handshake together, as handshake()
                // sets none of its own.
                self->socket().expires_after(self->m_timeouts.connect);
                self->socket().async_connect(
                    endpoints, self->onMine([self](beast::error_code error, const tcp::endpoint &) {
                        if (error) return self->finish(false, describe(error));
                        beast::error_code ignored;
                        // Sends small writes without delay; a failure here only costs speed, so it
                        // is ignored.
                        self->socket().socket().set_option(tcp::no_delay(true), ignored);
                        self->handshake();
                    }));
            }));
    }

    void handshake()
    {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // Sends the host name in the handshake (SNI), which servers with several sites on one
            // address need to pick their certificate.
            SSL_set_tlsext_host_name(m_stream->native_handle(), m_target.host.c_str());
            // Checks that the certificate is for this host; a valid chain alone would also accept
            // another site's certificate.
            m_stream->set_verify_callback(net::ssl::host_name_verification(m_target.host));
            m_stream->async_handshake(
                net::ssl::stream_base::client,
                onMine([self = this->shared_from_this()](beast::error_code error) {
                    if (error) return self->finish(false, describe(error));
                    self->sendRequest();
                }));
        } else {
            sendRequest();
        }
    }

    // A kept connection the provider has closed meanwhile fails at once: try a new one.
    bool retryFresh(const beast::error_code &error)
    {
        // Allowed only for a kept connection and only until a header has arrived, so no event has
        // fired yet. Clearing m_reused limits it to one retry. A timeout is not retried, since the
        // provider may be slow rather than gone.
        if (!m_reused || m_finished || error == beast::error::timeout) return false;
        m_reused = false;
        m_stream = m_pool->template fresh<Stream>(m_executor);
        // Bytes left from the old connection must not be parsed as the start of the new response.
        m_buffer.clear();
        connect();
        return true;
    }

    void sendRequest()
    {
        // Replaces the connect deadline, and on a kept connection sets the first one.
        socket().expires_after(m_timeouts.idle);
        http::async_write(
            *m_stream, m_request,
            onMine([self = this->shared_from_this()](beast::error_code error, std::size_t) {
                if (error && self->retryFresh(error)) return;
                if (error) return self->finish(false, describe(error));
                self->readHeader();
            }));
    }

    void readHeader()
    {
        // A parser serves one response, so a retry needs a new one.
        m_parser.emplace();
        m_parser->header_limit(kMaxResponseHeaderBytes);
        // Beast's default body limit would break off long streams; a caller that needs a bound
        // counts the bytes itself, as postTranscription() does.
        m_parser->body_limit(boost::none);
        socket().expires_after(m_timeouts.idle);
        http::async_read_header(
            *m_stream, m_buffer, *m_parser,
            onMine([self = this->shared_from_this()](beast::error_code error, std::size_t) {
                if (error && self->retryFresh(error)) return;
                if (error) return self->finish(false, describe(error));
                self->onHeader();
            }));
    }

    void onHeader()
    {
        m_reused = false;
        HttpHeaders headers;
        for (const auto &field : m_parser->get())
            headers.add(std::string(field.name_string()), std::string(field.value()));
        if (m_events.head) m_events.head(int(m_parser->get().result_int()), headers);
        if (!m_finished) readBody();
    }

    void readBody()
    {
        if (m_finished) return;
        // Also covers a response without a body, which ends here straight after its head event.
        if (m_parser->is_done()) return finish(true, {});
        // The buffer body writes into the memory given here and lowers `size` by what it used, so
        // both are set again before each read.
        m_parser->get().body().data = m_piece;
        m_parser->get().body().size = kPieceBytes;
        // Draining has one fixed end time, however many pieces come; normal reading starts the
        // idle timeout anew for each piece.
        if (m_drainUntil)
            socket().expires_at(*m_drainUntil);
        else
            socket().expires_after(m_timeouts.idle);
        http::async_read_some(
            *m_stream, m_buffer, *m_parser,
            onMine([self = this->shared_from_this()](beast::error_code error, std::size_t) {
                // need_buffer only says that m_piece is full, with more to come on the next read.
                if (error == http::error::need_buffer) error = {};
                if (error) return self->finish(false, describe(error));
                // What was filled is the room given minus the room left: 16384 - 15384 = 1000
                // bytes.
                const std::size_t got = kPieceBytes - self->m_parser->get().body().size;
                if (got > 0 && self->m_events.body && !self->m_finished) {
                    // Returning without another read is what holds the provider back; the idle
                    // timeout does not run meanwhile, as no read is pending.
                    self->m_paused = true;
                    self->m_events.body(std::string(self->m_piece, got));
                    return;
                }
                // Reached when the read gave no body bytes, such as chunk framing alone, or when
                // draining; a finished call returns at once.
                self->readBody();
            }));
    }

    // Ends the call at most once. The connection is kept only when the response was read to its
    // end and the provider allows keep-alive; otherwise unread bytes could be taken for the next
    // answer.
    void finish(bool complete, const std::string &failure)
    {
        if (m_finished) return;
        m_finished = true;
        if (complete && m_parser && m_parser->keep_alive()) {
            // Removes this call's deadline before the stream is handed on.
            socket().expires_never();
            m_pool->giveBack(m_target.origin(), std::move(m_stream));
        } else {
            socket().close();
        }
        // The handler is moved out and the others cleared before it runs, which breaks the cycle
        // of events that hold their own call.
        auto end = std::move(m_events.end);
        m_events = {};
        if (end) end(complete, failure);
    }

    // Shared, so a call still running can return its connection after the client object is gone.
    std::shared_ptr<HttpClientPool> m_pool;
    const net::any_io_executor m_executor;
    net::strand<net::any_io_executor> m_strand;
    Target m_target;
    http::request<http::string_body> m_request;
    ClientTimeouts m_timeouts;
    ClientEvents m_events;
    std::unique_ptr<Stream> m_stream;
    bool m_reused = false;
    std::optional<tcp::resolver> m_resolver;
    beast::flat_buffer m_buffer;
    std::optional<http::response_parser<http::buffer_body>> m_parser;
    // A member because an asynchronous read writes into it after readBody() has returned.
    char m_piece[kPieceBytes];
    bool m_paused = false;
    bool m_finished = false;
    std::optional<std::chrono::steady_clock::time_point> m_drainUntil;
};

} // namespace

BeastHttpClient::BeastHttpClient(std::function<net::any_io_executor()> executorForCall)
    : m_pool(std::make_shared<HttpClientPool>(std::move(executorForCall)))
{
}

BeastHttpClient::~BeastHttpClient() = default;

std::shared_ptr<ClientCall> BeastHttpClient::post(const std::string &url,
                                                  const HttpHeaders &headers, std::string body,
                                                  ClientTimeouts timeouts, ClientEvents events)
{
    auto target = parseTarget(url);
    if (!target) return nullptr;
    // 11 is Beast's notation for HTTP/1.1.
    http::request<http::string_body> request(http::verb::post, target->path, 11);
    request.set(http::field::host, target->hostHeader);
    for (const auto &[name, value] : headers.all())
        request.insert(name, value);
    request.body() = std::move(body);
    request.keep_alive(true);
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    request.prepare_payload();
    std::shared_ptr<ClientCall> call;
    if (target->tls)
        call = std::make_shared<Call<TlsStream>>(m_pool, std::move(*target), std::move(request),
                                                 timeouts, std::move(events));
    else
        call = std::make_shared<Call<PlainStream>>(m_pool, std::move(*target), std::move(request),
                                                   timeouts, std::move(events));
    // Registered before the caller can start it, so stop() can reach it.
    m_pool->calls.add(call);
    return call;
}

void BeastHttpClient::stop()
{
    m_pool->stop();
}
