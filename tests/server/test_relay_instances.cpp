// Two real merrow-server processes on one PostgreSQL database, as behind a load
// balancer: records sent to one reach polls on the other, and both ride out the
// database's restart.
#include "LoopbackHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryPostgres.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <thread>

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace {
// Also the number of 503 answers that the restart test waits for before it starts the database
// again.
constexpr int kWriters = 4;

// Sends one numbered record. The key is built from the room code, so a send and a poll that name
// the same room agree on the key whichever server they go to. The number travels as text, and
// readers turn it back with stoi.
LoopbackResult send(LoopbackHttpClient &client, const std::string &room, int sequence)
{
    const json body = {{"room_code", room},
                       {"sender", "mac"},
                       {"type", "stream_chunk"},
                       {"text", std::to_string(sequence)},
                       {"payload", {{"chunk", std::to_string(sequence)}}}};
    return client.post("/v1/remote/send", {{"X-Room-Key", "instancesTestKey_0123456789_" + room}},
                       body.dump());
}

// Asks for the records after the given id; wait is in seconds, and with 0 the server is not asked
// to hold the request.
LoopbackResult poll(LoopbackHttpClient &client, const std::string &room, std::int64_t after,
                    int wait)
{
    const std::string path = "/v1/remote/poll?room=" + room + "&after_id=" +
                             std::to_string(after) + "&wait=" + std::to_string(wait);
    return client.get(path, {{"X-Room-Key", "instancesTestKey_0123456789_" + room}});
}

std::unique_ptr<LoopbackHttpClient> clientOf(const ServerProcess &server)
{
    auto client = std::make_unique<LoopbackHttpClient>(server.port());
    // Longer than the 25 s that the phone's polls wait, so the client does not give up on a poll
    // the server is still holding.
    client->setReadTimeout(std::chrono::seconds(30));
    client->setConnectTimeout(std::chrono::seconds(2));
    return client;
}

// (id, sequence) of every record in the room, oldest first.
std::vector<std::pair<std::int64_t, int>> storedIn(LoopbackHttpClient &client, const std::string &room)
{
    std::vector<std::pair<std::int64_t, int>> stored;
    for (std::int64_t after = 0;;) {
        auto result = poll(client, room, after, 0);
        // A failure drops the pages already read. The caller then finds fewer records than were
        // acknowledged, and its final count fails.
        if (!result || result->status != 200) return {};
        const json page = json::parse(result->body)["messages"];
        if (page.empty()) return stored;
        for (const json &r : page)
            stored.emplace_back(r["id"].get<std::int64_t>(), std::stoi(r["text"].get<std::string>()));
        // The page is not empty here, so back() is the newest record read and the next poll starts
        // behind it.
        after = stored.back().first;
    }
}
} // namespace

// The tests share one PostgreSQL instance, made in initTestCase, but each works in a database of
// its own. Within a test two servers get identical arguments, which is what joins them to the same
// database.
class TestRelayInstances : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryPostgres> m_postgres;
    QTemporaryDir m_dataDir;

    // The servers' arguments for a new database.
    QStringList storeArguments()
    {
        // Creates another database on every call. A test must call this once and hand the same
        // list to both servers; with two calls they would not share any records.
        return {u"--relay-store"_s, QString::fromStdString(m_postgres->createDatabase()),
                u"--data-dir"_s, m_dataDir.path()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        try {
            // The constructor reports failure by throwing. Turned into QFAIL here, it makes Qt
            // Test leave out the test functions, which would otherwise use a null pointer.
            m_postgres = std::make_unique<TemporaryPostgres>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // The desktop streams bursts to one server while the phone long-polls the other;
    // between bursts the phone catches up, so every burst starts with its poll waiting.
    void aPhoneOnOneServerHearsTheDesktopOnTheOther()
    {
        const QStringList arguments = storeArguments();
        ServerProcess desktopSide(QStringLiteral(MERROW_SERVER_BINARY), arguments);
        ServerProcess phoneSide(QStringLiteral(MERROW_SERVER_BINARY), arguments);
        QVERIFY2(desktopSide.port() > 0, qPrintable(desktopSide.output()));
        QVERIFY2(phoneSide.port() > 0, qPrintable(phoneSide.output()));
        const std::string room = "MRW-7000";
        constexpr int kBursts = 12;
        int total = 0;
        // 1 + 2 + ... + 12 = 78 records, the count at which the phone's loop ends.
        for (int burst = 1; burst <= kBursts; ++burst)
            total += burst;

        // Atomic because the test thread watches it while the phone runs. The vector, the counter
        // and the string below are plain, so they may be read only after the join.
        std::atomic<int> received = 0;
        std::vector<int> seen;
        int emptyAnswers = 0;
        std::string failure;
        std::thread phone([&] {
            auto client = clientOf(phoneSide);
            for (std::int64_t after = 0; int(seen.size()) < total;) {
                auto result = poll(*client, room, after, 25);
                if (!result || result->status != 200) {
                    failure = result ? result->body : result.error();
                    return;
                }
                const json page = json::parse(result->body)["messages"];
                // Only a poll that waited out its 25 s comes back empty.
                if (page.empty()) ++emptyAnswers;
                for (const json &r : page) {
                    // Compares with the previous record, across pages as well. The phone only
                    // notes the failure and reads on; the check comes after the join, on the test
                    // thread.
                    if (r["id"].get<std::int64_t>() <= after) failure = "an id went back";
                    after = r["id"];
                    seen.push_back(std::stoi(r["text"].get<std::string>()));
                }
                // Published after the whole page has been stored, so reaching the expected count
                // means those records have been handled.
                received = int(seen.size());
            }
        });
        auto desktop = clientOf(desktopSide);
        // The sequence runs on across bursts: the first sends 0, the second 1 and 2, and the last
        // one ends with 77.
        for (int burst = 1, sequence = 0; burst <= kBursts; ++burst) {
            for (int i = 0; i < burst; ++i, ++sequence) {
                auto result = send(*desktop, room, sequence);
                QVERIFY(result);
                QCOMPARE(result->status, 200);
            }
            // After a burst the sequence equals the number of records sent so far, so this holds
            // the next burst back until the phone has them all.
            QTRY_COMPARE_WITH_TIMEOUT(received.load(), sequence, 60000);
        }
        phone.join();
        QVERIFY2(failure.empty(), failure.c_str());
        std::vector<int> expected(static_cast<std::size_t>(total));
        std::iota(expected.begin(), expected.end(), 0);
        // Equality with 0 to 77 checks loss, duplicates and order at once.
        QCOMPARE(seen, expected);
        QCOMPARE(emptyAnswers, 0);
    }

    // Writers keep sending to both servers while the database is killed and started
    // again: every acknowledged record is stored under its id, every other send got an
    // error answer, and both servers take sends again without being restarted.
    void theDatabaseRestartsMidBurst()
    {
        const QStringList arguments = storeArguments();
        ServerProcess first(QStringLiteral(MERROW_SERVER_BINARY), arguments);
        ServerProcess second(QStringLiteral(MERROW_SERVER_BINARY), arguments);
        QVERIFY2(first.port() > 0, qPrintable(first.output()));
        QVERIFY2(second.port() > 0, qPrintable(second.output()));
        // Lets a writer reach either server by the same index as its clients and the
        // acknowledgement counters.
        const ServerProcess *servers[] = {&first, &second};

        std::vector<std::vector<std::pair<std::int64_t, int>>> acknowledged(kWriters);
        std::atomic<int> acks = 0, unavailable = 0, otherFailures = 0;
        std::atomic<bool> restarted = false;
        // Counted for each server, so that one which recovers cannot hide another that does not.
        std::atomic<int> acksAfterRestart[2] = {0, 0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                const std::string room = "MRW-" + std::to_string(8000 + w);
                std::unique_ptr<LoopbackHttpClient> clients[] = {clientOf(first), clientOf(second)};
                // Alternately to each server; a send that failed is sent again.
                for (int sequence = 0, turn = w; sequence < 5000; ++turn) {
                    const int server = turn % 2;
                    if (restarted && acksAfterRestart[0] >= 20 && acksAfterRestart[1] >= 20) return;
                    auto result = send(*clients[server], room, sequence);
                    if (!result) {
                        ++otherFailures;
                        // A send without any answer counts as a failure, which the test does not
                        // allow; the writer still goes on with a new client.
                        clients[server] = clientOf(*servers[server]);
                        continue;
                    }
                    if (result->status == 200) {
                        // Stores the current number and then advances it, so this is the only
                        // place where a writer moves to its next record.
                        acknowledged[size_t(w)].emplace_back(
                            json::parse(result->body)["id"].get<std::int64_t>(), sequence++);
                        ++acks;
                        if (restarted) ++acksAfterRestart[server];
                    } else if (result->status == 503) {
                        // Kept apart from 429, which is only the rate limit: the test takes 503 as
                        // the sign that the servers have noticed the missing database.
                        ++unavailable;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    } else if (result->status == 429) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    } else {
                        ++otherFailures;
                    }
                }
            });
        QTRY_VERIFY_WITH_TIMEOUT(acks >= 400, 30000);
        m_postgres->stopAbruptly();
        // A total over all writers, not one each. Starting the database again before any 503 was
        // seen could let the outage pass unnoticed.
        QTRY_VERIFY_WITH_TIMEOUT(unavailable >= kWriters, 30000);
        const int acksWhileDown = acks;
        m_postgres->start();
        // Set once start() has returned, so the 20 acknowledgements wanted from each server are
        // counted from then on.
        restarted = true;
        for (auto &writer : writers)
            writer.join();
        QCOMPARE(otherFailures.load(), 0);
        QVERIFY(acksAfterRestart[0] >= 20 && acksAfterRestart[1] >= 20);
        QVERIFY(acks > acksWhileDown);

        // One server is enough for reading: what the other one accepted must be visible here too.
        auto reader = clientOf(second);
        for (int w = 0; w < kWriters; ++w) {
            const auto stored = storedIn(*reader, "MRW-" + std::to_string(8000 + w));
            // Acknowledged records in order under their ids; a record whose send failed
            // while it was being committed may be stored as well, before its resend.
            std::size_t next = 0;
            // Looks for the acknowledged records as a subsequence of the stored ones. If record 4
            // was stored as id 10 with an error answer and resent as id 11, the notes hold (11,
            // 4): id 10 is passed over and id 11 matches.
            for (std::size_t i = 0; i < stored.size(); ++i) {
                if (i > 0) QVERIFY(stored[i].first > stored[i - 1].first);
                // Equal neighbours are allowed, since a resend repeats the number under a new id;
                // a smaller number would mean records out of order.
                if (i > 0) QVERIFY(stored[i].second >= stored[i - 1].second);
                if (next < acknowledged[size_t(w)].size() &&
                    stored[i] == acknowledged[size_t(w)][next])
                    ++next;
            }
            // Reaches the full count only if each acknowledged record was found, in order and
            // under its own id.
            QCOMPARE(next, acknowledged[size_t(w)].size());
        }
    }
};

QTEST_GUILESS_MAIN(TestRelayInstances)
#include "test_relay_instances.moc"
