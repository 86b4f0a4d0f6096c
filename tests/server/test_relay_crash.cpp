/*
 * Checks that a record answered with status 200 outlives a hard kill of the server process. Eight
 * threads send numbered records, each to its own room, and note the id returned for each one; the
 * process is killed while they are sending. A second process then starts on the same data
 * directory, and its polls are compared with the notes. The threads share only atomics and write
 * to separate slots, which the test reads after joining them.
 */
#include "LoopbackHttpClient.h"
#include "ServerProcess.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace {
constexpr int kWriters = 8;

// One send answered with 200: the id the server gave it and the number the writer put in its text.
struct Acknowledged {
    std::int64_t id;
    int sequence;
};

std::string roomOf(int writer)
{
    return "MRW-" + std::to_string(5000 + writer);
}
std::string keyOf(int writer)
{
    return "crashTestKey_0123456789_" + std::to_string(writer);
}
} // namespace

class TestRelayCrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acknowledgedRecordsSurviveSigkill()
    {
        QTemporaryDir dir;
        // Sized before the threads start, so each writer appends to its own inner vector without a
        // lock and the outer one never moves.
        std::vector<std::vector<Acknowledged>> acknowledged(kWriters);
        std::atomic<int> total = 0;
        {
            ServerProcess server(QStringLiteral(MERROW_SERVER_BINARY), {u"--data-dir"_s, dir.path()});
            QVERIFY(server.port() > 0);
            std::atomic<bool> stop = false;
            std::vector<std::thread> writers;
            for (int w = 0; w < kWriters; ++w)
                writers.emplace_back([&, w] {
                    LoopbackHttpClient client(server.port());
                    client.setConnectTimeout(std::chrono::seconds(2));
                    for (int sequence = 0; !stop; ++sequence) {
                        const json body = {{"room_code", roomOf(w)},
                                           {"sender", "mac"},
                                           {"type", "stream_chunk"},
                                           {"text", std::to_string(sequence)},
                                           {"payload", {{"chunk", std::to_string(sequence)}}}};
                        auto result = client.post("/v1/remote/send", {{"X-Room-Key", keyOf(w)}},
                                                  body.dump());
                        if (!result) return; // the server is gone
                        if (result->status == 429) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                            // Cancels the loop's increment: refused at 7, it drops to 6 and comes
                            // round as 7. A room's numbers thus have no gaps, which the comparison
                            // with the index below relies on.
                            --sequence; // the same record again
                            continue;
                        }
                        if (result->status != 200) return;
                        // The writer moves on only after a 200, so entry i of this list holds
                        // sequence i.
                        acknowledged[size_t(w)].push_back(
                            {json::parse(result->body)["id"].get<std::int64_t>(), sequence});
                        ++total;
                    }
                });
            QTRY_VERIFY_WITH_TIMEOUT(total >= 600, 20000);
            server.killHard(); // in the middle of the burst
            // Set after the kill, so the writers are still sending when the process dies; it also
            // ends one that was sleeping after a 429.
            stop = true;
            for (auto &writer : writers)
                writer.join();
        }

        ServerProcess restarted(QStringLiteral(MERROW_SERVER_BINARY), {u"--data-dir"_s, dir.path()});
        QVERIFY(restarted.port() > 0);
        LoopbackHttpClient client(restarted.port());
        std::int64_t highest = 0;
        for (int w = 0; w < kWriters; ++w) {
            std::vector<std::pair<std::int64_t, int>> stored;
            // Reads the room page by page, asking for what follows the last id received, until a
            // page comes back empty.
            for (std::int64_t after = 0;;) {
                const std::string path =
                    "/v1/remote/poll?room=" + roomOf(w) + "&after_id=" + std::to_string(after);
                auto result = client.get(path, {{"X-Room-Key", keyOf(w)}});
                QVERIFY(result);
                QCOMPARE(result->status, 200);
                const json page = json::parse(result->body)["messages"];
                if (page.empty()) break;
                for (const json &r : page)
                    stored.emplace_back(r["id"].get<std::int64_t>(),
                                        std::stoi(r["text"].get<std::string>()));
                after = stored.back().first;
            }
            // Every acknowledged record is there under its id, in order; anything after
            // them was committed just before the kill but not yet acknowledged.
            QVERIFY(stored.size() >= acknowledged[size_t(w)].size());
            for (size_t i = 0; i < stored.size(); ++i) {
                // Number i at place i rules out a lost, doubled or reordered record, also among
                // those stored without an acknowledgement.
                QCOMPARE(stored[i].second, int(i));
                if (i > 0) QVERIFY(stored[i].first > stored[i - 1].first);
                if (i < acknowledged[size_t(w)].size())
                    QCOMPARE(stored[i].first, acknowledged[size_t(w)][i].id);
            }
            // Taken over all rooms, because the send after the restart must get an id above every
            // stored one, not just above those of its own room.
            highest = std::max(highest, stored.empty() ? 0 : stored.back().first);
        }
        // The restarted relay goes on with larger ids, and still knows each room's key.
        const json body = {{"room_code", roomOf(0)},
                           {"sender", "mac"},
                           {"type", "stream_end"},
                           {"text", ""},
                           {"payload", json::object()}};
        auto after = client.post("/v1/remote/send", {{"X-Room-Key", keyOf(0)}}, body.dump());
        QCOMPARE(after->status, 200);
        QVERIFY(json::parse(after->body)["id"].get<std::int64_t>() > highest);
        // Another key on the same code opens a room of its own, empty.
        const std::string path = "/v1/remote/poll?room=" + roomOf(0) + "&after_id=0";
        auto stranger = client.get(path, {{"X-Room-Key", keyOf(1)}});
        QCOMPARE(stranger->status, 200);
        QVERIFY(json::parse(stranger->body)["messages"].empty());
    }
};

QTEST_GUILESS_MAIN(TestRelayCrash)
#include "test_relay_crash.moc"
