/*
 * Drives a fixed number of connections against a server for a set time and sums up rate, latency
 * and failures. Each connection is a coroutine with a latency list of its own, so recording needs
 * no lock; the lists are merged once every client thread has been joined. Only the failure count
 * is shared while they run, hence atomic.
 */
#include "BackToBack.h"

#include "Latencies.h"

#include <atomic>
#include <boost/asio/this_coro.hpp>
#include <vector>

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {
net::awaitable<void> requestsUntil(Clock::time_point deadline, int c, int port,
                                   const BenchRequest &request, Latencies &latencies,
                                   std::atomic<long> &failed)
{
    const auto executor = co_await net::this_coro::executor;
    KeptAliveConnection connection(executor, port);
    // The deadline is checked between requests, so one already under way is finished and counted.
    for (long i = 0; Clock::now() < deadline; ++i) {
        const BenchReply reply = co_await request(connection, c, i);
        if (reply && reply.status == 200)
            latencies.add(reply.ms);
        else
            ++failed;
    }
}
} // namespace

RequestRate backToBack(ClientThreads &clients, int connections, std::chrono::seconds length,
                       const std::function<int(int)> &portOf, const BenchRequest &request)
{
    std::atomic<long> failed = 0;
    std::vector<Latencies> latencies(static_cast<std::size_t>(connections));
    const auto start = Clock::now();
    const auto deadline = start + length;
    for (int c = 0; c < connections; ++c)
        clients.spawn(c, requestsUntil(deadline, c, portOf(c), request,
                                       latencies[std::size_t(c)], failed));
    clients.run();
    // Measured after the last answer, so requests that overran the deadline are divided by the
    // time they really took.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Latencies all;
    for (const Latencies &connection : latencies)
        all.add(connection);
    return {double(all.count()) / seconds, all.percentile(0.99), all.max(), failed.load()};
}
