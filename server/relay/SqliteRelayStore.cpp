#include "SqliteRelayStore.h"

#include "Sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <future>
#include <optional>
#include <utility>

namespace relay {

namespace {
// Activity is written at most this often per room, so polls stay read-only.
constexpr std::int64_t kActivityResolutionSeconds = 60;

// WAL lets polls read while a send writes; NORMAL keeps every committed record
// through a crash of the process (only a power loss may drop the last commits).
constexpr const char *kConnectionSetup = "PRAGMA journal_mode=WAL;"
                                         "PRAGMA synchronous=NORMAL;"
                                         "PRAGMA foreign_keys=ON;";
// The writer checks a record's room itself: with the reference enforced, every room
// deleted would search the records, which have no index by room.
constexpr const char *kWriterSetup = "PRAGMA journal_mode=WAL;"
                                     "PRAGMA synchronous=NORMAL;"
                                     "PRAGMA foreign_keys=OFF;";
constexpr const char *kRecordColumns = "("
                                       " id INTEGER PRIMARY KEY,"
                                       " room TEXT NOT NULL REFERENCES rooms(code),"
                                       " sender TEXT NOT NULL,"
                                       " type TEXT NOT NULL,"
                                       " text TEXT NOT NULL,"
                                       " payload TEXT NOT NULL,"
                                       " created_at INTEGER NOT NULL);";
// The longest a WAL grown too large holds writes for its restart; beyond it (a reader
// that never ends) the next commit tries again.
constexpr std::chrono::seconds kHoldWritesAtMost{5};
// Rows per delete transaction: a clear or a sweep of a huge room writes a small WAL.
constexpr int kDeleteBatch = 1000;

std::chrono::steady_clock::rep steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
} // namespace

struct SqliteRelayStore::Writer {
    SqliteConnection connection;
    SqliteStatement bindRoom;
    SqliteStatement touchRoom;
    SqliteStatement roomExists;
    SqliteStatement insertRecord;
    SqliteStatement reserveIds;
    SqliteStatement deleteRecord;
    SqliteStatement firstRecordSince;
    SqliteStatement expireRecordsBelow;
    SqliteStatement idleRooms;
    SqliteStatement isIdle;
    SqliteStatement deleteRoom;

    explicit Writer(const std::filesystem::path &file)
        : connection(prepareSchema(file), kWriterSetup),
          bindRoom(connection.handle(), "INSERT OR IGNORE INTO rooms(code, created_at, "
                                        "last_active) VALUES (?1, ?2, ?2)"),
          touchRoom(connection.handle(),
                    "UPDATE rooms SET last_active = ?2 WHERE code = ?1 AND last_active < ?2"),
          roomExists(connection.handle(), "SELECT 1 FROM rooms WHERE code = ?1"),
          // One row: unlike INSERT ... SELECT, it needs no statement journal, which would
          // copy the page it changes first.
          insertRecord(connection.handle(),
                       "INSERT INTO records(id, room, sender, type, text, payload, created_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
          reserveIds(connection.handle(), "UPDATE record_ids SET reserved = ?1"),
          deleteRecord(connection.handle(), "DELETE FROM records WHERE id = ?1"),
          // Ids grow with time: the records before the first one this new are the older.
          firstRecordSince(connection.handle(),
                           "SELECT id FROM records WHERE created_at >= ?1 ORDER BY id LIMIT 1"),
          expireRecordsBelow(connection.handle(),
                             "DELETE FROM records WHERE id IN (SELECT id FROM records "
                             "WHERE id < ?1 ORDER BY id LIMIT " +
                                 std::to_string(kDeleteBatch) + ")"),
          idleRooms(connection.handle(), "SELECT code FROM rooms WHERE last_active < ?1 LIMIT " +
                                             std::to_string(kDeleteBatch)),
          isIdle(connection.handle(), "SELECT 1 FROM rooms WHERE code = ?1 AND last_active < ?2"),
          deleteRoom(connection.handle(), "DELETE FROM rooms WHERE code = ?1")
    {
    }

    static const std::filesystem::path &prepareSchema(const std::filesystem::path &file)
    {
        SqliteConnection setup(file, kConnectionSetup);
        const std::int64_t version = schemaVersion(setup);
        if (version == 0 && hasTable(setup, "rooms")) keyRoomsByCodeAndKey(setup);
        setup.exec("CREATE TABLE IF NOT EXISTS rooms("
                   " code TEXT PRIMARY KEY," // the room id: code, '/', key digest in hex
                   " created_at INTEGER NOT NULL,"
                   " last_active INTEGER NOT NULL) WITHOUT ROWID;"
                   "CREATE INDEX IF NOT EXISTS rooms_last_active ON rooms(last_active);"
                   // Files of version 1 indexed records by room and by time, which cost
                   // every append a page of its room's; each room's ids are now kept in
                   // memory and records expire in id order.
                   "DROP INDEX IF EXISTS records_room_id;"
                   "DROP INDEX IF EXISTS records_created_at;");
        if (version < 3 && hasTable(setup, "records")) giveIdsFromReservedBlocks(setup);
        setup.exec((std::string("CREATE TABLE IF NOT EXISTS records") + kRecordColumns +
                    // Every id up to `reserved` may have been given.
                    "CREATE TABLE IF NOT EXISTS record_ids(reserved INTEGER NOT NULL);"
                    "INSERT INTO record_ids SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM record_ids);"
                    "PRAGMA user_version = 3;")
                       .c_str());
        return file;
    }

    static std::int64_t schemaVersion(SqliteConnection &connection)
    {
        SqliteStatement version(connection.handle(), "PRAGMA user_version");
        SqliteStatementReset done(version);
        return version.step() ? version.integer(0) : 0;
    }

    static bool hasTable(SqliteConnection &connection, std::string_view name)
    {
        SqliteStatement table(connection.handle(),
                              "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
        SqliteStatementReset done(table);
        return table.bind(1, name).step();
    }

    // A file from before rooms were told apart by key: a room held one key per code.
    // Its rooms and records move to the ids of the keys they were bound to.
    static void keyRoomsByCodeAndKey(SqliteConnection &connection)
    {
        rebuild(connection, "CREATE TABLE rooms_by_key("
                            " code TEXT PRIMARY KEY,"
                            " created_at INTEGER NOT NULL,"
                            " last_active INTEGER NOT NULL) WITHOUT ROWID;"
                            "INSERT INTO rooms_by_key SELECT code || '/' || lower(hex(key_hash)),"
                            " created_at, last_active FROM rooms;"
                            "UPDATE records SET room = (SELECT rooms.code || '/' || "
                            " lower(hex(rooms.key_hash)) FROM rooms WHERE rooms.code = records.room)"
                            " WHERE room IN (SELECT code FROM rooms);"
                            "DROP TABLE rooms;"
                            "ALTER TABLE rooms_by_key RENAME TO rooms;");
    }

    // Files up to version 2 took ids from SQLite's AUTOINCREMENT sequence, whose row every
    // commit rewrote. The records move to a table whose ids the store gives, and the
    // sequence's mark becomes the first reservation.
    static void giveIdsFromReservedBlocks(SqliteConnection &connection)
    {
        rebuild(connection,
                std::string("CREATE TABLE records_given_ids") + kRecordColumns +
                    "INSERT INTO records_given_ids SELECT id, room, sender, type, text,"
                    " payload, created_at FROM records;"
                    "CREATE TABLE record_ids(reserved INTEGER NOT NULL);"
                    "INSERT INTO record_ids SELECT max("
                    " coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'records'), 0),"
                    " coalesce((SELECT max(id) FROM records), 0));"
                    "DROP TABLE records;"
                    "ALTER TABLE records_given_ids RENAME TO records;");
    }

    // Runs `sql` in one transaction with references unchecked, as tables are replaced.
    static void rebuild(SqliteConnection &connection, const std::string &sql)
    {
        connection.exec("PRAGMA foreign_keys = OFF");
        SqliteTransaction transaction(connection);
        connection.exec(sql.c_str());
        transaction.commit();
        connection.exec("PRAGMA foreign_keys = ON");
    }
};

struct SqliteRelayStore::Reader {
    SqliteConnection connection;
    SqliteStatement roomActivity;
    SqliteStatement record;

    explicit Reader(const std::filesystem::path &file)
        : connection(file, kConnectionSetup),
          roomActivity(connection.handle(), "SELECT last_active FROM rooms WHERE code = ?1"),
          record(connection.handle(),
                 "SELECT sender, type, text, payload FROM records WHERE id = ?1")
    {
    }
};

namespace {
// Tells stores apart whatever their addresses: a store made where an earlier one was
// must not find that one's readers.
std::atomic<std::uint64_t> gLastStoreSerial = 0;
} // namespace

SqliteRelayStore::Reader &SqliteRelayStore::reader()
{
    thread_local std::uint64_t cachedStore = 0;
    thread_local Reader *cachedReader = nullptr;
    if (cachedStore == m_serial) return *cachedReader;
    std::lock_guard lock(m_readersMutex);
    auto &reader = m_readers[std::this_thread::get_id()];
    if (!reader) reader = std::make_unique<Reader>(m_file);
    cachedStore = m_serial;
    cachedReader = reader.get();
    return *reader;
}

struct SqliteRelayStore::PendingWrite {
    enum class Kind { Append, Bind, Touch } kind;
    std::string room;
    std::int64_t now;
    Committed committed;
    RelayRecord record{}; // for Kind::Append
    std::int64_t id = 0;
    std::exception_ptr error;
};

SqliteRelayStore::SqliteRelayStore(const std::filesystem::path &file)
    : m_file(file), m_serial(++gLastStoreSerial), m_writer(std::make_unique<Writer>(file)),
      m_checkpointer(std::make_unique<SqliteConnection>(file, kConnectionSetup)),
      m_pendingWrites(kAwakeAfterCommit), m_committedWrites(kAwakeAfterCommit)
{
    SqliteStatement pageSize(m_writer->connection.handle(), "PRAGMA page_size");
    pageSize.step();
    m_walCheckpointPages =
        int(kWalCheckpointBytes / std::max<std::int64_t>(pageSize.integer(0), 512));
    pageSize.reset();
    // Replaces SQLite's own autocheckpoint, whose passive copy never restarts a WAL that
    // readers keep using.
    sqlite3_wal_hook(m_writer->connection.handle(), &SqliteRelayStore::onWalCommit, this);
    // The rest of the last reservation may have been given before a crash: it is skipped.
    SqliteStatement reserved(m_writer->connection.handle(), "SELECT reserved FROM record_ids");
    m_reservedIds = reserved.step() ? reserved.integer(0) : 0;
    reserved.reset();
    m_lastId = m_reservedIds;
    SqliteStatement records(m_writer->connection.handle(),
                            "SELECT id, room FROM records ORDER BY id");
    while (records.step())
        m_recordIds.add(records.text(1), records.integer(0));
    records.reset();
    m_committer = std::thread([this] { commitUntilStopped(); });
    m_teller = std::thread([this] { tellUntilStopped(); });
    m_idleCheckpointer = std::thread([this] { checkpointInTheBackground(); });
}

SqliteRelayStore::~SqliteRelayStore()
{
    m_pendingWrites.stop();
    m_committer.join(); // after committing everything queued
    m_committedWrites.stop();
    m_teller.join();
    {
        std::lock_guard lock(m_idleMutex);
        m_stopping = true;
    }
    m_idleWake.notify_all();
    m_idleCheckpointer.join();
}

int SqliteRelayStore::onWalCommit(void *context, sqlite3 *db, const char *, int walPages)
{
    // Runs on the writer connection right after its commit, so under m_writerMutex.
    auto *store = static_cast<SqliteRelayStore *>(context);
    store->m_walWritten = true;
    store->m_lastWrite = steadyNow();
    if (walPages >= kWalHoldWritesFactor * store->m_walCheckpointPages) {
        // Commits outran the copy in the background: this one restarts the WAL itself,
        // holding the next writes meanwhile. A copy still running in the background
        // holds SQLite's checkpoint lock, for which SQLite does not wait, so this does.
        const auto until = std::chrono::steady_clock::now() + kHoldWritesAtMost;
        while (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr,
                                         nullptr) == SQLITE_BUSY &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (walPages >= store->m_walCheckpointPages) {
        {
            std::lock_guard lock(store->m_idleMutex);
            store->m_restartDue = true;
        }
        store->m_idleWake.notify_one();
    }
    return SQLITE_OK;
}

bool SqliteRelayStore::resetWal(int mode)
{
    // The copy and its sync while writes go on; then, with writes held, RESTART or
    // TRUNCATE copies what came meanwhile and waits (busy handler) for readers still on
    // older frames, so the next commit writes from the start of the file again. A reader
    // that outlasts the busy time-out only postpones this.
    sqlite3_wal_checkpoint_v2(m_checkpointer->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                              nullptr, nullptr);
    std::lock_guard writerLock(m_writerMutex);
    return sqlite3_wal_checkpoint_v2(m_writer->connection.handle(), nullptr, mode, nullptr,
                                     nullptr) == SQLITE_OK;
}

void SqliteRelayStore::checkpointInTheBackground()
{
    const auto idleTicks =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(kIdleCheckpointAfter)
            .count();
    std::unique_lock lock(m_idleMutex);
    for (;;) {
        m_idleWake.wait_for(lock, kIdleCheckpointAfter,
                            [this] { return m_stopping || m_restartDue; });
        if (m_stopping) return;
        if (std::exchange(m_restartDue, false)) {
            lock.unlock();
            resetWal(SQLITE_CHECKPOINT_RESTART);
            lock.lock();
            continue;
        }
        if (!m_walWritten || steadyNow() - m_lastWrite < idleTicks) continue;
        lock.unlock();
        m_walWritten = false;
        if (!resetWal(SQLITE_CHECKPOINT_TRUNCATE))
            m_walWritten = true; // a reader outlasted the busy time-out: next round
        lock.lock();
    }
}

bool SqliteRelayStore::admit(std::string_view room, std::int64_t now,
                       const std::function<void(std::int64_t now)> &touchDue)
{
    std::optional<std::int64_t> lastActive = m_knownRooms.lastActive(room);
    if (!lastActive) {
        const auto readAt = m_knownRooms.readMark(room);
        auto &query = reader().roomActivity;
        SqliteStatementReset done(query);
        if (!query.bind(1, room).step()) return false;
        lastActive = query.integer(0);
        m_knownRooms.remember(room, *lastActive, readAt);
    }
    if (*lastActive < now - kActivityResolutionSeconds) {
        m_knownRooms.record(room, now); // one touch is enough
        touchDue(now);
    }
    return true;
}

void SqliteRelayStore::touch(std::string_view room, std::int64_t now)
{
    write({PendingWrite::Kind::Touch, std::string(room), now, {}});
}

void SqliteRelayStore::bind(std::string_view room, std::int64_t now)
{
    write({PendingWrite::Kind::Bind, std::string(room), now, {}});
}

std::int64_t SqliteRelayStore::lastId()
{
    return m_lastId;
}

std::int64_t SqliteRelayStore::append(std::string_view room, const RelayRecord &record, std::int64_t now)
{
    return write({PendingWrite::Kind::Append, std::string(room), now, {}, record});
}

void SqliteRelayStore::appendLater(std::string room, RelayRecord record, std::int64_t now,
                                   bool bindRoom, Committed committed)
{
    std::vector<PendingWrite> writes;
    if (bindRoom) writes.push_back({PendingWrite::Kind::Bind, room, now, {}});
    writes.push_back(
        {PendingWrite::Kind::Append, std::move(room), now, std::move(committed), std::move(record)});
    queue(std::move(writes));
}

std::int64_t SqliteRelayStore::write(PendingWrite pending)
{
    // Shared with the callback, which may still be returning when the value is taken.
    auto done = std::make_shared<std::promise<std::int64_t>>();
    auto committed = done->get_future();
    pending.committed = [done](std::int64_t id, std::exception_ptr error) {
        if (error)
            done->set_exception(error);
        else
            done->set_value(id);
    };
    std::vector<PendingWrite> writes;
    writes.push_back(std::move(pending));
    queue(std::move(writes));
    return committed.get();
}

void SqliteRelayStore::queue(std::vector<PendingWrite> writes)
{
    m_pendingWrites.push(std::move(writes));
}

void SqliteRelayStore::commitUntilStopped()
{
    // Everything queued while the last commit ran goes into this one; the next commit
    // starts while another thread tells of this one.
    for (std::vector<PendingWrite> batch; m_pendingWrites.takeAll(batch); batch.clear()) {
        commit(batch);
        m_committedWrites.push(std::move(batch));
    }
}

void SqliteRelayStore::tellUntilStopped()
{
    for (std::vector<PendingWrite> batch; m_committedWrites.takeAll(batch); batch.clear())
        for (PendingWrite &pending : batch)
            if (pending.committed) pending.committed(pending.id, pending.error);
}

void SqliteRelayStore::commit(std::vector<PendingWrite> &batch)
{
    try {
        std::lock_guard writerLock(m_writerMutex);
        SqliteTransaction transaction(m_writer->connection);
        std::int64_t nextId = m_lastId + 1;
        const auto appends = std::count_if(batch.begin(), batch.end(), [](const PendingWrite &p) {
            return p.kind == PendingWrite::Kind::Append;
        });
        // The mark is written once a block, with the first ids past it.
        std::int64_t reserved = m_reservedIds;
        if (nextId + appends - 1 > reserved) {
            reserved = nextId + appends - 1 + kIdsReservedAtOnce;
            m_writer->reserveIds.bind(1, reserved).run();
        }
        for (PendingWrite &pending : batch) {
            try {
                switch (pending.kind) {
                case PendingWrite::Kind::Bind:
                    m_writer->bindRoom.bind(1, pending.room).bind(2, pending.now).run();
                    break;
                case PendingWrite::Kind::Touch:
                    m_writer->touchRoom.bind(1, pending.room).bind(2, pending.now).run();
                    break;
                case PendingWrite::Kind::Append: {
                    SqliteStatementReset done(m_writer->roomExists);
                    if (!m_writer->roomExists.bind(1, pending.room).step())
                        throw SqliteError("the record's room no longer exists");
                    m_writer->insertRecord.bind(1, nextId)
                        .bind(2, pending.room)
                        .bind(3, pending.record.sender)
                        .bind(4, pending.record.type)
                        .bind(5, pending.record.text)
                        .bind(6, pending.record.payloadJson)
                        .bind(7, pending.now)
                        .run();
                    pending.id = nextId++;
                    break;
                }
                }
            } catch (const SqliteError &) {
                // An error that undid the whole transaction fails the whole batch.
                if (!m_writer->connection.inTransaction()) throw;
                // Nothing of this write is kept (its room was swept away meanwhile).
                pending.error = std::current_exception();
            }
        }
        transaction.commit();
        m_reservedIds = reserved;
        m_lastId = nextId - 1;
        // Still under the writer's lock: a sweep deleting a room finds all of its ids.
        for (const PendingWrite &pending : batch) {
            if (pending.error) continue;
            if (pending.kind == PendingWrite::Kind::Append) {
                m_recordIds.add(pending.room, pending.id);
            } else {
                m_knownRooms.record(pending.room, pending.now);
            }
        }
    } catch (...) {
        for (PendingWrite &pending : batch) {
            pending.id = 0;
            pending.error = std::current_exception();
        }
    }
}

std::vector<RelayRecord> SqliteRelayStore::after(std::string_view room, std::int64_t afterId, int limit)
{
    const auto ids = m_recordIds.after(room, afterId, std::size_t(std::max(limit, 0)));
    std::vector<RelayRecord> records;
    if (ids.empty()) return records;
    auto &query = reader().record;
    records.reserve(ids.size());
    for (const std::int64_t id : ids) {
        SqliteStatementReset done(query);
        // A record deleted since its id was taken is left out.
        if (query.bind(1, id).step())
            records.push_back({id, query.text(0), query.text(1), query.text(2), query.text(3)});
    }
    return records;
}

int SqliteRelayStore::clear(std::string_view room)
{
    return deleteRoomRecords(room, std::nullopt).records;
}

int SqliteRelayStore::sweep(std::int64_t idleBefore, std::int64_t recordsBefore)
{
    expireRecordsBefore(recordsBefore);
    // Rooms read while these go are not kept: they may be gone by the end.
    m_knownRooms.forgetAll();
    int rooms = 0;
    for (;;) {
        std::vector<std::string> idle;
        {
            std::lock_guard lock(m_writerMutex);
            auto &query = m_writer->idleRooms;
            SqliteStatementReset done(query);
            query.bind(1, idleBefore);
            while (query.step())
                idle.push_back(query.text(0));
        }
        int removed = 0;
        for (const std::string &room : idle)
            removed += deleteRoomRecords(room, idleBefore).room ? 1 : 0;
        rooms += removed;
        // A full list may leave more; one of rooms all back in use meanwhile ends it.
        if (idle.size() < std::size_t(kDeleteBatch) || removed == 0) break;
    }
    m_knownRooms.forgetAll();
    return rooms;
}

void SqliteRelayStore::expireRecordsBefore(std::int64_t time)
{
    std::int64_t firstKept = 0;
    {
        std::lock_guard lock(m_writerMutex);
        auto &query = m_writer->firstRecordSince;
        SqliteStatementReset done(query);
        firstKept = query.bind(1, time).step() ? query.integer(0) : m_lastId + 1;
    }
    // Polls stop seeing them at once; a record deleted before is left out of a page.
    m_recordIds.dropBelow(firstKept);
    for (;;) {
        std::lock_guard lock(m_writerMutex);
        m_writer->expireRecordsBelow.bind(1, firstKept).run();
        if (m_writer->connection.changes() < kDeleteBatch) return;
    }
}

SqliteRelayStore::Deleted
SqliteRelayStore::deleteRoomRecords(std::string_view room, std::optional<std::int64_t> idleBefore)
{
    Deleted deleted;
    for (;;) {
        std::lock_guard lock(m_writerMutex);
        SqliteTransaction transaction(m_writer->connection);
        if (idleBefore) {
            auto &idle = m_writer->isIdle;
            SqliteStatementReset done(idle);
            if (!idle.bind(1, room).bind(2, *idleBefore).step()) return deleted;
        }
        const auto ids = m_recordIds.after(room, 0, kDeleteBatch);
        for (const std::int64_t id : ids)
            m_writer->deleteRecord.bind(1, id).run();
        const bool last = ids.size() < std::size_t(kDeleteBatch);
        if (last && idleBefore) m_writer->deleteRoom.bind(1, room).run();
        transaction.commit();
        m_recordIds.dropOldest(room, ids.size());
        deleted.records += int(ids.size());
        if (last) {
            deleted.room = idleBefore.has_value();
            return deleted;
        }
    }
}

} // namespace relay
