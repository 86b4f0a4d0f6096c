#include "HttpEngine.h"

#include "BeastHttpClient.h"
#include "HttpSession.h"
#include "LiveObjects.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <iostream>
#include <thread>
#include <vector>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
// Out of file descriptors: try again shortly instead of spinning.
constexpr std::chrono::milliseconds kAcceptRetry{50};
// What was left in flight unwinds in a few rounds; this bounds them should anything
// keep posting.
constexpr int kMaxUnwindRounds = 100;
} // namespace

struct HttpEngine::Private {
    Private(const Router &router, Limits limits, AccessLog log, int threads)
        : router(router), limits(limits), log(std::move(log)),
          threads(threads > 0 ? threads : int(std::max(2u, std::thread::hardware_concurrency()))),
          io(this->threads), acceptor(io), retry(io),
          client(io.get_executor())
    {
    }

    void accept()
    {
        acceptor.async_accept(net::make_strand(io), [this](boost::system::error_code error,
                                                           tcp::socket socket) {
            if (error == net::error::operation_aborted) return;
            if (error) {
                retry.expires_after(kAcceptRetry);
                retry.async_wait([this](boost::system::error_code waited) {
                    if (!waited) accept();
                });
                return;
            }
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            auto session = std::make_shared<HttpSession>(std::move(socket), router, limits, log);
            sessions.add(session);
            session->start();
            accept();
        });
    }

    // Once the threads have stopped: closes every connection and cancels every outgoing
    // call, then runs what that completes, so each pending handler lets go of what it
    // holds while the routes still exist.
    void unwind()
    {
        io.restart();
        boost::system::error_code ignored;
        acceptor.close(ignored);
        retry.cancel();
        for (const auto &session : sessions.take())
            session->abort();
        client.stop();
        for (int round = 0; round < kMaxUnwindRounds && io.poll() > 0; ++round) {
        }
    }

    const Router &router;
    const Limits limits;
    const AccessLog log;
    const int threads;
    net::io_context io;
    tcp::acceptor acceptor;
    net::steady_timer retry;
    LiveObjects<HttpSession> sessions;
    BeastHttpClient client;
};

HttpEngine::HttpEngine(const Router &router, Limits limits, AccessLog log, int threads)
    : d(std::make_unique<Private>(router, limits, std::move(log), threads))
{
}

HttpEngine::~HttpEngine()
{
    stop();
}

int HttpEngine::bind(const std::string &address, int port)
{
    boost::system::error_code error;
    tcp::resolver resolver(d->io);
    const auto endpoints = resolver.resolve(address, std::to_string(port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service,
                                            error);
    if (error || endpoints.empty()) return -1;
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    d->acceptor.open(endpoint.protocol(), error);
    if (!error) d->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) d->acceptor.bind(endpoint, error);
    if (!error) d->acceptor.listen(kListenBacklog, error);
    if (error) {
        d->acceptor.close(error);
        return -1;
    }
    return d->acceptor.local_endpoint().port();
}

void HttpEngine::serve()
{
    d->accept();
    std::vector<std::thread> pool;
    for (int i = 1; i < d->threads; ++i)
        pool.emplace_back([this] { d->io.run(); });
    d->io.run();
    for (std::thread &thread : pool)
        thread.join();
    d->unwind();
}

void HttpEngine::stop()
{
    d->io.stop();
}

HttpClient &HttpEngine::client()
{
    return d->client;
}
