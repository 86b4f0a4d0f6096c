#pragma once

#include "BatchQueue.h"
#include "KnownRooms.h"
#include "RelayStore.h"
#include "RoomRecordIds.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

struct sqlite3;

namespace relay {

class SqliteConnection;

// The relay's rooms and records in one SQLite file (WAL), the embedded store of a single
// server. The store gives the ids itself from blocks it reserves in the file, so only a
// block's first commit writes the mark; after a restart the rest of the last block counts
// as given (ids grow across a crash and are never reused). One writer connection behind
// a mutex; every thread that reads has a reader connection of its own, so polls on the
// server's threads never wait for one another. As this process writes every record, it
// keeps each room's record ids in memory (read from the file when it opens), and the
// file has no index of records by room or by time: an append writes only the last
// pages of the records, not a page of its room's, a poll reads its records by id (with
// nothing new, nothing), and records expire in id order, as ids grow with time. Writes
// (appends, new rooms, activity) are committed in groups by a thread of the store's:
// each commit takes every write queued while the one before it ran. A write returns,
// or its appendLater() callback is called, only once it is committed; a second thread
// calls back (answering sends wakes their connections' threads), so the next commit
// need not wait for it.
//
// The WAL stays small under any load: reads are short transactions (no statement is left
// stepping); once the WAL holds kWalCheckpointBytes a thread copies it back beside the
// writer, then restarts it with writes held only for what came meanwhile, waiting the few
// milliseconds older readers need (should commits outrun it, the committing thread
// restarts the WAL itself at three times that size); it truncates the WAL once the store has been idle for
// kIdleCheckpointAfter. Deletes run in small batches, so no single transaction writes a
// large WAL either.
class SqliteRelayStore final : public RelayStore {
public:
    static constexpr std::int64_t kWalCheckpointBytes = 16 << 20;
    // A WAL this many times as large holds writes until the committing thread has
    // restarted it.
    static constexpr int kWalHoldWritesFactor = 3;
    static constexpr std::chrono::milliseconds kIdleCheckpointAfter{1000};
    // How long the committing and calling-back threads stay awake for further work.
    static constexpr std::chrono::microseconds kAwakeAfterCommit{200};
    static constexpr std::int64_t kIdsReservedAtOnce = 4096;

    explicit SqliteRelayStore(const std::filesystem::path &file);
    ~SqliteRelayStore() override;

    using RelayStore::admit;
    bool admit(std::string_view room, std::int64_t now,
               const std::function<void(std::int64_t now)> &touchDue) override;
    void touch(std::string_view room, std::int64_t now) override;
    void bind(std::string_view room, std::int64_t now) override;
    std::int64_t lastId() override;
    std::int64_t append(std::string_view room, const RelayRecord &record,
                        std::int64_t now) override;
    void appendLater(std::string room, RelayRecord record, std::int64_t now, bool bindRoom,
                     Committed committed) override;
    std::vector<RelayRecord> after(std::string_view room, std::int64_t afterId,
                                   int limit = kPageSize) override;
    int clear(std::string_view room) override;
    int sweep(std::int64_t idleBefore, std::int64_t recordsBefore) override;

private:
    struct Writer;
    struct Reader;
    struct PendingWrite;

    struct Deleted {
        int records = 0;
        bool room = false;
    };

    // The calling thread's reader, opened on its first read.
    Reader &reader();

    // Queues the write for the next group commit and waits for it; an append's new id.
    std::int64_t write(PendingWrite pending);
    void queue(std::vector<PendingWrite> writes);
    void commitUntilStopped();
    void tellUntilStopped();
    // Sets each write's id or error.
    void commit(std::vector<PendingWrite> &batch);
    // Deletes the records created before `time`, kDeleteBatch to a transaction.
    void expireRecordsBefore(std::int64_t time);
    // Deletes the room's records, kDeleteBatch to a transaction; given `idleBefore`, only
    // while the room has been idle since, and then the room with its last records.
    Deleted deleteRoomRecords(std::string_view room, std::optional<std::int64_t> idleBefore);
    static int onWalCommit(void *store, sqlite3 *db, const char *, int walPages);
    // Copies the WAL back and starts it anew (a SQLITE_CHECKPOINT_ mode); false when a
    // reader kept it.
    bool resetWal(int mode);
    // Restarts the WAL once it holds kWalCheckpointBytes, truncates it once the store has
    // been idle for kIdleCheckpointAfter.
    void checkpointInTheBackground();

    const std::filesystem::path m_file;
    const std::uint64_t m_serial; // tells the readers' threads this store from others
    std::unique_ptr<Writer> m_writer;
    std::unique_ptr<SqliteConnection> m_checkpointer; // copies the WAL back beside the writer
    std::mutex m_writerMutex;
    std::unordered_map<std::thread::id, std::unique_ptr<Reader>> m_readers;
    std::mutex m_readersMutex;

    BatchQueue<PendingWrite> m_pendingWrites;
    BatchQueue<PendingWrite> m_committedWrites; // to have their callbacks called
    std::thread m_committer;
    std::thread m_teller;

    // Kept here, as this process gives every id; changed only under m_writerMutex.
    std::atomic<std::int64_t> m_lastId = 0;
    std::int64_t m_reservedIds = 0; // every id up to it may be given without a write
    RoomRecordIds m_recordIds;
    KnownRooms m_knownRooms;

    int m_walCheckpointPages = 0;
    std::atomic<bool> m_walWritten = false;
    std::atomic<std::chrono::steady_clock::rep> m_lastWrite = 0;
    std::mutex m_idleMutex;
    std::condition_variable m_idleWake;
    bool m_restartDue = false;
    bool m_stopping = false;
    std::thread m_idleCheckpointer;
};

} // namespace relay
