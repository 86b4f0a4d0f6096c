// The relay on 1, 2 and 4 merrow-server processes sharing one PostgreSQL database (a
// server of the bench's own, on loopback), beside one process on its SQLite file in the
// same run: polls and sends per second with their p99, the client connections spread
// over the processes as a load balancer would spread them. Each server is held to
// kCoresPerServer cores of its own (taskset), as if on a machine of its own, so the
// figures show what adding servers adds rather than how one takes more of this machine.
#include "ServerProcess.h"
#include "TemporaryPostgres.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPhaseLength = std::chrono::seconds(4);
constexpr int kClientThreads = 32;
constexpr int kRoomsPerThread = 50; // keeps every room below its rate limit
constexpr int kSqlite = 0;
constexpr int kCoresPerServer = 1;

TemporaryPostgres &postgres()
{
    static TemporaryPostgres instance;
    return instance;
}

// The servers of one configuration, each started on the same store.
class Servers {
public:
    Servers(int store, int count)
    {
        QStringList arguments{QStringLiteral("--data-dir"), m_dataDir.path(),
                              QStringLiteral("--new-rooms-per-minute"),
                              QStringLiteral("1000000")};
        if (store != kSqlite)
            arguments << QStringLiteral("--relay-store")
                      << QString::fromStdString(postgres().createDatabase());
        const int cores = int(std::thread::hardware_concurrency());
        for (int i = 0; i < count; ++i) {
            // From the last core down; the first ones stay for the database and the clients.
            const int last = cores - 1 - i * kCoresPerServer;
            const QString cpus = QStringLiteral("%1-%2").arg(last - kCoresPerServer + 1).arg(last);
            m_servers.push_back(std::make_unique<ServerProcess>(
                QStringLiteral("taskset"),
                QStringList{QStringLiteral("-c"), cpus, QStringLiteral(MERROW_SERVER_BINARY)} +
                    arguments));
            if (m_servers.back()->port() == 0) throw std::runtime_error("merrow-server did not start");
        }
    }
    // The client of thread `t`: the servers take the threads in turn.
    std::unique_ptr<httplib::Client> client(int t) const
    {
        auto c = std::make_unique<httplib::Client>(
            "127.0.0.1", m_servers[std::size_t(t) % m_servers.size()]->port());
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        c->set_read_timeout(30);
        return c;
    }

private:
    QTemporaryDir m_dataDir;
    std::vector<std::unique_ptr<ServerProcess>> m_servers;
};

std::string roomName(int thread, int index)
{
    return "SHARED-" + std::to_string(thread) + "-" + std::to_string(index);
}
std::string keyOf(const std::string &room)
{
    return "benchKey_0123456789abcdef_" + room;
}

httplib::Result sendChunk(httplib::Client &c, const std::string &room, long sequence)
{
    const std::string text = std::to_string(sequence);
    const json body = {{"room_code", room},
                       {"sender", "mac"},
                       {"type", "stream_chunk"},
                       {"text", text},
                       {"payload", {{"type", "stream_chunk"}, {"chunk", text}}}};
    return c.Post("/v1/remote/send", {{"X-Room-Key", keyOf(room)}}, body.dump(),
                  "application/json");
}

struct Rate {
    double perSecond = 0;
    double p99Ms = 0;
    long failed = 0;
};

// Runs `request` on kClientThreads threads for kPhaseLength.
template <class Request> Rate hammer(const Servers &servers, Request request)
{
    std::atomic<long> failed = 0;
    std::vector<std::vector<double>> latencies(kClientThreads);
    const auto start = Clock::now();
    const auto deadline = start + kPhaseLength;
    std::vector<std::thread> threads;
    for (int t = 0; t < kClientThreads; ++t)
        threads.emplace_back([&, t] {
            auto c = servers.client(t);
            for (long i = 0; Clock::now() < deadline; ++i) {
                const auto asked = Clock::now();
                auto result = request(*c, t, i);
                if (result && result->status == 200)
                    latencies[std::size_t(t)].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                else
                    ++failed;
                if (!result) c = servers.client(t);
            }
        });
    for (auto &thread : threads)
        thread.join();
    std::vector<double> all;
    for (const auto &thread : latencies)
        all.insert(all.end(), thread.begin(), thread.end());
    std::sort(all.begin(), all.end());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {double(all.size()) / seconds,
            all.empty() ? 0 : all[std::size_t(double(all.size()) * 0.99)], failed.load()};
}

double onePostgresServersPolls = 0;

// Arguments: the store (0 SQLite, 1 PostgreSQL) and the number of servers.
void BM_SharedStore(benchmark::State &state)
{
    const int store = int(state.range(0));
    const int count = int(state.range(1));
    for (auto _ : state) {
        const Servers servers(store, count);
        // Each room holds a few records; every poll returns the last two of them.
        std::vector<std::vector<std::int64_t>> lastIds(kClientThreads,
                                                       std::vector<std::int64_t>(kRoomsPerThread));
        std::vector<std::thread> fillers;
        for (int t = 0; t < kClientThreads; ++t)
            fillers.emplace_back([&, t] {
                auto c = servers.client(t);
                for (int r = 0; r < kRoomsPerThread; ++r)
                    for (int i = 0; i < 3; ++i)
                        if (auto result = sendChunk(*c, roomName(t, r), i);
                            result && result->status == 200)
                            lastIds[std::size_t(t)][std::size_t(r)] = json::parse(result->body)["id"];
            });
        for (auto &filler : fillers)
            filler.join();

        const Rate polls = hammer(servers, [&](httplib::Client &c, int t, long i) {
            const int r = int(i % kRoomsPerThread);
            const std::string room = roomName(t, r);
            const std::string path = "/v1/remote/poll?room=" + room + "&after_id=" +
                                     std::to_string(lastIds[std::size_t(t)][std::size_t(r)] - 2);
            return c.Get(path.c_str(), {{"X-Room-Key", keyOf(room)}});
        });
        const Rate sends = hammer(servers, [](httplib::Client &c, int t, long i) {
            return sendChunk(c, roomName(t, int(i % kRoomsPerThread)), i);
        });
        state.counters["polls/s"] = polls.perSecond;
        state.counters["p99 poll ms"] = polls.p99Ms;
        state.counters["sends/s"] = sends.perSecond;
        state.counters["p99 send ms"] = sends.p99Ms;
        if (store != kSqlite && count == 1) onePostgresServersPolls = polls.perSecond;
        if (store != kSqlite && count > 1 && onePostgresServersPolls > 0)
            state.counters["polls x one server"] = polls.perSecond / onePostgresServersPolls;
        if (polls.failed + sends.failed > 0) state.SkipWithError("requests failed");
    }
}

} // namespace

BENCHMARK(BM_SharedStore)
    ->ArgNames({"postgres", "servers"})
    ->Args({kSqlite, 1})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
