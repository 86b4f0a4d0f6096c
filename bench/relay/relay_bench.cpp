// The phone relay under load on loopback: the request rates of poll and send beside
// no-op routes doing the same work minus the relay (a poll's and a send's; the server's
// engine and relay routes in this process, nothing logged), many rooms at once, each with a desktop streaming
// chunks and a phone polling every 1.2 s, checked for lost, doubled or reordered
// records; and, against the real merrow-server executable, 10,000 long-polls held at
// once, with the server's memory and threads. The clients are asynchronous, on a few
// threads pinned to cores of their own, and the server runs on the other cores, so the
// times are the server's rather than the scheduling of client threads.
#include "BackToBack.h"
#include "ClientCoresMain.h"
#include "ClientThreads.h"
#include "CoreSplit.h"
#include "KeptAliveConnection.h"
#include "Latencies.h"
#include "RelayRequests.h"
#include "LoopbackHttpServer.h"
#include "LoopbackSocket.h"
#include "RelayService.h"
#include "RoomKey.h"
#include "http/MerrowServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace net = boost::asio;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPhaseLength = std::chrono::seconds(5);
constexpr auto kRoomsLength = std::chrono::seconds(10);
constexpr auto kPhonePollInterval = std::chrono::milliseconds(1200);
constexpr int kClientCores = 4;
constexpr int kClientThreads = 4;
// The phones of the rooms phases have the last client thread and core to themselves, as
// each is a device of its own: on a thread shared with desktops, a poll's answer waited
// there behind the desktops' burst of send answers that each group commit brings, and on
// cores shared with the desktops' threads, the phones' thread waited for a core a third
// of its time.
constexpr int kPhoneThread = kClientThreads - 1;
constexpr int kConnections = 32; // requests in flight at once in the rate phases
// Keeps each room below its rate limit (50 requests a second) up to 320,000 requests/s;
// an idle machine gave polls over 90,000/s, more than 50 rooms a connection allowed.
constexpr int kRoomsPerConnection = 200;
constexpr int kPageSize = 500;          // records in a full poll answer
constexpr int kLongPolls = 10000;

// The server on the first cores, its clients on the last ones.
const CoreSplit &cores()
{
    static const CoreSplit split = splitCores(kClientCores);
    return split;
}
const cpu_set_t &serverCores()
{
    return cores().first;
}
const cpu_set_t &clientCores()
{
    return cores().last;
}
// The rooms phases' client threads: the desktops' on all the clients' cores but the
// last, the phones' on that one.
std::vector<cpu_set_t> roomsClientCores()
{
    const CoreSplit split = splitCores(clientCores(), 1);
    std::vector<cpu_set_t> each(std::size_t(kClientThreads), split.first);
    each[std::size_t(kPhoneThread)] = split.last;
    return each;
}

class ServerProcess {
public:
    ServerProcess()
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("merrow-relay-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        const std::string log = (m_dir / "server.log").string();
        const std::string data = (m_dir / "data").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            pinCallingThread(serverCores());
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            // Every bench room comes from this one address.
            ::execl(MERROW_SERVER_BINARY, MERROW_SERVER_BINARY, "--port", "0", "--data-dir",
                    data.c_str(), "--new-rooms-per-minute", "1000000",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        const std::regex listening("Listening on http://127\\.0\\.0\\.1:(\\d+)");
        for (int i = 0; i < 500 && m_port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            if (std::smatch m; std::regex_search(text, m, listening)) m_port = std::stoi(m[1]);
        }
        if (m_port == 0) throw std::runtime_error("merrow-server did not start");
    }
    ~ServerProcess()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        std::filesystem::remove_all(m_dir);
    }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// The relay routes and the no-op route on the server's engine, in this process.
class InProcessRelay {
public:
    InProcessRelay()
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("merrow-relay-bench-inproc-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        relay::RelayLimits limits;
        limits.newRoomsPerMinute = 1e9;
        limits.newRoomBurst = 1e9;
        m_relay = std::make_shared<relay::RelayService>(m_dir / "relay.sqlite3", limits);
        m_server = std::make_unique<LoopbackHttpServer>(
            [this](Router &router) {
                relay::RelayService::registerRoutes(router, m_relay);
                router.get("/v1/remote/noop", answerLikeAnEmptyPoll);
                router.post("/v1/remote/noop-send", answerLikeASend);
            },
            0, MerrowServer::limits());
    }
    ~InProcessRelay()
    {
        m_server.reset();
        m_relay.reset();
        std::filesystem::remove_all(m_dir);
    }
    int port() const { return m_server->port(); }

private:
    // What a poll does short of the store: its checks and an answer of the same shape.
    static HttpResponse answerLikeAnEmptyPoll(const HttpRequest &request)
    {
        HttpResponse response;
        const bool valid = relay::isValidRoomCode(request.param("room")) &&
                           relay::isWellFormedRoomKey(request.header("X-Room-Key")) &&
                           request.hasParam("after_id");
        response.status = valid ? 200 : 400;
        response.contentType = "application/json";
        response.body = R"({"messages":[],"last_id":0})";
        return response;
    }

    // What a send does short of the store: its body read and checked, an answer of the
    // same shape.
    static HttpResponse answerLikeASend(const HttpRequest &request)
    {
        static std::atomic<std::int64_t> lastId = 0;
        HttpResponse response;
        const auto send = relay::RelayService::readSend(request, response, relay::RelayLimits{});
        if (!send) return response;
        const bool valid = relay::isValidRoomCode(send->roomCode) &&
                           relay::isWellFormedRoomKey(request.header("X-Room-Key"));
        response.status = valid ? 200 : 400;
        response.contentType = "application/json";
        response.body = json{{"id", ++lastId}}.dump();
        return response;
    }

    std::filesystem::path m_dir;
    std::shared_ptr<relay::RelayService> m_relay;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

InProcessRelay &server()
{
    // Its engine, store and write threads all start on the server's cores.
    static InProcessRelay instance = onCores(serverCores(), [] { return InProcessRelay(); });
    return instance;
}

std::string roomName(int connection, int index)
{
    return "BENCH-" + std::to_string(connection) + "-" + std::to_string(index);
}
net::awaitable<void> sleepFor(Clock::duration length)
{
    const auto executor = co_await net::this_coro::executor;
    net::steady_timer timer(executor, length);
    co_await timer.async_wait(net::use_awaitable);
}

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double oneMinute = 0;
    in >> oneMinute;
    return oneMinute;
}

void reportRate(benchmark::State &state, const RequestRate &rate)
{
    state.counters["req/s"] = rate.perSecond;
    state.counters["p99 ms"] = rate.p99Ms;
    state.counters["max ms"] = rate.maxMs;
    state.counters["load avg"] = loadAverage();
    if (rate.failed > 0) state.SkipWithError("requests failed");
}

RequestRate backToBack(const BenchRequest &request)
{
    ClientThreads clients(clientCores(), kClientThreads);
    const int port = server().port();
    return backToBack(clients, kConnections, kPhaseLength, [port](int) { return port; }, request);
}

void BM_NoOpRoute(benchmark::State &state)
{
    for (auto _ : state)
        reportRate(state, backToBack([](KeptAliveConnection &c, int connection, long i) {
                       return pollRoom(c, "/v1/remote/noop",
                                   roomName(connection, int(i % kRoomsPerConnection)), i);
                   }));
}

void BM_NoOpSendRoute(benchmark::State &state)
{
    for (auto _ : state)
        reportRate(state, backToBack([](KeptAliveConnection &c, int connection, long i) {
                       return sendChunk(c, roomName(1000 + connection, int(i % kRoomsPerConnection)),
                                        i, "/v1/remote/noop-send");
                   }));
}

// The rooms connection `connection` of the rate phases cycles through.
std::vector<std::string> roomsOf(int connection)
{
    std::vector<std::string> rooms;
    for (int r = 0; r < kRoomsPerConnection; ++r)
        rooms.push_back(roomName(connection, r));
    return rooms;
}

void BM_Poll(benchmark::State &state)
{
    // Every poll returns the last two records of its room.
    std::vector<std::vector<std::int64_t>> lastIds(kConnections);
    {
        ClientThreads clients(clientCores(), kClientThreads);
        for (int c = 0; c < kConnections; ++c)
            clients.spawn(c, fillRooms(server().port(), roomsOf(c), lastIds[std::size_t(c)]));
        clients.run();
    }
    for (auto _ : state)
        reportRate(state, backToBack([&](KeptAliveConnection &c, int connection, long i) {
                       const int r = int(i % kRoomsPerConnection);
                       return pollRoom(c, "/v1/remote/poll", roomName(connection, r),
                                   lastIds[std::size_t(connection)][std::size_t(r)] - 2);
                   }));
}

void BM_Send(benchmark::State &state)
{
    for (auto _ : state)
        reportRate(state, backToBack([](KeptAliveConnection &c, int connection, long i) {
                       return sendChunk(c, roomName(1000 + connection, int(i % kRoomsPerConnection)), i);
                   }));
}

// What the rooms of one BM_Rooms run share.
struct RoomsRun {
    Clock::time_point deadline;
    std::atomic<long> sends = 0, polls = 0, reconnects = 0;
    std::atomic<int> broken = 0;
    std::mutex reasonMutex;
    std::string reason;

    void fail(const std::string &why)
    {
        ++broken;
        std::lock_guard lock(reasonMutex);
        if (reason.empty()) reason = why;
    }
};

// One room: its desktop and its phone.
struct BenchRoom {
    std::string code;
    Latencies polls, sends;
    std::int64_t sent = 0;
    std::atomic<bool> desktopDone = false; // set once `sent` is final
};

std::string describe(const BenchReply &reply)
{
    return reply ? "status " + std::to_string(reply.status) : "transport error " + reply.error.message();
}

// The desktop: numbered chunks one at a time, waiting out 429s as the app does; the
// first send after `startsAfter`, each next one `sendEvery` after the one before it at
// the earliest (zero: back to back).
net::awaitable<void> streamChunks(RoomsRun &run, BenchRoom &room, Clock::duration startsAfter,
                                  Clock::duration sendEvery)
{
    const auto executor = co_await net::this_coro::executor;
    KeptAliveConnection c(executor, server().port());
    std::int64_t sequence = 0;
    for (auto next = Clock::now() + startsAfter; Clock::now() < run.deadline;) {
        if (const auto now = Clock::now(); next > now) co_await sleepFor(next - now);
        next = Clock::now() + sendEvery;
        const BenchReply reply = co_await sendChunk(c, room.code, sequence);
        room.sends.add(reply.ms);
        if (reply && reply.status == 200) {
            ++sequence;
            ++run.sends;
        } else if (!reply) {
            // A refused or dropped connection: the same record again on a new one (a
            // record stored twice would show up on the phone's side).
            ++run.reconnects;
        } else if (reply.status == 429) {
            co_await sleepFor(std::chrono::seconds(std::stoi(reply.retryAfter)));
        } else {
            run.fail("desktop send: " + describe(reply));
            break;
        }
    }
    room.sent = sequence;
    room.desktopDone = true;
}

// The phone's side of a room: what it has seen so far.
struct Phone {
    Phone(const net::any_io_executor &executor, int port) : connection(executor, port) {}

    KeptAliveConnection connection;
    std::int64_t after = 0, expected = 0;
};

// Polls until a page is not full; false when the room broke. `timed` polls count
// towards the latencies.
net::awaitable<bool> drain(RoomsRun &run, BenchRoom &room, Phone &phone, bool timed)
{
    for (;;) {
        BenchReply reply = co_await pollRoom(phone.connection, "/v1/remote/poll", room.code, phone.after);
        if (!reply) { // a closed kept-alive connection; polls may repeat
            ++run.reconnects;
            reply = co_await pollRoom(phone.connection, "/v1/remote/poll", room.code, phone.after);
        }
        if (!reply || reply.status != 200) {
            if (reply && reply.status == 429) co_return true; // polled again next round
            run.fail("phone poll: " + describe(reply));
            co_return false;
        }
        if (timed) room.polls.add(reply.ms);
        ++run.polls;
        const json page = json::parse(reply.body)["messages"];
        for (const json &record : page) {
            if (record["id"].get<std::int64_t>() <= phone.after ||
                std::stoll(record["text"].get<std::string>()) != phone.expected) {
                run.fail("record " + record["text"].get<std::string>() + " where " +
                         std::to_string(phone.expected) + " was due");
                co_return false;
            }
            phone.after = record["id"];
            ++phone.expected;
        }
        if (page.size() < std::size_t(kPageSize)) co_return true;
    }
}

// The phone: opens the room mid-stream after `opensAfter`, then polls every 1.2 s; after
// the desktop stopped, one last look must find everything it sent.
net::awaitable<void> followRoom(RoomsRun &run, BenchRoom &room, Clock::duration opensAfter)
{
    const auto executor = co_await net::this_coro::executor;
    Phone phone(executor, server().port());
    co_await sleepFor(opensAfter);
    while (Clock::now() < run.deadline) {
        const bool intact = co_await drain(run, room, phone, true);
        if (!intact) co_return;
        co_await sleepFor(kPhonePollInterval);
    }
    while (!room.desktopDone)
        co_await sleepFor(std::chrono::milliseconds(50));
    co_await sleepFor(std::chrono::milliseconds(200));
    const bool intact = co_await drain(run, room, phone, false);
    if (intact && phone.expected != room.sent)
        run.fail("phone saw " + std::to_string(phone.expected) + " of " + std::to_string(room.sent) +
                 " records");
}

// How late the calling client thread runs: it wakes every millisecond until the
// deadline, each lateness recorded. A request timed on a late thread is late by as much,
// whatever the server did.
net::awaitable<void> sampleLateness(const RoomsRun &run, Latencies &late)
{
    constexpr auto kTick = std::chrono::milliseconds(1);
    while (Clock::now() < run.deadline) {
        const auto due = Clock::now() + kTick;
        co_await sleepFor(kTick);
        late.add(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
    }
}

// R rooms at once, each with a desktop streaming chunks every `sendEvery` (zero: back to
// back) and a phone following them. Each phone must see exactly the numbers 0, 1, 2, ...
// in order. Room codes begin with `prefix`, so no two cases share a room.
void streamRooms(benchmark::State &state, Clock::duration sendEvery, const std::string &prefix)
{
    const int rooms = int(state.range(0));
    for (auto _ : state) {
        server(); // started here rather than on a client thread
        RoomsRun run;
        std::vector<BenchRoom> each(static_cast<std::size_t>(rooms));
        ClientThreads clients(roomsClientCores());
        run.deadline = Clock::now() + kRoomsLength;
        for (int r = 0; r < rooms; ++r) {
            BenchRoom &room = each[std::size_t(r)];
            room.code = prefix + std::to_string(rooms) + "-" + std::to_string(r);
            // Desktops and phones of different people, so their requests come at
            // different moments of their pace rather than all at once.
            clients.spawn(r % kPhoneThread, streamChunks(run, room, sendEvery * r / rooms, sendEvery));
            clients.spawn(kPhoneThread, followRoom(run, room, kPhonePollInterval * r / rooms));
        }
        Latencies desktopsLate, phonesLate;
        clients.spawn(0, sampleLateness(run, desktopsLate));
        clients.spawn(kPhoneThread, sampleLateness(run, phonesLate));
        clients.run();
        Latencies polls, sends;
        for (const BenchRoom &room : each) {
            polls.add(room.polls);
            sends.add(room.sends);
        }
        const double seconds = std::chrono::duration<double>(kRoomsLength).count();
        state.counters["sends/s"] = double(run.sends) / seconds;
        state.counters["polls/s"] = double(run.polls) / seconds;
        state.counters["p99 poll ms"] = polls.percentile(0.99);
        state.counters["max poll ms"] = polls.max();
        state.counters["p99 send ms"] = sends.percentile(0.99);
        state.counters["max send ms"] = sends.max();
        state.counters["p99 phones late ms"] = phonesLate.percentile(0.99);
        state.counters["p99 desktops late ms"] = desktopsLate.percentile(0.99);
        state.counters["rooms broken"] = run.broken.load();
        state.counters["reconnects"] = run.reconnects.load();
        state.counters["load avg"] = loadAverage();
        if (run.broken > 0) state.SkipWithError(run.reason.c_str());
    }
}

// Every desktop sending back to back: the server at its limit.
void BM_Rooms(benchmark::State &state)
{
    streamRooms(state, Clock::duration::zero(), "ROOMS-");
}

// The desktops at the app's pace: it posts one message at a time and merges the chunks
// that come meanwhile, so while an answer streams it posts once per round trip to the
// relay (the second argument, in milliseconds, as over the internet).
void BM_RoomsAtAppPace(benchmark::State &state)
{
    streamRooms(state, std::chrono::milliseconds(state.range(1)),
                "PACED-" + std::to_string(state.range(1)) + "-");
}

long statusField(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

// The time of one plain request to `port`, or -1 when it failed.
double versionRequestMs(int port)
{
    ClientThreads client(clientCores(), 1);
    double ms = -1;
    client.spawn(0, [](int port, double &ms) -> net::awaitable<void> {
        const auto executor = co_await net::this_coro::executor;
        KeptAliveConnection c(executor, port);
        const BenchReply reply = co_await c.get("/v1/app/version", {});
        if (reply && reply.status == 200) ms = reply.ms;
    }(port, ms));
    client.run();
    return ms;
}

// kLongPolls phones waiting at once in rooms of their own, each with a long-poll of the
// whole 25 s, against the real executable; its memory and threads while it holds them,
// a plain request meanwhile, and every poll answered (empty) when its wait is up.
void BM_IdleLongPolls(benchmark::State &state)
{
    for (auto _ : state) {
        ServerProcess process;
        const long idleKiB = statusField(process.pid(), "VmRSS");
        std::vector<pollfd> phones;
        for (int i = 0; i < kLongPolls; ++i) {
            const int fd = connectTo(process.port());
            if (fd < 0) {
                state.SkipWithError("a phone could not connect");
                break;
            }
            const std::string room = "IDLE-" + std::to_string(i);
            const std::string request = "GET /v1/remote/poll?room=" + room +
                                        "&after_id=0&wait=25 HTTP/1.1\r\nHost: relay\r\n"
                                        "X-Room-Key: " + benchRoomKey(room) + "\r\n\r\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            phones.push_back({fd, POLLIN, 0});
        }
        const auto sent = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5)); // every room opened by now
        int answeredEarly = 0;
        ::poll(phones.data(), phones.size(), 0);
        for (const pollfd &phone : phones)
            answeredEarly += (phone.revents & POLLIN) ? 1 : 0;
        state.counters["held"] = double(phones.size() - std::size_t(answeredEarly));
        state.counters["server MiB"] = double(statusField(process.pid(), "VmRSS")) / 1024;
        state.counters["MiB idle"] = double(idleKiB) / 1024;
        state.counters["threads"] = double(statusField(process.pid(), "Threads"));
        state.counters["version ms meanwhile"] = versionRequestMs(process.port());
        state.counters["load avg"] = loadAverage();
        // Each answers an empty page once its 25 s are up.
        int answered = 0;
        for (pollfd &phone : phones) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                sent + std::chrono::seconds(40) - Clock::now());
            if (::poll(&phone, 1, int(std::max<long>(0, left.count()))) == 1) {
                char head[64] = {};
                if (::recv(phone.fd, head, sizeof head - 1, 0) > 0 &&
                    std::string(head).rfind("HTTP/1.1 200", 0) == 0)
                    ++answered;
            }
            ::close(phone.fd);
        }
        state.counters["answered at the end"] = answered;
        if (answered != kLongPolls || answeredEarly > 0)
            state.SkipWithError("not every long-poll was held and then answered");
    }
}

} // namespace

BENCHMARK(BM_NoOpRoute)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Poll)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_NoOpSendRoute)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Send)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Rooms)->Arg(8)->Arg(64)->Arg(4096)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);
BENCHMARK(BM_RoomsAtAppPace)->Args({64, 100})->Args({4096, 100})->Args({4096, 250})->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);
BENCHMARK(BM_IdleLongPolls)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // Sockets for 4,096 rooms (both ends in this process) and 10,000 phones; the server
    // process inherits the limit.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    // The servers start on their cores.
    benchmark::AddCustomContext("server cores", cpuList(serverCores()));
    return runBenchmarksOnClientCores(argc, argv, clientCores(), kClientThreads);
}
