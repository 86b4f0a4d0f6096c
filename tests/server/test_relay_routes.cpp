/*
 * Runs the relay service inside the test process behind a loopback HTTP server and checks what its
 * send, poll and clear routes answer, store and refuse. Before each test init builds the service,
 * the server and a client on a new database file; cleanup takes them down and empties the
 * directory. Tests of the limits call startServer a second time with limits of their own. Most
 * requests go through the shared client, while tests that need several client addresses write HTTP
 * over raw sockets bound to other loopback addresses.
 */
#include "../support/LoopbackHttpClient.h"
#include "../support/LoopbackHttpServer.h"
#include "RelayService.h"

#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using json = nlohmann::json;

// QTest::addColumn takes types known to Qt's meta-type system, and most data columns below are
// std::string.
Q_DECLARE_METATYPE(std::string)

namespace {
const std::string kKey = "k3yOfTheDesktop_0123456789abcdefABCDEF-xyz";
const std::string kOtherKey = "aNotherKeyThatIsLongEnough_0123456789";
const std::string kRoom = "MRW-4821";

// A body the send route accepts. The refusal cases change or remove one member of it, so that the
// rest cannot be the cause of the refusal.
json sendBody(const std::string &text, const std::string &sender = "mac")
{
    return {{"room_code", kRoom},
            {"sender", sender},
            {"type", "live_chat"},
            {"text", text},
            {"payload", {{"type", "live_chat"}, {"text", text}}}};
}

// Both stay 0 when the request fails or no status line can be read, so a check for 200 or 429
// fails instead of passing by accident.
struct RawAnswer {
    int status = 0;
    int retryAfter = 0;
};

// One HTTP request from a chosen loopback source address.
RawAnswer requestFrom(const char *source, int port, const std::string &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialised, so the port is 0 and the system picks a free one; only the source address
    // is fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    std::string reply;
    // Binding before connecting is what makes the server see the chosen address as its peer. If
    // any step fails, the reply stays empty.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0 &&
        ::send(fd, request.data(), request.size(), 0) == ssize_t(request.size())) {
        char buffer[4096];
        // Reads until the server closes the connection, so the request has to carry "Connection:
        // close"; otherwise this would go on waiting after the answer.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, size_t(n));
    }
    ::close(fd);
    RawAnswer answer;
    std::sscanf(reply.c_str(), "HTTP/1.1 %d", &answer.status);
    if (const auto at = reply.find("Retry-After: "); at != std::string::npos)
        answer.retryAfter = std::atoi(reply.c_str() + at + 13);
    // 13 is the length of "Retry-After: ", so the number is read from just behind it.
    return answer;
}

// An empty key stands for no header at all, not for a header with an empty value.
LoopbackHttpClient::Headers keyHeader(const std::string &key)
{
    return key.empty() ? LoopbackHttpClient::Headers{}
                       : LoopbackHttpClient::Headers{{"X-Room-Key", key}};
}
} // namespace

class TestRelayRoutes : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, across all tests, which is why cleanup removes the files
    // in it.
    QTemporaryDir m_dir;
    std::shared_ptr<relay::RelayService> m_relay;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<LoopbackHttpClient> m_client;

    // Starts the service and a server for it, replacing those of init when a test calls it again.
    // The database path stays the same, so records already sent in that test would still be there.
    void startServer(relay::RelayLimits limits = {})
    {
        // The old server goes first, since its routes were registered with the service that is
        // replaced next.
        m_server.reset();
        m_relay = std::make_shared<relay::RelayService>(
            (m_dir.path() + QStringLiteral("/relay.sqlite3")).toStdString(), limits);
        m_server = std::make_unique<LoopbackHttpServer>(
            [&](Router &router) { relay::RelayService::registerRoutes(router, m_relay); });
        // Made anew each time, because the client is tied to the port of the server just started.
        m_client = std::make_unique<LoopbackHttpClient>(m_server->port());
    }

    LoopbackResult post(const std::string &path, const std::string &body,
                        const std::string &key = kKey)
    {
        return m_client->post(path, keyHeader(key), body);
    }

    LoopbackResult poll(std::int64_t afterId, const std::string &key = kKey,
                        const std::string &room = kRoom)
    {
        const std::string path =
            "/v1/remote/poll?room=" + room + "&after_id=" + std::to_string(afterId);
        return m_client->get(path, keyHeader(key));
    }

    // All records of the room under this key, from id 0. A poll that fails gives JSON null instead
    // of an array.
    json messages(const std::string &key = kKey)
    {
        auto result = poll(0, key);
        if (!result || result->status != 200) return nullptr;
        return json::parse(result->body)["messages"];
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        startServer();
    }
    void cleanup()
    {
        // Users go before what they use: client, server, service. The files are removed last, when
        // this object has let go of the service, and the next test starts with an empty database.
        m_client.reset();
        m_server.reset();
        m_relay.reset();
        for (const auto &entry : std::filesystem::directory_iterator(m_dir.path().toStdString()))
            std::filesystem::remove(entry.path());
    }

    void sendThenPollReturnsTheRecordAsStored()
    {
        auto first = post("/v1/remote/send", sendBody("hello").dump());
        QVERIFY(first);
        QCOMPARE(first->status, 200);
        const std::int64_t firstId = json::parse(first->body)["id"];
        auto second = post("/v1/remote/send", sendBody("from phone", "mobile").dump());
        const std::int64_t secondId = json::parse(second->body)["id"];
        QVERIFY(secondId > firstId);

        const json all = messages();
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0]["id"].get<std::int64_t>(), firstId);
        QCOMPARE(all[0]["sender"].get<std::string>(), std::string("mac"));
        QCOMPARE(all[0]["type"].get<std::string>(), std::string("live_chat"));
        QCOMPARE(all[0]["text"].get<std::string>(), std::string("hello"));
        // Compared as JSON values, so the order of members and the spacing do not matter.
        QVERIFY(all[0]["payload"] == (json{{"type", "live_chat"}, {"text", "hello"}}));
        QCOMPARE(all[1]["sender"].get<std::string>(), std::string("mobile"));

        // after_id is exclusive: asking with the first record's id returns the second one alone.
        auto later = poll(firstId);
        const json after = json::parse(later->body)["messages"];
        QCOMPARE(after.size(), size_t(1));
        QCOMPARE(after[0]["id"].get<std::int64_t>(), secondId);
    }

    void clearDeletesTheRoomsRecords()
    {
        post("/v1/remote/send", sendBody("one").dump());
        auto cleared =
            post("/v1/remote/clear", json{{"room_code", kRoom}, {"sender", "mac"}}.dump());
        QCOMPARE(cleared->status, 200);
        QCOMPARE(messages().size(), size_t(0));
    }

    void badRequestsAreRefusedAndChangeNothing_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<std::string>("key");
        QTest::addColumn<int>("status");

        // These two lambdas return the valid body with one member replaced or removed, already
        // dumped to text.
        const auto with = [](const char *member, json value) {
            json body = sendBody("x");
            body[member] = std::move(value);
            return body.dump();
        };
        const auto without = [](const char *member) {
            json body = sendBody("x");
            body.erase(member);
            return body.dump();
        };
        const std::string send = "/v1/remote/send";
        const std::string clear = "/v1/remote/clear";
        const std::string clearBody = json{{"room_code", kRoom}, {"sender", "mac"}}.dump();

        QTest::newRow("malformed JSON") << send << std::string(R"({"room_code": )") << kKey << 400;
        QTest::newRow("array body") << send << std::string("[1,2]") << kKey << 400;
        QTest::newRow("missing room_code") << send << without("room_code") << kKey << 400;
        QTest::newRow("missing payload") << send << without("payload") << kKey << 400;
        QTest::newRow("text not a string") << send << with("text", 5) << kKey << 400;
        QTest::newRow("payload not an object") << send << with("payload", "x") << kKey << 400;
        QTest::newRow("unknown sender") << send << with("sender", "admin") << kKey << 400;
        QTest::newRow("empty type") << send << with("type", "") << kKey << 400;
        QTest::newRow("room code with a slash")
            << send << with("room_code", "MRW/1") << kKey << 400;
        // 16 * 1024 + 1 = 16,385 characters, one more than 16 KiB.
        QTest::newRow("text too long")
            << send << with("text", std::string(16 * 1024 + 1, 'a')) << kKey << 413;
        // 33 * 1024 = 33,792 characters in the payload. The whole body stays far below the 65 KiB
        // of the next row, so it is the payload's own size that is refused.
        QTest::newRow("payload too long")
            << send << with("payload", json{{"chunk", std::string(33 * 1024, 'a')}}) << kKey << 413;
        // Spaces alone are not valid JSON either, yet 413 is expected and not 400: the size is
        // judged before the body is parsed.
        QTest::newRow("body too long") << send << std::string(65 * 1024, ' ') << kKey << 413;
        QTest::newRow("send without key") << send << sendBody("x").dump() << std::string() << 401;
        QTest::newRow("send with short key")
            << send << sendBody("x").dump() << std::string("short") << 401;
        QTest::newRow("clear without key") << clear << clearBody << std::string() << 401;
        // Here the sender is a number; an unknown name is covered by the send case above.
        QTest::newRow("clear with bad sender")
            << clear << json{{"room_code", kRoom}, {"sender", 1}}.dump() << kKey << 400;
    }

    void badRequestsAreRefusedAndChangeNothing()
    {
        QFETCH(std::string, path);
        QFETCH(std::string, body);
        QFETCH(std::string, key);
        QFETCH(int, status);

        // Also gives the comparison at the end something to lose: a refused clear that still
        // deleted would show.
        post("/v1/remote/send", sendBody("before").dump()); // binds the room to kKey
        const json before = messages();

        auto result = post(path, body, key);
        QVERIFY(result);
        QCOMPARE(result->status, status);
        const json error = json::parse(result->body);
        QVERIFY(error.contains("error"));
        // The answer holds the member "error" and no other.
        QCOMPARE(error.size(), size_t(1)); // nothing of the room is revealed
        QVERIFY(messages() == before);
    }

    void pollRefusals_data()
    {
        QTest::addColumn<std::string>("query");
        QTest::addColumn<std::string>("key");
        QTest::addColumn<int>("status");
        // The rows spell out the code held in kRoom, so apart from the fault under test each query
        // names the room the test has just filled.
        QTest::newRow("no after_id") << std::string("room=MRW-4821") << kKey << 400;
        QTest::newRow("negative after_id")
            << std::string("room=MRW-4821&after_id=-1") << kKey << 400;
        QTest::newRow("fractional after_id")
            << std::string("room=MRW-4821&after_id=1.5") << kKey << 400;
        QTest::newRow("text after_id") << std::string("room=MRW-4821&after_id=abc") << kKey << 400;
        QTest::newRow("no room") << std::string("after_id=0") << kKey << 400;
        QTest::newRow("no key") << std::string("room=MRW-4821&after_id=0") << std::string() << 401;
        // 26 is the first whole second past the limit; the long polls in these tests use 25 and
        // are answered.
        QTest::newRow("wait over 25 s")
            << std::string("room=MRW-4821&after_id=0&wait=26") << kKey << 400;
        QTest::newRow("negative wait")
            << std::string("room=MRW-4821&after_id=0&wait=-1") << kKey << 400;
        QTest::newRow("text wait") << std::string("room=MRW-4821&after_id=0&wait=soon") << kKey << 400;
    }

    void pollRefusals()
    {
        QFETCH(std::string, query);
        QFETCH(std::string, key);
        QFETCH(int, status);
        post("/v1/remote/send", sendBody("secret line").dump());
        // Uses the client directly because poll() can only build a query that has a room and an
        // integer after_id.
        auto result = m_client->get("/v1/remote/poll?" + query, keyHeader(key));
        QVERIFY(result);
        QCOMPARE(result->status, status);
        // Holds for every row: a refusal must not carry the stored text, not even when the key was
        // right.
        QVERIFY(result->body.find("secret line") == std::string::npos);
    }

    void aFloodFromOneRoomIsLimited()
    {
        relay::RelayLimits limits;
        // Half a token a second is one every 2 s, so after the burst of 5 is spent the sixth
        // request, sent right away, is refused.
        limits.requestsPerSecond = 0.5;
        limits.requestBurst = 5;
        startServer(limits);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(post("/v1/remote/send", sendBody(std::to_string(i)).dump())->status, 200);
        auto refused = post("/v1/remote/send", sendBody("flood").dump());
        QCOMPARE(refused->status, 429);
        // stoi throws when the header is missing or not a number, so this checks its presence as
        // well; the client is told to wait at least one second.
        QVERIFY(std::stoi(refused->header("Retry-After")) >= 1);
        // Polls draw on the same allowance as sends, so the room is closed to both.
        QCOMPARE(poll(0)->status, 429);

        // Same key, other code: this room has its own allowance and is not touched by the flood.
        json other = sendBody("other room");
        other["room_code"] = "MRW-1111";
        QCOMPARE(post("/v1/remote/send", other.dump())->status, 200);
        // Another key on the same code is another room: its flood spends its own tokens.
        for (int i = 0; i < 10; ++i)
            poll(0, kOtherKey, "MRW-1111");
        // This key has spent one token of five on the code, for the send above. Had the ten polls
        // with the other key drawn on the same allowance, the answer would be 429.
        QCOMPARE(poll(0, kKey, "MRW-1111")->status, 200);
    }

    // A stranger's key on a code in use opens an empty room of its own, exactly as on a
    // code nobody uses: nothing tells the two apart, and nothing of the room leaks.
    void aWrongKeyAndAFreeCodeAnswerAlike_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("body"); // empty: a poll
        QTest::newRow("poll") << std::string() << std::string();
        QTest::newRow("send") << std::string("/v1/remote/send") << sendBody("probe").dump();
        QTest::newRow("clear") << std::string("/v1/remote/clear")
                               << json{{"room_code", kRoom}, {"sender", "mac"}}.dump();
    }
    void aWrongKeyAndAFreeCodeAnswerAlike()
    {
        QFETCH(std::string, path);
        QFETCH(std::string, body);
        QCOMPARE(post("/v1/remote/send", sendBody("secret line").dump())->status, 200);

        // Sends the row's request to a room with the other key and returns what a client can see
        // of the answer: status, body and headers. Running it on a used and on a free code lets
        // the two be compared as a whole.
        const auto probe = [&](const std::string &room) {
            std::string withRoom = body;
            if (!withRoom.empty()) {
                json parsed = json::parse(withRoom);
                parsed["room_code"] = room;
                withRoom = parsed.dump();
            }
            auto result =
                withRoom.empty() ? poll(0, kOtherKey, room) : post(path, withRoom, kOtherKey);
            // Thrown because QVERIFY leaves a function with a plain return, which a lambda that
            // returns a value cannot do.
            if (!result) throw std::runtime_error("no answer");
            std::set<std::string> headers;
            // Date is left out since the clock may tick between the two probes. The set makes the
            // comparison independent of header order.
            for (const auto &[name, value] : result->headers.all())
                if (name != "Date") headers.insert(name + ": " + value);
            json answer = json::parse(result->body);
            // Does nothing on an answer without that member.
            answer.erase("id"); // a send's new id, which grows with every send
            return std::tuple(result->status, answer, headers);
        };
        const auto used = probe(kRoom);
        const auto free = probe("MRW-9876");
        QCOMPARE(std::get<0>(used), 200);
        // Compares status, body and headers together, so a difference in any of them would give
        // away that the code is in use.
        QVERIFY(used == free);
        QVERIFY(std::get<1>(used).dump().find("secret line") == std::string::npos);
        // The holder of the key still has the room as it was.
        const json mine = messages();
        QCOMPARE(mine.size(), size_t(1));
        QCOMPARE(mine[0]["text"].get<std::string>(), std::string("secret line"));
    }

    // Behind a trusted balancer the client is the address it adds to X-Forwarded-For;
    // anyone else's header is not believed.
    void aTrustedBalancerNamesTheClient()
    {
        relay::RelayLimits limits;
        // With a burst of 2 and one more room a minute, the third new room of a client is refused.
        // Counting rooms this way shows which address the relay took for the client.
        limits.newRoomsPerMinute = 1;
        limits.newRoomBurst = 2;
        limits.trustedProxies = {"::ffff:127.0.0.3"};
        startServer(limits);
        const auto openFrom = [&](const char *peer, const std::string &forwarded, int code) {
            return requestFrom(peer, m_server->port(),
                               "GET /v1/remote/poll?room=MRW-" + std::to_string(code) +
                                   "&after_id=0 HTTP/1.1\r\nHost: relay\r\nX-Room-Key: " +
                                   kOtherKey + "\r\nX-Forwarded-For: " + forwarded +
                                   "\r\nConnection: close\r\n\r\n")
                .status;
        };
        QCOMPARE(openFrom("127.0.0.3", "10.0.0.5", 2000), 200);
        QCOMPARE(openFrom("127.0.0.3", "10.0.0.6, 10.0.0.5", 2001), 200);
        QCOMPARE(openFrom("127.0.0.3", "10.0.0.5", 2002), 429);
        QCOMPARE(openFrom("127.0.0.3", "10.0.0.5, 10.0.0.6", 2003), 200);
        // Not a balancer: its own address counts, whatever it forwards.
        QCOMPARE(openFrom("127.0.0.2", "10.0.0.7", 2004), 200);
        QCOMPARE(openFrom("127.0.0.2", "10.0.0.8", 2005), 200);
        QCOMPARE(openFrom("127.0.0.2", "10.0.0.9", 2006), 429);
    }

    void aClientOpeningRoomsIsStoppedAfterItsBurst()
    {
        relay::RelayLimits limits;
        // Six a minute is one every 10 s, so the burst of 20 covers the codes 1000 to 1019, and
        // 1020, asked for right after them, is refused.
        limits.newRoomsPerMinute = 6;
        limits.newRoomBurst = 20;
        startServer(limits);
        // The squatter comes from another loopback address than the desktop.
        const auto squat = [&](int code) {
            return requestFrom("127.0.0.2", m_server->port(),
                               "GET /v1/remote/poll?room=MRW-" + std::to_string(code) +
                                   "&after_id=0 HTTP/1.1\r\nHost: relay\r\nX-Room-Key: " +
                                   kOtherKey + "\r\nConnection: close\r\n\r\n");
        };
        for (int code = 1000; code < 1020; ++code)
            QCOMPARE(squat(code).status, 200);
        const auto stopped = squat(1020);
        QCOMPARE(stopped.status, 429);
        QVERIFY(stopped.retryAfter >= 1);
        // Still refused on yet another code: the refusal belongs to the client, not to one room.
        QCOMPARE(squat(1021).status, 429);
        QCOMPARE(squat(1000).status, 200); // its own rooms stay open to it

        // A desktop elsewhere still gets a room, on a code the squatter holds as well.
        json line = sendBody("desktop line");
        // The squatter opened this code with the other key; the desktop's key makes it a different
        // room with its own records.
        line["room_code"] = "MRW-1005";
        QCOMPARE(post("/v1/remote/send", line.dump())->status, 200);
        auto page = poll(0, kKey, "MRW-1005");
        QCOMPARE(page->status, 200);
        // Just the desktop's line, so the two rooms on this code do not mix.
        QCOMPARE(json::parse(page->body)["messages"].size(), size_t(1));
    }

    void deeplyNestedPayloadsAreRefused_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("status");
        // 64 and 65 stand on the two sides of the limit; 1,100 goes far beyond it.
        QTest::newRow("64 levels") << 64 << 200;
        QTest::newRow("65 levels") << 65 << 400;
        QTest::newRow("1,100 levels") << 1100 << 400;
    }
    void deeplyNestedPayloadsAreRefused()
    {
        QFETCH(int, depth);
        QFETCH(int, status);
        // {"chunk":[[...]]}: the payload object and depth - 1 arrays inside it.
        const std::string payload = R"({"chunk":)" + std::string(size_t(depth - 1), '[') +
                                    std::string(size_t(depth - 1), ']') + "}";
        // Put together as text so that the depth is exact. Only the payload's levels count: with
        // depth 64 the body object around it makes 65 in all, and it is still accepted.
        const std::string body = R"({"room_code":"MRW-4821","sender":"mac","type":"t",)"
                                 R"("text":"","payload":)" +
                                 payload + "}";
        auto result = post("/v1/remote/send", body);
        QCOMPARE(result->status, status);
        // A refused payload leaves nothing behind in the room.
        QCOMPARE(messages().size(), size_t(status == 200 ? 1 : 0));
    }

    void aWaitingPollAnswersWithTheRoomsNextRecord_data()
    {
        QTest::addColumn<std::string>("sentTo"); // a room code, or none
        QTest::addColumn<bool>("delivered");
        QTest::newRow("a record in the room") << kRoom << true;
        QTest::newRow("a record in another room") << std::string("MRW-9999") << false;
        QTest::newRow("nothing") << std::string() << false;
    }

    void aWaitingPollAnswersWithTheRoomsNextRecord()
    {
        QFETCH(std::string, sentTo);
        QFETCH(bool, delivered);
        // The poll asks for what follows this record, so it finds nothing to return and has to
        // wait.
        const std::int64_t before = json::parse(post("/v1/remote/send", sendBody("old").dump())->body)["id"];
        // Delivered at once or (when nothing comes) after the whole wait of 2 s.
        auto waiting = std::async(std::launch::async, [&] {
            // A client of its own, because the test thread sends through the shared one while this
            // request is held open.
            LoopbackHttpClient client(m_server->port());
            client.setReadTimeout(std::chrono::seconds(30));
            return client.get("/v1/remote/poll?room=" + kRoom + "&after_id=" +
                                  std::to_string(before) + "&wait=" + (delivered ? "25" : "2"),
                              keyHeader(kKey));
        });
        // The record may be sent only once the poll is registered as waiting. Sent earlier, it
        // could already be stored when the poll arrives, and the wake-up would not be tested.
        QTRY_COMPARE(m_relay->waitingPolls(), std::size_t(1));
        if (!sentTo.empty()) {
            json body = sendBody("new");
            body["room_code"] = sentTo;
            QCOMPARE(post("/v1/remote/send", body.dump())->status, 200);
        }
        const auto result = waiting.get();
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        const json page = json::parse(result->body)["messages"];
        // For a record in another room the page must be empty: that send may not end this poll
        // with something that is not its own.
        QCOMPARE(page.size(), std::size_t(delivered ? 1 : 0));
        if (delivered) QCOMPARE(page[0]["text"].get<std::string>(), std::string("new"));
        // An answered or expired poll is no longer counted, so waiting entries do not pile up.
        QCOMPARE(m_relay->waitingPolls(), std::size_t(0));
    }

    void aPollWithRecordsToFetchDoesNotWait()
    {
        post("/v1/remote/send", sendBody("waiting already").dump());
        // after_id=0 lies below the stored record's id, so there is something to return although a
        // wait of 25 s is allowed.
        auto result =
            m_client->get("/v1/remote/poll?room=" + kRoom + "&after_id=0&wait=25", keyHeader(kKey));
        QVERIFY(result);
        QCOMPARE(json::parse(result->body)["messages"].size(), std::size_t(1));
    }

    void pollsTellTheHighestIdGiven()
    {
        // On a new database no id has been given yet, and last_id is 0.
        QCOMPARE(json::parse(poll(0)->body)["last_id"].get<std::int64_t>(), 0);
        json other = sendBody("elsewhere");
        other["room_code"] = "MRW-2222";
        const std::int64_t id = json::parse(post("/v1/remote/send", other.dump())->body)["id"];
        // Any room's poll: a client with a larger after_id holds an id of another relay.
        const json page = json::parse(poll(id + 100)->body);
        // The poll names the default room, but the id was given in MRW-2222: last_id covers the
        // whole relay. It is not an echo of after_id either, which was 100 larger.
        QCOMPARE(page["last_id"].get<std::int64_t>(), id);
        QCOMPARE(page["messages"].size(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestRelayRoutes)
#include "test_relay_routes.moc"
