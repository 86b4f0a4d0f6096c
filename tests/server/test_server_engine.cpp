/*
 * Drives an HTTP server over loopback sockets within one process and checks how it treats clients
 * that stall, send too much or are answered from another thread. The helpers write raw bytes, read
 * until a mark or the close, and reduce an answer to its status, so the tests can send requests
 * that are cut short or out of bounds. Tests of the application's routes start a RunningServer;
 * the others give a LoopbackHttpServer a few routes of their own. After crowding or oversized
 * input, timeOf checks that an ordinary request still gets through.
 */
#include "LoopbackHttpClient.h"
#include "LoopbackHttpServer.h"
#include "LoopbackSocket.h"
#include "RawUpstream.h"
#include "RunningServer.h"

#include <QTest>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lets std::string serve as a column type in the data tables and in QFETCH.
Q_DECLARE_METATYPE(std::string)

namespace {

// Sent as X-Room-Key with each request that timeOf makes; the poll of a room is one of them.
const std::string kRoomKey = "k3yOfTheDesktop_0123456789abcdefABCDEF-xyz";

// Loops because send() may take only part of a large request. It gives up silently on an error: a
// server that refuses a request early may close while bytes are still going out, and the caller
// learns the outcome from what it reads next.
void sendAll(int fd, const std::string &bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += std::size_t(n);
    }
}

// Reads until the peer closes or `timeout` passes; the bytes and whether it closed.
std::pair<std::string, bool> readUntilClosed(int fd, std::chrono::milliseconds timeout)
{
    std::string bytes;
    char buffer[65536];
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // At least 1 ms, because the time left can round down to 0, which would make the loop
        // spin, or drop below 0 after the loop's check, which poll() takes as waiting without
        // limit.
        if (::poll(&ready, 1, int(std::max<long>(1, left.count()))) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close. An error such as a reset counts as closed too, and what came
        // before it is still returned.
        if (n <= 0) return {bytes, true};
        bytes.append(buffer, std::size_t(n));
    }
    return {bytes, false};
}

// Reads until `bytes` holds `end`, the peer closes or `timeout` passes.
std::string readUntil(int fd, const std::string &end, std::chrono::milliseconds timeout)
{
    // The result may run on past `end`, since whatever arrived in the same recv() is kept. A
    // caller that compares the whole result therefore also checks that nothing followed.
    std::string bytes;
    char buffer[4096];
    const auto deadline = Clock::now() + timeout;
    while (bytes.find(end) == std::string::npos && Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Waits in slices of 100 ms, so the deadline is overrun by about one slice at most.
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes.append(buffer, std::size_t(n));
    }
    return bytes;
}

// Routes answering "hello" whole and as a stream, and echoing a POST.
void helloRoutes(Router &router)
{
    router.get("/whole", [](const HttpRequest &) {
        HttpResponse response;
        response.contentType = "text/plain";
        response.body = "hello";
        return response;
    });
    // The second piece is written only from the callback of the first, and the stream ends only
    // from the callback of the second, which keeps the pieces in order. The callbacks hold the
    // shared pointer, so the reply outlives the handler that started it. If the first write fails,
    // the stream is cut instead of being ended as complete.
    router.getDeferred("/stream", [](const HttpRequest &, const std::shared_ptr<HttpReply> &reply) {
        reply->startStream(HttpResponse{200, "text/plain", {}, {}});
        reply->write("hel", [reply](bool written) {
            if (!written) return reply->cutStream();
            reply->write("lo", [reply](bool) { reply->endStream(); });
        });
    });
    router.post("/echo", [](const HttpRequest &request) {
        HttpResponse response;
        response.body = request.body;
        return response;
    });
}

// Gives 0 when the text does not begin with an HTTP/1.1 status line. An empty answer, or body
// bytes where an answer should start, thus fails any comparison with a real status.
int statusOf(const std::string &answer)
{
    int status = 0;
    std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status);
    return status;
}

// The answer to raw request bytes, for requests no HTTP library would send.
int rawStatus(int port, const std::string &request)
{
    const int fd = connectTo(port);
    sendAll(fd, request);
    // Reading goes on until the close or for 10 seconds, so the status is found even if the server
    // keeps the connection open for a while.
    const int status = statusOf(readUntilClosed(fd, 10s).first);
    ::close(fd);
    return status;
}

long residentKiB()
{
    // Linux reports resident memory in a line such as "VmRSS:   12345 kB". The six characters of
    // the label are cut off, and stol skips the blanks and stops at the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Room for a thousand sockets on each side within this process.
void raiseFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privileges, so the hard limit
    // caps the value. Client and server ends both count here: 1,000 connections take 2,000
    // descriptors.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// How long a plain request takes; a refused or failed one counts as forever.
std::chrono::milliseconds timeOf(int port, const std::string &path)
{
    LoopbackHttpClient client(port);
    client.setReadTimeout(30s);
    const auto start = Clock::now();
    const auto result = client.get(path, {{"X-Room-Key", kRoomKey}});
    // An hour fails every "less than 1 s" check, so callers need no separate test for errors.
    if (!result || result->status != 200) return std::chrono::hours(1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::string chatBody()
{
    return R"({"model":"openai/gpt-oss-20b","messages":[{"role":"user","content":"Hi"}]})";
}

} // namespace

// Each test starts its own server as a local and stops it on return, so the tests share nothing
// but the raised file limit.
class TestServerEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { raiseFileLimit(); }

    // Each kind of client the old engine gave a thread to until the pool ran dry.
    void waitingClientsStarveNobody_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::string>("opening"); // what each one sends, and then nothing
        QTest::newRow("1,000 idle sockets") << 1000 << std::string();
        QTest::newRow("40 slow headers") << 40 << std::string("GET /v1/app/version HTTP/1.1\r\nHo");
        // Announces 1000 bytes and sends only the first few, so the server is left waiting for the
        // rest of the body.
        QTest::newRow("40 slow bodies")
            << 40
            << std::string("POST /v1/remote/send HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{\"room");
        // These requests are complete, with a Content-Length taken from the body itself. What
        // stalls here is the provider behind the server, not the client.
        QTest::newRow("40 chats to a hung provider")
            << 40
            << "POST /v1/ai/chat HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                   std::to_string(chatBody().size()) + "\r\n\r\n" + chatBody();
    }

    void waitingClientsStarveNobody()
    {
        QFETCH(int, count);
        QFETCH(std::string, opening);
        // Stands in for the AI provider. It is declared before the server so that it is destroyed
        // after it and its address stays valid as long as the server may use it.
        RawUpstream hung;
        ServerOptions options = RunningServer::loopbackOptions();
        options.upstreamUrl = hung.baseUrl();
        RunningServer server(options);

        // The sockets stay open until both timed requests are done; closing one earlier would free
        // whatever it holds in the server.
        std::vector<int> sockets;
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(server.port());
            QVERIFY(fd >= 0);
            sendAll(fd, opening);
            sockets.push_back(fd);
        }
        const auto room = "/v1/remote/poll?room=MRW-1&after_id=0";
        // Generous beside the 100 ms they take on an idle machine; the old engine took
        // 3 s for 32 such clients and stopped at 500.
        QVERIFY(timeOf(server.port(), "/v1/app/version") < 1s);
        QVERIFY(timeOf(server.port(), room) < 1s);
        for (const int fd : sockets)
            ::close(fd);
    }

    void stalledClientsAreDroppedAtTheirDeadline_data()
    {
        QTest::addColumn<std::string>("opening");
        QTest::newRow("idle") << std::string();
        QTest::newRow("within the header") << std::string("GET / HTTP/1.1\r\nHost: x\r\n");
        QTest::newRow("within the body")
            << std::string("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc");
    }

    void stalledClientsAreDroppedAtTheirDeadline()
    {
        QFETCH(std::string, opening);
        // Deadlines of 1 second against the 10 seconds the test is ready to read: a close seen in
        // time comes from the server, not from the test giving up.
        HttpEngine::Limits limits;
        limits.headerDeadline = 1s;
        limits.bodyDeadline = 1s;
        LoopbackHttpServer server([](Router &router) {
            router.post("/echo", [](const HttpRequest &request) {
                HttpResponse response;
                response.body = request.body;
                return response;
            });
        }, 0, limits);
        const int fd = connectTo(server.port());
        sendAll(fd, opening);
        const auto [answer, closed] = readUntilClosed(fd, 10s);
        ::close(fd);
        QVERIFY(closed);
        // The connection is dropped without a word; not even an error status is sent for the
        // unfinished request.
        QCOMPARE(answer, std::string());
    }

    void headAnswersWithoutTheBody_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("framing");
        // HEAD must announce the framing GET would use: 5 is the length of "hello", and the
        // streamed answer is chunked as its length is not known beforehand.
        QTest::newRow("whole answer") << std::string("/whole") << std::string("Content-Length: 5");
        QTest::newRow("streamed answer")
            << std::string("/stream") << std::string("Transfer-Encoding: chunked");
    }

    // The header alone, and the connection goes on with the next request.
    void headAnswersWithoutTheBody()
    {
        QFETCH(std::string, path);
        QFETCH(std::string, framing);
        LoopbackHttpServer server(helloRoutes);
        const int fd = connectTo(server.port());
        // Both requests go out together on one connection, and only the second asks for the close
        // that ends the reading.
        sendAll(fd, "HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /whole HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const auto [answers, closed] = readUntilClosed(fd, 10s);
        ::close(fd);
        QVERIFY(closed);
        const auto headEnd = answers.find("\r\n\r\n");
        QVERIFY(headEnd != std::string::npos);
        const std::string head = answers.substr(0, headEnd);
        QCOMPARE(statusOf(head), 200);
        QVERIFY2(head.find(framing) != std::string::npos, head.c_str());
        // What follows the blank line must be the next status line at once. Had the first answer
        // carried a body, "hello" or a chunk size would stand here and statusOf would give 0.
        const std::string next = answers.substr(headEnd + 4);
        QCOMPARE(statusOf(next), 200);
        QVERIFY2(next.size() >= 5 && next.substr(next.size() - 5) == "hello", next.c_str());
    }

    // A client that waits for "100 Continue" before its body gets it, then its answer.
    void expectContinueIsAnsweredBeforeTheBody()
    {
        LoopbackHttpServer server(helloRoutes);
        const int fd = connectTo(server.port());
        // The body is held back until the interim answer has come. The exact comparison below also
        // shows that no final answer was sent ahead of the body.
        sendAll(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
                    "Expect: 100-continue\r\nConnection: close\r\n\r\n");
        QCOMPARE(readUntil(fd, "\r\n\r\n", 10s), std::string("HTTP/1.1 100 Continue\r\n\r\n"));
        sendAll(fd, "hello");
        const auto [answer, closed] = readUntilClosed(fd, 10s);
        ::close(fd);
        QVERIFY(closed);
        QCOMPARE(statusOf(answer), 200);
        QVERIFY2(answer.size() >= 5 && answer.substr(answer.size() - 5) == "hello", answer.c_str());
    }

    void oversizedRequestsAreRefused_data()
    {
        QTest::addColumn<std::string>("request");
        QTest::addColumn<int>("status");
        // Left without the closing blank line, so that the rows can add header fields of their
        // own.
        const std::string get = "GET /v1/app/version HTTP/1.1\r\nHost: x\r\n";
        QTest::newRow("25 MiB of header")
            << get + "X-Big: " + std::string(25 << 20, 'a') + "\r\n\r\n" << 431;
        std::string fields;
        for (int i = 0; i < 101; ++i)
            fields += "X-Field-" + std::to_string(i) + ": 1\r\n";
        QTest::newRow("101 header fields") << get + fields + "\r\n" << 431;
        // 9000 characters in the query alone exceed 8 KiB, which is 8192.
        QTest::newRow("address over 8 KiB")
            << "GET /v1/app/version?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"
            << 414;
        // Refused from the header alone: the client need not send a byte of it.
        QTest::newRow("17 MiB announced")
            << std::string("POST /v1/ai/chat HTTP/1.1\r\nHost: x\r\nContent-Length: 17825792\r\n\r\n")
            << 413;
        // Chunked requests announce no total, so this size can only be noticed by counting while
        // the body arrives. Each chunk size is in hex: 100000 is 1,048,576 bytes, the 1 << 20
        // letters that follow.
        std::string chunked = "POST /v1/ai/chat HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        const std::string chunk = "100000\r\n" + std::string(1 << 20, 'A') + "\r\n";
        for (int i = 0; i < 20; ++i)
            chunked += chunk;
        QTest::newRow("20 MiB chunked") << chunked + "0\r\n\r\n" << 413;
    }

    void oversizedRequestsAreRefused()
    {
        QFETCH(std::string, request);
        QFETCH(int, status);
        RunningServer server(RunningServer::loopbackOptions());
        QCOMPARE(rawStatus(server.port(), request), status);
        // The refusal must not harm the server: a normal request right after it is still answered
        // quickly.
        QVERIFY(timeOf(server.port(), "/v1/app/version") < 1s);
    }

    // Many clients connecting at once, their requests held and then all answered at
    // once by another thread (a commit completing many sends): each connection gets its
    // own answer.
    void answersGivenTogetherByAnotherThreadReachTheirConnections()
    {
        constexpr int kClients = 200;
        // The mutex guards held, which the route's handler fills and the answering thread empties
        // of work. All three locals are declared before the server, so they outlive the handler
        // that refers to them.
        std::mutex mutex;
        std::condition_variable allHeld;
        std::vector<std::pair<std::string, std::shared_ptr<HttpReply>>> held;
        LoopbackHttpServer server([&](Router &router) {
            router.getDeferred("/held", [&](const HttpRequest &request,
                                            const std::shared_ptr<HttpReply> &reply) {
                // The handler returns without answering. Keeping the shared pointer in held is
                // what keeps the reply usable for the other thread later.
                std::lock_guard lock(mutex);
                held.emplace_back(request.param("n"), reply);
                allHeld.notify_all();
            });
        });
        std::vector<int> sockets;
        // All connections are opened before any request is sent, so the server has to hold the
        // whole crowd at once.
        for (int i = 0; i < kClients; ++i) {
            const int fd = connectTo(server.port());
            QVERIFY(fd >= 0);
            sockets.push_back(fd);
        }
        for (int i = 0; i < kClients; ++i)
            sendAll(sockets[std::size_t(i)], "GET /held?n=" + std::to_string(i) +
                                                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        std::thread answering([&] {
            std::unique_lock lock(mutex);
            // After 30 seconds the replies held so far are answered anyway, so a missing request
            // shows up as a failed comparison below rather than as a hang.
            allHeld.wait_for(lock, 30s, [&] { return held.size() == kClients; });
            for (auto &[n, reply] : held)
                reply->send(HttpResponse{200, "text/plain", {}, "answer " + n});
        });
        for (int i = 0; i < kClients; ++i) {
            const auto [answer, closed] = readUntilClosed(sockets[std::size_t(i)], 30s);
            ::close(sockets[std::size_t(i)]);
            // The word is compared together with the number, so "answer 17" is not mistaken for
            // the end expected by client 7.
            const std::string expected = "answer " + std::to_string(i);
            QVERIFY2(closed && answer.size() >= expected.size() &&
                         answer.substr(answer.size() - expected.size()) == expected,
                     answer.c_str());
        }
        answering.join();
    }

    void hugeHeadersLeaveMemoryBounded()
    {
        RunningServer server(RunningServer::loopbackOptions());
        // Built once, before memory is measured, and shared by the clients by reference, so its 25
        // MiB do not count as growth.
        const std::string request =
            "GET /v1/app/version HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(25 << 20, 'a') +
            "\r\n\r\n";
        const long before = residentKiB();
        std::vector<std::future<int>> clients;
        for (int i = 0; i < 16; ++i)
            clients.push_back(std::async(std::launch::async,
                                         [&] { return rawStatus(server.port(), request); }));
        for (auto &client : clients)
            QCOMPARE(client.get(), 431);
        const long grownMiB = (residentKiB() - before) / 1024;
        qInfo("resident memory grew by %ld MiB", grownMiB);
        // 16 clients sending 25 MiB each make 400 MiB. Growth under 100 MiB shows that the server
        // does not keep the headers whole before refusing them.
        QVERIFY(grownMiB < 100);
    }
};

QTEST_GUILESS_MAIN(TestServerEngine)
#include "test_server_engine.moc"
