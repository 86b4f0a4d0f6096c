// What only the embedded SQLite store does: its file kept across restarts and older
// files taken over, its WAL bounded. The behaviour all stores share is in
// test_relay_stores.
#include "RelayRecords.h"
#include "Sqlite.h"
#include "SqliteRelayStore.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <limits>
#include <thread>

using relay::RelayRecord;
using relay::SqliteRelayStore;

// The tests share one path, relay.sqlite3 in m_dir, and cleanup() deletes it after each, so every
// test starts with no database. Most tests open a store in an inner scope and let it close before
// opening the same file again; that close and reopen is what stands in for a restart of the relay.
class TestRelayStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::filesystem::path file() const
    {
        return (m_dir.path() + QStringLiteral("/relay.sqlite3")).toStdString();
    }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        // The WAL and shared-memory files belong to the database beside them and have to go with
        // it, or the next test's new file would find an earlier test's log next to it. Removing a
        // file that is not there only returns false, so a clean close that already dropped them
        // does no harm.
        std::filesystem::remove(file());
        std::filesystem::remove(file().string() + "-wal");
        std::filesystem::remove(file().string() + "-shm");
    }

    void recordsAndBindingsSurviveReopening()
    {
        // The highest id given before the reopening. It is declared outside the inner scope
        // because the reopened store is measured against it.
        std::int64_t last = 0;
        {
            SqliteRelayStore store(file());
            store.bind("MRW-1000", 100);
            store.append("MRW-1000", streamChunkRecord("first"), 100);
            last = store.append("MRW-1000", streamChunkRecord("second"), 100);
            store.clear("MRW-1000");
            // The maximum is taken so that last is an upper bound even if the append after clear()
            // got a smaller id than "second". The check that nothing lies after last then holds
            // for whichever was higher.
            last = std::max(last, store.append("MRW-1000", streamChunkRecord("third"), 100));
        }
        SqliteRelayStore reopened(file());
        QVERIFY(reopened.admit("MRW-1000", 101)); // the room's highest id read with it
        const auto records = reopened.after("MRW-1000", 0);
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records.front().text, std::string("third"));
        QCOMPARE(records.front().payloadJson,
                 std::string(R"({"type":"stream_chunk","chunk":"third"})"));
        QVERIFY(reopened.after("MRW-1000", last).empty());
        // A new id must lie above the old highest one, or a client polling on from last would miss
        // the record. The next line polls in just that way and expects exactly the new one.
        QVERIFY(reopened.append("MRW-1000", streamChunkRecord("fourth"), 101) > last);
        QCOMPARE(reopened.after("MRW-1000", last).size(), size_t(1));
    }

    // Each row gives the SQL that builds an older layout with one room in it, and the name that
    // room has there. The test adds the same records to each, so the rows differ only in tables,
    // indexes and user_version.
    void anOlderFileKeepsItsRoomsAndRecords_data()
    {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("room");
        const QByteArray records =
            "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " room TEXT NOT NULL REFERENCES rooms(code), sender TEXT NOT NULL,"
            " type TEXT NOT NULL, text TEXT NOT NULL, payload TEXT NOT NULL,"
            " created_at INTEGER NOT NULL);";
        // Before rooms were told apart by key: one key per code.
        QTest::newRow("one key per code")
            << "CREATE TABLE rooms(code TEXT PRIMARY KEY, key_hash BLOB NOT NULL,"
               " created_at INTEGER NOT NULL, last_active INTEGER NOT NULL) WITHOUT ROWID;"
               "INSERT INTO rooms VALUES ('MRW-1000', X'01AB', 100, 100);" +
                   records
            << QByteArray("MRW-1000");
        // Rooms are already named by code and key here, so the name stays as it is. What must go
        // are the two indexes on records and the AUTOINCREMENT.
        QTest::newRow("records indexed by room and by time")
            << "CREATE TABLE rooms(code TEXT PRIMARY KEY,"
               " created_at INTEGER NOT NULL, last_active INTEGER NOT NULL) WITHOUT ROWID;"
               "CREATE INDEX rooms_last_active ON rooms(last_active);"
               "INSERT INTO rooms VALUES ('MRW-1000/01ab', 100, 100);" +
                   records +
                   "CREATE INDEX records_room_id ON records(room, id);"
                   "CREATE INDEX records_created_at ON records(created_at);"
                   "PRAGMA user_version = 1;"
            << QByteArray("MRW-1000/01ab");
        QTest::newRow("ids from SQLite's sequence")
            << "CREATE TABLE rooms(code TEXT PRIMARY KEY,"
               " created_at INTEGER NOT NULL, last_active INTEGER NOT NULL) WITHOUT ROWID;"
               "CREATE INDEX rooms_last_active ON rooms(last_active);"
               "INSERT INTO rooms VALUES ('MRW-1000/01ab', 100, 100);" +
                   records + "PRAGMA user_version = 2;"
            << QByteArray("MRW-1000/01ab");
    }

    void anOlderFileKeepsItsRoomsAndRecords()
    {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, room);
        {
            relay::SqliteConnection old(file());
            // Id 12 is inserted and deleted again, so the highest record left is 9 while SQLite's
            // AUTOINCREMENT sequence still remembers 12. Taking over the file by looking at the
            // records alone would give out 10 to 12 a second time.
            old.exec("PRAGMA journal_mode=WAL;" + schema + "INSERT INTO records VALUES (5, '" +
                     room + "', 'mobile', 'live_chat', 'hi', '{}', 100), (9, '" + room +
                     "', 'mac', 'live_chat', 'yo', '{}', 100), (12, '" + room +
                     "', 'mac', 'live_chat', 'gone', '{}', 100);"
                     "DELETE FROM records WHERE id = 12;");
        }
        SqliteRelayStore store(file());
        // In the first row the room was stored as MRW-1000 with the key hash X'01AB'. It must now
        // answer to the code, a slash and the hash in lower-case hex, with records 5 and 9 moved
        // along with it.
        QVERIFY(store.admit("MRW-1000/01ab", 101));
        QCOMPARE(idsOf(store.after("MRW-1000/01ab", 0)), (std::vector<std::int64_t>{5, 9}));
        QCOMPARE(store.lastId(), std::int64_t(12));
        QVERIFY(store.append("MRW-1000/01ab", streamChunkRecord("new"), 101) > 12);
        store.bind("MRW-1000/ffff", 101); // the same code under another key
        QVERIFY(store.after("MRW-1000/ffff", 0).empty());
        // Indexes of records would cost every append a page of its room's again, and
        // SQLite's sequence a page of its own.
        relay::SqliteConnection check(file());
        // Counts what is left of the old layout in SQLite's own schema table. Indexes that SQLite
        // makes for itself have a NULL sql and are not counted; the second half of the OR finds a
        // records table still declared with AUTOINCREMENT.
        relay::SqliteStatement costly(
            check.handle(), "SELECT count(*) FROM sqlite_master WHERE tbl_name = 'records' AND "
                            "(type = 'index' AND sql IS NOT NULL OR sql LIKE '%AUTOINCREMENT%')");
        QVERIFY(costly.step());
        QCOMPARE(costly.integer(0), std::int64_t(0));
        costly.reset();
    }

    // Every record deleted before the store closed, an id once given is still never
    // given again, also past a block of reserved ids.
    void idsKeepGrowingAcrossReopening()
    {
        std::int64_t last = 0;
        // The middle round takes ten ids more than one reserved block holds, so it has to cross
        // into another block. The short rounds on either side check a reopening after a barely
        // used block and after a crossed one.
        for (const int records : {2, int(SqliteRelayStore::kIdsReservedAtOnce) + 10, 2}) {
            SqliteRelayStore store(file());
            store.bind("MRW-1000", 100);
            // Starts at the largest value so that the first id told replaces it. Both counters are
            // atomic because the callbacks may run on a thread of the store's, and they are
            // captured by reference, so the round must not end before left reaches 0.
            std::atomic<std::int64_t> lowest = std::numeric_limits<std::int64_t>::max();
            std::atomic<int> left = records;
            for (int i = 0; i < records; ++i)
                store.appendLater("MRW-1000", streamChunkRecord("r"), 100, false,
                                  [&](std::int64_t id, std::exception_ptr) {
                                      // An atomic minimum: when another callback changes lowest
                                      // first, the failed exchange reloads low, and the loop ends
                                      // once id is no longer the smaller.
                                      for (auto low = lowest.load();
                                           id < low && !lowest.compare_exchange_weak(low, id);) {
                                      }
                                      // Counted down only after lowest is updated, so when the
                                      // test sees 0 the minimum is final.
                                      --left;
                                  });
            QTRY_COMPARE(left.load(), 0);
            QVERIFY(lowest > last);
            // Read before clear(), which leaves the file without a record to derive the highest id
            // from. The next round must start above this value all the same.
            last = store.lastId();
            QCOMPARE(store.clear("MRW-1000"), records);
        }
    }

    // Polls keep reading while sends keep writing: the WAL must still be copied back and
    // restarted, and emptied once the relay falls idle.
    void theWalStaysBoundedUnderSustainedSendsAndPolls()
    {
        constexpr std::uintmax_t kWalLimit = 64u << 20;
        constexpr int kWriters = 4;
        // 4 writers times 700 records of a little over 40 KiB come to about 115 million bytes,
        // well past the 64 MiB limit. A WAL that was only ever appended to would therefore fail
        // the test.
        constexpr int kEach = 700; // about 110 MB of records in all
        SqliteRelayStore store(file());
        for (int t = 0; t < kWriters; ++t)
            store.bind("MRW-" + std::to_string(1000 + t), 100);
        const std::string wal = file().string() + "-wal";
        // A missing file counts as 0 bytes, so the final check accepts a WAL that was truncated as
        // well as one that was removed.
        const auto walSize = [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(wal, error);
            return error ? std::uintmax_t(0) : size;
        };
        const RelayRecord big{0, "mac", "stream_chunk", std::string(16 * 1024, 't'),
                              "{\"chunk\":\"" + std::string(24 * 1024, 'p') + "\"}"};

        std::atomic<std::uintmax_t> largestWal = 0;
        std::atomic<int> writersLeft = kWriters;
        std::vector<std::thread> threads;
        for (int t = 0; t < kWriters; ++t) {
            threads.emplace_back([&, t] {
                const std::string room = "MRW-" + std::to_string(1000 + t);
                for (int i = 0; i < kEach; ++i) {
                    store.append(room, big, 100);
                    largestWal = std::max(largestWal.load(), walSize());
                }
                --writersLeft;
            });
            threads.emplace_back([&, t] {
                const std::string room = "MRW-" + std::to_string(1000 + t);
                std::int64_t after = 0;
                // Each reader follows one writer's room in pages of 20 until the last writer is
                // done, so read transactions keep overlapping the writes and the copying back of
                // the WAL.
                while (writersLeft > 0) {
                    store.admit(room, 100);
                    const auto page = store.after(room, after, 20);
                    if (!page.empty()) after = page.back().id;
                }
            });
        }
        // Joined before the first check, because a failing QVERIFY returns from the function and
        // destroying a thread that is still joinable ends the process.
        for (auto &thread : threads)
            thread.join();

        QVERIFY2(largestWal < kWalLimit, std::to_string(largestWal).c_str());
        QTRY_COMPARE_WITH_TIMEOUT(walSize(), std::uintmax_t(0), 10000);
        // Walks each room page by page, moving on from the last id until a page comes back empty.
        // The total must be 4 * 700 = 2800, so keeping the WAL small has cost no record.
        std::int64_t stored = 0;
        for (int t = 0; t < kWriters; ++t)
            for (std::int64_t after = 0;;) {
                const auto page = store.after("MRW-" + std::to_string(1000 + t), after);
                if (page.empty()) break;
                stored += std::int64_t(page.size());
                after = page.back().id;
            }
        QCOMPARE(stored, std::int64_t(kWriters * kEach));
    }
};

// Runs the tests under a QCoreApplication, without a display. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRelayStore)
#include "test_relay_store.moc"
