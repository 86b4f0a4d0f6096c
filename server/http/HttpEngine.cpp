#include "HttpEngine.h"

#include "BeastHttpClient.h"
#include "HandOverQueue.h"
#include "HttpSession.h"
#include "LiveObjects.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <sched.h>
#include <optional>
#include <thread>
#include <vector>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Out of file descriptors: try again shortly instead of spinning.
constexpr std::chrono::milliseconds kAcceptRetry{50};
// Connections taken at once beyond the one an asynchronous accept brought.
constexpr int kAcceptsPerTurn = 64;
// What was left in flight unwinds in a few rounds; this bounds them should anything
// keep posting.
constexpr int kMaxUnwindRounds = 100;

// One thread's event loop. A connection stays on one of them for its whole life, so its
// reads, writes, timers and answers never wake another thread.
class ThreadContext : public net::io_context {
public:
    ThreadContext() : net::io_context(1), handOver(*this) {}
    // Destroys every pending handler; what they free may belong to another context, so
    // all are shut down before any is destroyed.
    using net::io_context::shutdown;

    // What other threads hand to its connections; gone before the context itself.
    HandOverQueue handOver;
};

// The context the calling thread runs, if it is an engine's.
thread_local ThreadContext *tRunning = nullptr;

// One thread per core this process may run on: a server held to a few cores (taskset, a
// container's CPU set) gets that many threads, not one per core of the machine.
int usableCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
    return int(std::thread::hardware_concurrency());
}

std::vector<std::unique_ptr<ThreadContext>> makeContexts(int count)
{
    std::vector<std::unique_ptr<ThreadContext>> contexts;
    for (int i = 0; i < count; ++i)
        contexts.push_back(std::make_unique<ThreadContext>());
    return contexts;
}

} // namespace

struct HttpEngine::Private {
    Private(const Router &router, Limits limits, AccessLog log, int threads)
        : router(router), limits(limits), log(std::move(log)),
          contexts(makeContexts(threads > 0 ? threads : std::max(2, usableCores()))),
          acceptor(*contexts.front()), retry(*contexts.front()),
          client([this] { return executorForCall(); })
    {
    }

    ~Private()
    {
        for (const auto &context : contexts)
            context->shutdown();
    }

    // A route's outgoing call stays on the thread of its connection.
    net::any_io_executor executorForCall() const
    {
        for (const auto &context : contexts)
            if (context.get() == tRunning) return context->get_executor();
        return contexts.front()->get_executor();
    }

    // On the first context's thread; each new connection goes to the next context.
    void accept()
    {
        ThreadContext &home = nextHome();
        acceptor.async_accept(home.get_executor(), [this, &home](boost::system::error_code error,
                                                                 tcp::socket socket) {
            if (error == net::error::operation_aborted) return;
            if (error) {
                retry.expires_after(kAcceptRetry);
                retry.async_wait([this](boost::system::error_code waited) {
                    if (!waited) accept();
                });
                return;
            }
            startSession(home, std::move(socket));
            // Many clients connecting at once are taken in one go rather than one per
            // turn of this thread's loop, which has connections of its own to serve. A
            // failure is left to the next asynchronous accept.
            for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
                ThreadContext &next = nextHome();
                boost::system::error_code failed;
                tcp::socket more = acceptor.accept(next, failed);
                if (failed) break;
                startSession(next, std::move(more));
            }
            accept();
        });
    }

    ThreadContext &nextHome() { return *contexts[nextContext++ % contexts.size()]; }

    void startSession(ThreadContext &home, tcp::socket socket)
    {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<HttpSession>(std::move(socket), home.handOver, router,
                                                     limits, log);
        sessions.add(session);
        session->start();
    }

    void run()
    {
        std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
        for (const auto &context : contexts)
            keepRunning.push_back(net::make_work_guard(*context));
        accept();
        std::vector<std::thread> pool;
        for (std::size_t i = 1; i < contexts.size(); ++i)
            pool.emplace_back([context = contexts[i].get()] {
                tRunning = context;
                context->run();
            });
        tRunning = contexts.front().get();
        contexts.front()->run();
        tRunning = nullptr;
        for (std::thread &thread : pool)
            thread.join();
        for (const auto &context : contexts)
            context->restart();
    }

    // Once the threads have stopped: closes every connection and cancels every outgoing
    // call, then runs what that completes, so each pending handler lets go of what it
    // holds while the routes still exist.
    void unwind()
    {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        retry.cancel();
        for (const auto &session : sessions.take())
            session->abort();
        client.stop();
        for (int round = 0; round < kMaxUnwindRounds; ++round) {
            std::size_t ran = 0;
            for (const auto &context : contexts) {
                // A loop left without work stops itself; what another posts to it later
                // must still run.
                context->restart();
                ran += context->poll();
            }
            if (ran == 0) break;
        }
    }

    void stop()
    {
        for (const auto &context : contexts)
            context->stop();
    }

    // The endpoint `address` and `port` name, both numeric.
    std::optional<tcp::endpoint> endpointOf(const std::string &address, int port);

    const Router &router;
    const Limits limits;
    const AccessLog log;
    std::vector<std::unique_ptr<ThreadContext>> contexts;
    std::size_t nextContext = 0;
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

std::optional<tcp::endpoint> HttpEngine::Private::endpointOf(const std::string &address, int port)
{
    boost::system::error_code error;
    tcp::resolver resolver(*contexts.front());
    const auto endpoints = resolver.resolve(address, std::to_string(port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service,
                                            error);
    if (error || endpoints.empty()) return std::nullopt;
    return endpoints.begin()->endpoint();
}

int HttpEngine::bind(const std::string &address, int port)
{
    const std::optional<tcp::endpoint> found = d->endpointOf(address, port);
    if (!found) return -1;
    const tcp::endpoint endpoint = *found;
    boost::system::error_code error;
    d->acceptor.open(endpoint.protocol(), error);
    if (!error) d->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) d->acceptor.bind(endpoint, error);
    if (!error) d->acceptor.listen(kListenBacklog, error);
    if (!error) d->acceptor.non_blocking(true, error); // for the accepts taken at once
    if (error) {
        d->acceptor.close(error);
        return -1;
    }
    return d->acceptor.local_endpoint().port();
}

int HttpEngine::adopt(int socket, const std::string &address, int port)
{
    const std::optional<tcp::endpoint> expected = d->endpointOf(address, port);
    if (!expected) return -1;
    boost::system::error_code error;
    d->acceptor.assign(expected->protocol(), socket, error);
    tcp::endpoint bound;
    if (!error) bound = d->acceptor.local_endpoint(error);
    // What the socket is bound to decides who may chat without the token: it must be
    // what the options say.
    if (!error && (bound.address() != expected->address() || (port != 0 && bound.port() != port)))
        error = net::error::invalid_argument;
    if (!error) d->acceptor.listen(kListenBacklog, error); // the backlog this engine wants
    if (!error) d->acceptor.non_blocking(true, error);
    if (error) {
        d->acceptor.close(error);
        return -1;
    }
    return bound.port();
}

void HttpEngine::serve()
{
    d->run();
    d->unwind();
}

void HttpEngine::stop()
{
    d->stop();
}

HttpClient &HttpEngine::client()
{
    return d->client;
}
