// The relay on 1, 2 and 4 merrow-server processes sharing one PostgreSQL database (a
// server of the bench's own, on loopback), beside one process on its SQLite file in the
// same run: polls and sends per second with their p99, the client connections spread
// over the processes as a load balancer would spread them. Each server is held to
// kCoresPerServer cores of its own (taskset), as if on a machine of its own, so the
// figures show what adding servers adds rather than how one takes more of this machine;
// the clients are asynchronous, on a few threads pinned to the cores no server has.
#include "BackToBack.h"
#include "ClientCoresMain.h"
#include "ClientThreads.h"
#include "CoreSplit.h"
#include "RelayRequests.h"
#include "ServerProcess.h"
#include "TemporaryPostgres.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <boost/asio/this_coro.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

namespace net = boost::asio;
using json = nlohmann::json;

namespace {

constexpr auto kPhaseLength = std::chrono::seconds(4);
constexpr int kConnections = 32;
constexpr int kRoomsPerConnection = 200; // keeps every room below its rate limit
constexpr int kClientThreads = 4;
constexpr int kSqlite = 0;
constexpr int kCoresPerServer = 1;
constexpr int kMostServers = 4;

// The servers on the last cores, the clients (and the database) on the others.
const cpu_set_t &clientCores()
{
    static const CoreSplit split = splitCores(kMostServers * kCoresPerServer);
    return split.first;
}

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
    // The port of connection `c`: the servers take the connections in turn.
    int port(int c) const { return m_servers[std::size_t(c) % m_servers.size()]->port(); }

private:
    QTemporaryDir m_dataDir;
    std::vector<std::unique_ptr<ServerProcess>> m_servers;
};

std::string roomName(int thread, int index)
{
    return "SHARED-" + std::to_string(thread) + "-" + std::to_string(index);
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
        std::vector<std::vector<std::int64_t>> lastIds(kConnections);
        ClientThreads clients(clientCores(), kClientThreads);
        for (int c = 0; c < kConnections; ++c) {
            std::vector<std::string> rooms;
            for (int r = 0; r < kRoomsPerConnection; ++r)
                rooms.push_back(roomName(c, r));
            clients.spawn(c, fillRooms(servers.port(c), std::move(rooms), lastIds[std::size_t(c)]));
        }
        clients.run();

        const auto portOf = [&servers](int c) { return servers.port(c); };
        const RequestRate polls = backToBack(
            clients, kConnections, kPhaseLength, portOf,
            [&](KeptAliveConnection &connection, int c, long i) {
                const int r = int(i % kRoomsPerConnection);
                return pollRoom(connection, "/v1/remote/poll", roomName(c, r),
                                lastIds[std::size_t(c)][std::size_t(r)] - 2);
            });
        const RequestRate sends = backToBack(clients, kConnections, kPhaseLength, portOf,
                                             [](KeptAliveConnection &connection, int c, long i) {
                                                 return sendChunk(connection,
                                                                  roomName(c, int(i % kRoomsPerConnection)), i);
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

int main(int argc, char **argv)
{
    return runBenchmarksOnClientCores(argc, argv, clientCores(), kClientThreads);
}
