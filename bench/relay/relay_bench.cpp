// The phone relay under load on loopback: the request rates of poll and send beside a
// no-op route doing the same work minus the relay (the server's engine and relay routes
// in this process, nothing logged), many rooms at once, each with a desktop streaming
// chunks and a phone polling every 1.2 s, checked for lost, doubled or reordered
// records; and, against the real merrow-server executable, 10,000 long-polls held at
// once, with the server's memory and threads.
#include "LoopbackHttpServer.h"
#include "LoopbackSocket.h"
#include "RelayService.h"
#include "RoomKey.h"
#include "http/MerrowServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPhaseLength = std::chrono::seconds(5);
constexpr auto kRoomsLength = std::chrono::seconds(10);
constexpr auto kPhonePollInterval = std::chrono::milliseconds(1200);
constexpr int kClientThreads = 8;
constexpr int kRoomsPerThread = 200; // spreads load below each room's rate limit
constexpr int kLongPolls = 10000;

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

    std::filesystem::path m_dir;
    std::shared_ptr<relay::RelayService> m_relay;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

InProcessRelay &server()
{
    static InProcessRelay instance;
    return instance;
}

std::unique_ptr<httplib::Client> client()
{
    auto c = std::make_unique<httplib::Client>("127.0.0.1", server().port());
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true); // a POST is two writes: without it, Nagle waits for an ACK
    c->set_read_timeout(30);
    return c;
}

std::string roomName(int thread, int index)
{
    return "BENCH-" + std::to_string(thread) + "-" + std::to_string(index);
}
std::string keyOf(const std::string &room)
{
    return "benchKey_0123456789abcdef_" + room;
}

json chunkBody(const std::string &room, std::int64_t sequence)
{
    const std::string text = std::to_string(sequence);
    return {{"room_code", room},
            {"sender", "mac"},
            {"type", "stream_chunk"},
            {"text", text},
            {"payload", {{"type", "stream_chunk"}, {"chunk", text}}}};
}

httplib::Result sendChunk(httplib::Client &c, const std::string &room, std::int64_t sequence)
{
    return c.Post("/v1/remote/send", {{"X-Room-Key", keyOf(room)}},
                  chunkBody(room, sequence).dump(), "application/json");
}

httplib::Result poll(httplib::Client &c, const std::string &room, std::int64_t after)
{
    const std::string path = "/v1/remote/poll?room=" + room + "&after_id=" + std::to_string(after);
    return c.Get(path.c_str(), {{"X-Room-Key", keyOf(room)}});
}

// Runs `request` on kClientThreads threads for kPhaseLength; returns requests per second.
template <class Request> double hammer(benchmark::State &state, Request request)
{
    std::atomic<long> done = 0, failed = 0;
    const auto deadline = Clock::now() + kPhaseLength;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kClientThreads; ++t)
        threads.emplace_back([&, t] {
            auto c = client();
            for (long i = 0; Clock::now() < deadline; ++i) {
                auto result = request(*c, t, i);
                if (!result) { // the server closed a kept-alive connection
                    c = client();
                    result = request(*c, t, i);
                }
                if (result && result->status == 200)
                    ++done;
                else
                    ++failed;
            }
        });
    for (auto &thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed > 0) state.SkipWithError("requests failed");
    return double(done) / seconds;
}

void BM_NoOpRoute(benchmark::State &state)
{
    for (auto _ : state)
        state.counters["req/s"] = hammer(state, [](httplib::Client &c, int t, long i) {
            const std::string room = roomName(t, int(i % kRoomsPerThread));
            const std::string path = "/v1/remote/noop?room=" + room + "&after_id=" + std::to_string(i);
            return c.Get(path.c_str(), {{"X-Room-Key", keyOf(room)}});
        });
}

void BM_Poll(benchmark::State &state)
{
    // Each room holds a few records; every poll returns the last two of them.
    std::vector<std::vector<std::int64_t>> lastIds(kClientThreads,
                                                   std::vector<std::int64_t>(kRoomsPerThread));
    {
        auto c = client();
        for (int t = 0; t < kClientThreads; ++t)
            for (int r = 0; r < kRoomsPerThread; ++r)
                for (int i = 0; i < 3; ++i)
                    if (auto result = sendChunk(*c, roomName(t, r), i);
                        result && result->status == 200)
                        lastIds[size_t(t)][size_t(r)] = json::parse(result->body)["id"];
    }
    for (auto _ : state)
        state.counters["req/s"] = hammer(state, [&](httplib::Client &c, int t, long i) {
            const int r = int(i % kRoomsPerThread);
            return poll(c, roomName(t, r), lastIds[size_t(t)][size_t(r)] - 2);
        });
}

void BM_Send(benchmark::State &state)
{
    for (auto _ : state)
        state.counters["req/s"] = hammer(state, [](httplib::Client &c, int t, long i) {
            return sendChunk(c, roomName(100 + t, int(i % kRoomsPerThread)), i);
        });
}

// R rooms at once: in each, a desktop streams numbered chunks one at a time (waiting out
// 429s as the app does) and a phone polls every 1.2 s. Each phone must see exactly the
// numbers 0, 1, 2, ... in order.
void BM_Rooms(benchmark::State &state)
{
    const int rooms = int(state.range(0));
    for (auto _ : state) {
        std::atomic<long> sends = 0, polls = 0, reconnects = 0;
        std::atomic<int> broken = 0;
        std::mutex reasonMutex;
        std::string reason;
        const auto fail = [&](const std::string &why) {
            ++broken;
            std::lock_guard lock(reasonMutex);
            if (reason.empty()) reason = why;
        };
        const auto describe = [](const httplib::Result &result) {
            return result ? "status " + std::to_string(result->status)
                          : "transport error " + httplib::to_string(result.error());
        };
        std::vector<std::vector<double>> latencies{size_t(rooms)};
        std::vector<double> slowestSend(size_t(rooms), 0);
        const auto start = Clock::now();
        const auto deadline = start + kRoomsLength;
        std::vector<std::thread> threads;
        std::vector<std::int64_t> sent(size_t(rooms), 0);
        for (int r = 0; r < rooms; ++r) {
            const std::string room = "ROOMS-" + std::to_string(rooms) + "-" + std::to_string(r);
            threads.emplace_back([&, r, room] {
                auto c = client();
                std::int64_t sequence = 0;
                while (Clock::now() < deadline) {
                    const auto asked = Clock::now();
                    auto result = sendChunk(*c, room, sequence);
                    slowestSend[size_t(r)] = std::max(
                        slowestSend[size_t(r)],
                        std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                    if (result && result->status == 200) {
                        ++sequence;
                        ++sends;
                    } else if (!result) {
                        // A refused or dropped connection: the same record again on a new
                        // one (a record stored twice would show up on the phone's side).
                        c = client();
                        ++reconnects;
                    } else if (result && result->status == 429) {
                        std::this_thread::sleep_for(std::chrono::seconds(
                            std::stoi(result->get_header_value("Retry-After"))));
                    } else {
                        fail("desktop send: " + describe(result));
                        return;
                    }
                }
                sent[size_t(r)] = sequence;
            });
            threads.emplace_back([&, r, room] {
                auto c = client();
                std::int64_t after = 0, expected = 0;
                const auto drain = [&](bool timed) {
                    for (;;) {
                        const auto asked = Clock::now();
                        auto result = poll(*c, room, after);
                        if (!result) { // a closed kept-alive connection; polls may repeat
                            c = client();
                            ++reconnects;
                            result = poll(*c, room, after);
                        }
                        if (!result || result->status != 200) {
                            if (result && result->status == 429)
                                return true; // polled again next round
                            fail("phone poll: " + describe(result));
                            return false;
                        }
                        if (timed)
                            latencies[size_t(r)].push_back(
                                std::chrono::duration<double, std::milli>(Clock::now() - asked)
                                    .count());
                        ++polls;
                        const json page = json::parse(result->body)["messages"];
                        for (const json &record : page) {
                            if (record["id"].get<std::int64_t>() <= after ||
                                std::stoll(record["text"].get<std::string>()) != expected) {
                                fail("record " + record["text"].get<std::string>() + " where " +
                                     std::to_string(expected) + " was due");
                                return false;
                            }
                            after = record["id"];
                            ++expected;
                        }
                        if (page.size() < 500) return true;
                    }
                };
                // A phone opening the room mid-stream: first poll right away.
                while (Clock::now() < deadline) {
                    if (!drain(true)) return;
                    std::this_thread::sleep_for(kPhonePollInterval);
                }
                // After the desktop stopped, one last look must find everything it sent.
                while (sent[size_t(r)] == 0 && Clock::now() < deadline + std::chrono::seconds(5))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (drain(false) && expected != sent[size_t(r)])
                    fail("phone saw " + std::to_string(expected) + " of " +
                         std::to_string(sent[size_t(r)]) + " records");
            });
        }
        for (auto &thread : threads)
            thread.join();
        const double seconds = std::chrono::duration<double>(kRoomsLength).count();
        std::vector<double> all;
        for (const auto &room : latencies)
            all.insert(all.end(), room.begin(), room.end());
        std::sort(all.begin(), all.end());
        state.counters["sends/s"] = double(sends) / seconds;
        state.counters["polls/s"] = double(polls) / seconds;
        state.counters["p99 poll ms"] = all.empty() ? 0 : all[size_t(double(all.size()) * 0.99)];
        state.counters["max poll ms"] = all.empty() ? 0 : all.back();
        state.counters["max send ms"] = *std::max_element(slowestSend.begin(), slowestSend.end());
        state.counters["rooms broken"] = broken.load();
        state.counters["reconnects"] = reconnects.load();
        if (broken > 0) state.SkipWithError(reason.c_str());
    }
}

long statusField(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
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
                                        "X-Room-Key: " + keyOf(room) + "\r\n\r\n";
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
        {
            httplib::Client c("127.0.0.1", process.port());
            const auto asked = Clock::now();
            const auto result = c.Get("/v1/app/version");
            state.counters["version ms meanwhile"] =
                result ? std::chrono::duration<double, std::milli>(Clock::now() - asked).count()
                       : -1;
        }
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
BENCHMARK(BM_Send)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Rooms)->Arg(8)->Arg(64)->Arg(4096)->Iterations(1)->UseRealTime()->Unit(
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
