// What every relay store does, one test body run against each: the embedded SQLite file
// and a PostgreSQL server of the test's own.
#include "PostgresRelayStore.h"
#include "RelayRecords.h"
#include "SqliteRelayStore.h"
#include "TemporaryPostgres.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using relay::RelayRecord;
using relay::RelayStore;

namespace {
// 86,400: the times handed to the stores are in seconds.
constexpr std::int64_t kDay = 24 * 60 * 60;
} // namespace

// The global data table makes Qt Test run every test function once per kind of store. The
// PostgreSQL server is started once for the whole run, while init() gives each test a new
// directory and a new database, so no test sees another's rooms or ids. Tests reach the store only
// through the RelayStore interface that store() returns.
class TestRelayStores : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryPostgres> m_postgres;
    // Replaced before each test, which deletes the former directory with its SQLite file. By then
    // the store that used it is gone, being a local of the test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_database;

    // A new, empty store of the row's kind.
    std::unique_ptr<RelayStore> store()
    {
        QFETCH_GLOBAL(QString, kind);
        if (kind == QStringLiteral("sqlite"))
            return std::make_unique<relay::SqliteRelayStore>(
                (m_dir->path() + QStringLiteral("/relay.sqlite3")).toStdString());
        return std::make_unique<relay::PostgresRelayStore>(m_database, 4);
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    void initTestCase()
    {
        // An exception must not leave a test function, so it is turned into a failure with its
        // message. Qt Test runs no test function after initTestCase fails, so init() does not meet
        // a null m_postgres.
        try {
            m_postgres = std::make_unique<TemporaryPostgres>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_database = m_postgres->createDatabase();
    }

    void pollsPageOldestFirstWithinOneRoom()
    {
        // The local variable hides the method of the same name, already within its own
        // initializer, hence this->.
        const auto store = this->store();
        store->bind("MRW-1000", 100);
        store->bind("MRW-2000", 100);
        std::vector<std::int64_t> appended;
        std::int64_t otherRoom = 0;
        // The two rooms take turns, so the ids of one room have gaps where the other's lie. The
        // last id of all belongs to MRW-2000, which later tells the store's highest id from the
        // room's.
        for (int i = 0; i < 1200; ++i) {
            appended.push_back(
                store->append("MRW-1000", streamChunkRecord(std::to_string(i)), 100));
            otherRoom = store->append("MRW-2000", streamChunkRecord("other"), 100);
        }
        // is_sorted alone would accept equal neighbours; with adjacent_find finding none, the ids
        // are strictly increasing.
        QVERIFY(std::is_sorted(appended.begin(), appended.end()));
        QVERIFY(std::adjacent_find(appended.begin(), appended.end()) == appended.end());

        std::vector<RelayRecord> seen;
        std::int64_t after = 0;
        // Reads as a client does, going on from the last id of each page. The empty page is the
        // end mark; a page shorter than kPageSize is not taken for one.
        for (;;) {
            auto page = store->after("MRW-1000", after);
            QVERIFY(page.size() <= size_t(RelayStore::kPageSize));
            if (page.empty()) break;
            after = page.back().id;
            seen.insert(seen.end(), page.begin(), page.end());
        }
        QCOMPARE(idsOf(seen), appended);
        for (int i = 0; i < 1200; ++i)
            QCOMPARE(seen[size_t(i)].text, std::to_string(i));
        // The id passed is exclusive: reading on from the record with text "599" starts at "600".
        QCOMPARE(store->after("MRW-1000", appended[599]).front().id, appended[600]);
        QCOMPARE(store->lastId(), otherRoom);
        // 600 records remain after this one, and the page must still be cut at kPageSize. Its
        // lastId is the highest id in the whole store, not that of the room or of the page.
        const auto page = store->page("MRW-1000", appended[599]);
        QCOMPARE(page.records.size(), size_t(RelayStore::kPageSize));
        QCOMPARE(page.records.front().text, std::string("600"));
        QCOMPARE(page.lastId, otherRoom);
        // A room that was never bound gives an empty page rather than an error, and still reports
        // the store's highest id.
        const auto none = store->page("MRW-3000", 0);
        QVERIFY(none.records.empty());
        QCOMPARE(none.lastId, otherRoom);
    }

    void recordsComeBackByteForByte()
    {
        const auto store = this->store();
        store->bind("MRW-1000", 100);
        // JSON strings may hold any character, NUL and emoji included.
        const RelayRecord sent{0, "mobile", std::string("t\0pe", 4),
                               std::string("a\0b \xF0\x9F\x98\x80 \"quoted\"", 17),
                               R"({"chunk":"\u0000","n":[1,2.5,null]})"};
        const std::int64_t id = store->append("MRW-1000", sent, 100);
        const auto stored = store->after("MRW-1000", 0);
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0].id, id);
        QCOMPARE(stored[0].sender, sent.sender);
        QCOMPARE(stored[0].type, sent.type);
        QCOMPARE(stored[0].text, sent.text);
        QCOMPARE(stored[0].payloadJson, sent.payloadJson);
    }

    void clearEmptiesOneRoomAndIdsKeepGrowing()
    {
        const auto store = this->store();
        QCOMPARE(store->lastId(), std::int64_t(0));
        store->bind("MRW-1000", 100);
        store->bind("MRW-2000", 100);
        store->append("MRW-1000", streamChunkRecord("a"), 100);
        const std::int64_t last = store->append("MRW-1000", streamChunkRecord("b"), 100);
        store->append("MRW-2000", streamChunkRecord("kept"), 100);

        // clear() returns how many records it deleted, here "a" and "b". The other room keeps its
        // one.
        QCOMPARE(store->clear("MRW-1000"), 2);
        QVERIFY(store->after("MRW-1000", 0).empty());
        QCOMPARE(store->after("MRW-2000", 0).size(), size_t(1));
        // MRW-1000 is empty now, so its next id cannot be derived from its own records; it must
        // still pass the id of "b".
        QVERIFY(store->append("MRW-1000", streamChunkRecord("c"), 100) > last);
    }

    // Sends queued without waiting: each is told its id once committed; the first binds
    // its room; one to an unbound room fails.
    void appendsQueuedWithoutWaitingAreToldTheirIds()
    {
        const auto store = this->store();
        // Guards ids and failures, which the callback may change on another thread while the test
        // waits.
        std::mutex mutex;
        std::condition_variable told;
        std::vector<std::int64_t> ids;
        int failures = 0;
        // Called once per send, with either an id or an exception. Only a null exception makes the
        // id count.
        const auto tell = [&](std::int64_t id, std::exception_ptr failure) {
            std::lock_guard lock(mutex);
            if (failure)
                ++failures;
            else
                ids.push_back(id);
            told.notify_all();
        };
        // Waits until successes and failures together reach the count, and gives false after 10
        // seconds. A lost callback thus fails the test instead of hanging it.
        const auto toldOf = [&](std::size_t count) {
            std::unique_lock lock(mutex);
            return told.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return ids.size() + std::size_t(failures) == count; });
        };
        // The flag true lets this send bind its room. Its commit is awaited before the others go
        // out, since they pass false and need the room to exist.
        store->appendLater("MRW-1000", streamChunkRecord("0"), 100, true, tell);
        QVERIFY(toldOf(1));
        for (int i = 1; i < 20; ++i)
            store->appendLater("MRW-1000", streamChunkRecord(std::to_string(i)), 100, false, tell);
        store->appendLater("MRW-2000", streamChunkRecord("unbound"), 100, false, tell);
        // 1 binding send, 19 more to the same room and 1 to the unbound room make 21 answers.
        QVERIFY(toldOf(21));
        QCOMPARE(failures, 1);
        QVERIFY(store->admit("MRW-1000", 100));
        // The failed send must not have bound its room on the way.
        QVERIFY(!store->admit("MRW-2000", 100));
        const auto records = store->after("MRW-1000", 0);
        // The order among queued sends is not asserted, only that 20 different texts arrived. The
        // ids are sorted for the same reason before they are compared with the records, which come
        // back in id order.
        std::set<std::string> texts;
        for (const auto &record : records)
            texts.insert(record.text);
        QCOMPARE(texts.size(), std::size_t(20));
        std::sort(ids.begin(), ids.end());
        QCOMPARE(idsOf(records), ids);
    }

    void onlyBoundRoomsAreAdmitted()
    {
        const auto store = this->store();
        QVERIFY(!store->admit("MRW-1000/aa", 100));
        store->bind("MRW-1000/aa", 100);
        QVERIFY(store->admit("MRW-1000/aa", 101));
        // The part after the slash counts: binding MRW-1000 under aa admits nobody under bb.
        QVERIFY(!store->admit("MRW-1000/bb", 102));
        store->bind("MRW-1000/aa", 103); // already there: nothing changes
        // clear() removes the records but not the binding, so the room is still admitted
        // afterwards.
        store->clear("MRW-1000/aa");
        QVERIFY(store->admit("MRW-1000/aa", 104));
    }

    void activityIsRecordedAtMostOnceAMinute()
    {
        const auto store = this->store();
        store->bind("MRW-1000", 1000);
        std::vector<std::int64_t> due;
        // The store only reports through the callback that a touch is due, and the caller performs
        // it. Bound at 1000, the room is 30 s old at 1030, so nothing is due; at 1061 it is 61 s
        // and gets touched. At 1100 only 39 s have passed since then, and at 1122 again 61 s.
        const auto admitAt = [&](std::int64_t now) {
            return store->admit("MRW-1000", now, [&](std::int64_t at) {
                due.push_back(at);
                store->touch("MRW-1000", at);
            });
        };
        QVERIFY(admitAt(1030));
        QVERIFY(admitAt(1061));
        QVERIFY(admitAt(1100));
        QVERIFY(admitAt(1122));
        QCOMPARE(due, (std::vector<std::int64_t>{1061, 1122}));
    }

    void sweepExpiresIdleRoomsWithTheirRecords()
    {
        const auto store = this->store();
        const std::int64_t start = 1'000'000;
        store->bind("MRW-1000", start);
        store->append("MRW-1000", streamChunkRecord("old"), start);
        store->bind("MRW-2000", start);
        store->append("MRW-2000", streamChunkRecord("stale"), start); // in a room still used
        const std::int64_t keptId =
            store->append("MRW-2000", streamChunkRecord("recent"), start + kDay - 5);
        QVERIFY(store->admit("MRW-2000", start + kDay - 5)); // activity inside the day

        // Both cut-offs become start + 1. MRW-1000 was last active at start and expires; MRW-2000
        // was active at start + 86,395 and stays. Its record "stale", written at start, goes by
        // its own age, while "recent" is kept. The result 1 counts the expired room.
        const std::int64_t now = start + kDay + 1;
        QCOMPARE(store->sweep(now - kDay, now - kDay), 1);

        QVERIFY(store->after("MRW-1000", 0).empty());
        // An expired room is as unknown as one never bound: appending throws and admit() refuses,
        // until bind() makes it anew.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 store->append("MRW-1000", streamChunkRecord("x"), now));
        QVERIFY(!store->admit("MRW-1000", now));
        store->bind("MRW-1000", now);
        QCOMPARE(idsOf(store->after("MRW-2000", 0)), std::vector<std::int64_t>{keptId});
        QVERIFY(store->admit("MRW-2000", now));
        // Ids are never reused, not even in a room bound again after expiry.
        QVERIFY(store->append("MRW-1000", streamChunkRecord("fresh"), now) > keptId);
    }

    // A phone reading on from the last id it saw while desktops write at once: it must
    // see every record once, so no record may appear later under a smaller id.
    void concurrentWritersAndAReaderLoseNothing()
    {
        const auto store = this->store();
        store->bind("MRW-1000", 100);
        constexpr int kThreads = 8;
        constexpr int kEach = 150;
        // The reader thread has seen and after to itself while it runs, and the test's own thread
        // uses them only after joining it. That is why they need no lock.
        std::vector<std::string> seen;
        std::int64_t after = 0;
        // One page on from the last record seen; false when there was none.
        const auto readOn = [&] {
            const auto page = store->after("MRW-1000", after);
            for (const auto &r : page)
                seen.push_back(r.text);
            if (!page.empty()) after = page.back().id;
            return !page.empty();
        };
        std::atomic<bool> writing = true;
        std::thread reader([&] {
            while (writing)
                readOn();
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i)
                    store->append("MRW-1000",
                                  streamChunkRecord(std::to_string(t) + ":" + std::to_string(i)),
                                  100);
            });
        // The order matters: first the writers finish, then the flag stops the reader, and only
        // after its join does this thread read on. The reader may have stopped short of the last
        // pages, so the rest is drained here.
        for (auto &thread : threads)
            thread.join();
        writing = false;
        reader.join();
        while (readOn()) {
        }
        // 8 threads times 150 records make 1200. The count alone could hide a lost record behind
        // one seen twice, so the texts, such as "3:17", must also all be different.
        QCOMPARE(seen.size(), size_t(kThreads * kEach));
        QCOMPARE(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
    }
};

QTEST_GUILESS_MAIN(TestRelayStores)
#include "test_relay_stores.moc"
