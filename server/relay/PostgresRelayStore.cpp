/*
 * Stores relay rooms and records through prepared PostgreSQL statements. A call such as append()
 * goes to withConnection(), which leases a pool slot, has it opened if it is empty, runs the
 * statement by name and turns a lost connection into RelayStoreUnavailable. Times of activity are
 * cached in m_knownRooms, which admit() consults before the database. Two kinds of thread work
 * beside the callers: the append workers, which go through the same pool, and a listener with a
 * connection of its own, which feeds the watcher until a byte in the stop pipe ends it.
 */
#include "PostgresRelayStore.h"

#include "Postgres.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <future>
#include <optional>

namespace relay {

namespace {
// Activity is written at most this often per room, so polls stay read-only; a room
// active within it is known to be bound.
constexpr std::int64_t kActivityResolutionSeconds = 60;

// Taken by every process that creates the tables, so two starting at once do not race.
constexpr const char *kSchema =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(7465120318);"
    "CREATE TABLE IF NOT EXISTS rooms("
    " code TEXT PRIMARY KEY," // the room id: code, '/', key digest in hex
    " created_at BIGINT NOT NULL,"
    " last_active BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS rooms_last_active ON rooms(last_active);"
    "CREATE SEQUENCE IF NOT EXISTS record_ids;"
    // Texts are kept as bytes: a JSON string may hold a NUL, which TEXT cannot.
    "CREATE TABLE IF NOT EXISTS records("
    " id BIGINT PRIMARY KEY DEFAULT nextval('record_ids'),"
    " room TEXT NOT NULL REFERENCES rooms(code),"
    " sender BYTEA NOT NULL,"
    " type BYTEA NOT NULL,"
    " text BYTEA NOT NULL,"
    " payload BYTEA NOT NULL,"
    " created_at BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS records_room_id ON records(room, id);"
    "CREATE INDEX IF NOT EXISTS records_created_at ON records(created_at);"
    "COMMIT;";

// The name is what run() is called with; the SQL is sent once per connection, when connect()
// prepares it.
struct Statement {
    const char *name;
    const char *sql;
};
constexpr Statement kRoomActivity{"room_activity",
                                  "SELECT last_active FROM rooms WHERE code = $1::text"};
// The comparison keeps last_active from moving backwards when servers touch a room out of order,
// and spares the write when nothing would change.
constexpr Statement kTouchRoom{"touch_room", "UPDATE rooms SET last_active = $2::bigint "
                                             "WHERE code = $1::text AND last_active < $2::bigint"};
// A room that exists already keeps its row as it is, so binding twice is no error.
constexpr Statement kBindRoom{"bind_room",
                              "INSERT INTO rooms(code, created_at, last_active) "
                              "VALUES ($1::text, $2::bigint, $2::bigint) ON CONFLICT DO NOTHING"};
// A sequence never drawn from reports last_value 1 with is_called false; the CASE turns that into
// 0, so that the first record, id 1, still counts as new.
constexpr Statement kLastId{"last_id",
                            "SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM record_ids"};
// The room's row lock orders the room's ids (see the class comment); no row comes back
// when the room is gone.
constexpr Statement kAppend{
    "append",
    "WITH room AS (SELECT code FROM rooms WHERE code = $1::text FOR UPDATE),"
    " added AS (INSERT INTO records(room, sender, type, text, payload, created_at)"
    "  SELECT code, $2::bytea, $3::bytea, $4::bytea, $5::bytea, $6::bigint FROM room"
    "  RETURNING id)"
    " SELECT id, pg_notify('relay_records', id || ' ' || $1::text) FROM added"};
constexpr Statement kRecordsAfter{"records_after",
                                  "SELECT id, sender, type, text, payload FROM records "
                                  "WHERE room = $1::text AND id > $2::bigint "
                                  "ORDER BY id LIMIT $3::bigint"};
// The sequence is read after the statement's snapshot was taken, so it is at least every
// id the page can see.
constexpr Statement kPage{"page",
                          "SELECT last_ids.last_id, page.id, page.sender, page.type, page.text,"
                          " page.payload"
                          " FROM (SELECT CASE WHEN is_called THEN last_value ELSE 0 END AS last_id"
                          "  FROM record_ids) last_ids"
                          " LEFT JOIN LATERAL (SELECT id, sender, type, text, payload FROM records"
                          "  WHERE room = $1::text AND id > $2::bigint ORDER BY id"
                          "  LIMIT $3::bigint) page ON true"
                          " ORDER BY page.id"};
constexpr Statement kClearRoom{"clear_room", "DELETE FROM records WHERE room = $1::text"};
constexpr Statement kExpireRecords{"expire_records",
                                   "DELETE FROM records WHERE created_at < $1::bigint"};
// Must run before kExpireRooms with the same limit, which passes over rooms that still have
// records.
constexpr Statement kExpireRoomRecords{"expire_room_records",
                                       "DELETE FROM records WHERE room IN "
                                       "(SELECT code FROM rooms WHERE last_active < $1::bigint)"};
// A room goes only once its records have: the reference would forbid it anyway.
constexpr Statement kExpireRooms{"expire_rooms",
                                 "DELETE FROM rooms WHERE last_active < $1::bigint AND NOT EXISTS "
                                 "(SELECT 1 FROM records WHERE records.room = rooms.code)"};
// connect() prepares exactly this list on each connection; a statement missing here would fail in
// run() as an unknown name.
constexpr Statement kStatements[] = {kRoomActivity, kTouchRoom,     kBindRoom,
                                     kLastId,       kAppend,        kRecordsAfter,
                                     kPage,         kClearRoom,     kExpireRecords,
                                     kExpireRoomRecords, kExpireRooms};

// The records in columns `first` (id) to `first` + 4 (payload); a row without an id
// holds none.
std::vector<RelayRecord> recordsOf(const PostgresResult &rows, int first)
{
    std::vector<RelayRecord> records;
    records.reserve(std::size_t(rows.rows()));
    // When the page query finds no newer record, its left join still yields one row with null
    // record columns, which is skipped here.
    for (int row = 0; row < rows.rows(); ++row)
        if (!rows.isNull(row, first))
            records.push_back({rows.integer(row, first), rows.bytes(row, first + 1),
                               rows.bytes(row, first + 2), rows.bytes(row, first + 3),
                               rows.bytes(row, first + 4)});
    return records;
}

// "<id> <room>", as the append's NOTIFY sends it.
bool parseNotice(const std::string &payload, std::int64_t &id, std::string_view &room)
{
    // "42 abc/9f" gives id 42 and room "abc/9f". The number must fill all of the text before the
    // first space, so "4x abc/9f" is refused. The room is a view into the payload and lives no
    // longer than it does.
    const auto space = payload.find(' ');
    if (space == std::string::npos) return false;
    const auto [end, error] = std::from_chars(payload.data(), payload.data() + space, id);
    room = std::string_view(payload).substr(space + 1);
    return error == std::errc() && end == payload.data() + space && !room.empty();
}
} // namespace

// A pooled connection for one call, opened first if it is not (or no longer) open.
class PostgresRelayStore::Lease {
public:
    explicit Lease(PostgresRelayStore &store) : m_store(store)
    {
        {
            std::unique_lock lock(store.m_poolMutex);
            // With every slot leased, the caller blocks here until another lease is released. Code
            // that holds a lease must therefore not ask for a second one: with a pool of one it
            // would wait for itself.
            store.m_returned.wait(lock, [&] { return !store.m_free.empty(); });
            // The slot returned last is taken first, so light load keeps to a few connections and
            // the others need not be opened.
            m_slot = store.m_free.back();
            store.m_free.pop_back();
        }
        // Used without the pool lock: a slot taken out of m_free belongs to this lease alone, and
        // opening a connection can take seconds that other callers should not wait for.
        auto &connection = store.m_connections[m_slot];
        try {
            if (connection && connection->closedByServer()) connection.reset();
            if (!connection) connection = store.connect();
        } catch (...) {
            // A constructor that throws gets no destructor call, so the slot has to be given back
            // here or the pool would shrink with each failed connect.
            release();
            throw;
        }
    }
    ~Lease() { release(); }
    PostgresConnection &connection() const { return *m_store.m_connections[m_slot]; }
    // The connection is gone: the next lease opens a new one.
    void discard() { m_store.m_connections[m_slot].reset(); }

private:
    void release()
    {
        {
            std::lock_guard lock(m_store.m_poolMutex);
            m_store.m_free.push_back(m_slot);
        }
        // One slot came back, so one waiter is woken, after the unlock so that it does not run
        // straight into the held mutex.
        m_store.m_returned.notify_one();
    }

    PostgresRelayStore &m_store;
    // Index into m_connections, absent from m_free for as long as the lease lives.
    std::size_t m_slot = 0;
};

// A count of 0 or less becomes 1, for the pool and the append workers alike, since a lease on an
// empty pool would wait forever.
PostgresRelayStore::PostgresRelayStore(std::string url, int connections)
    : m_url(std::move(url)), m_connections(std::size_t(std::max(connections, 1))),
      m_appendWork(std::max(connections, 1))
{
    {
        // Opened directly and not by connect(), which prepares the statements: PostgreSQL refuses
        // to prepare one whose tables do not exist yet.
        PostgresConnection setup(m_url);
        setup.exec(kSchema);
    }
    for (std::size_t i = 0; i < m_connections.size(); ++i)
        m_free.push_back(i);
    // Shows at construction that every statement can be prepared. The other slots stay null until
    // a lease opens them.
    m_connections.front() = connect();
}

PostgresRelayStore::~PostgresRelayStore()
{
    // The listener uses this object's members, and destroying a std::thread that is still joinable
    // would terminate the process.
    stopListening();
}

std::unique_ptr<PostgresConnection> PostgresRelayStore::connect()
{
    const auto now = std::chrono::steady_clock::now();
    {
        // The mutex guards only the back-off fields and is not held while connecting.
        std::lock_guard lock(m_retryMutex);
        if (now < m_retryAt) throw RelayStoreUnavailable("PostgreSQL is unreachable");
    }
    try {
        auto connection = std::make_unique<PostgresConnection>(m_url);
        for (const Statement &statement : kStatements)
            connection->prepare(statement.name, statement.sql);
        std::lock_guard lock(m_retryMutex);
        m_retryDelay = kFirstRetryDelay;
        return connection;
    } catch (const PostgresError &error) {
        // A failure on a live connection, such as a statement that cannot be prepared, is no
        // outage: it is passed on unchanged and leaves the back-off alone.
        if (!error.connectionLost()) throw;
        std::lock_guard lock(m_retryMutex);
        // Failed attempts in a row set pauses of 100, 200, 400, 800, 1600 and then 3000 ms, where
        // the cap cuts 3200. One success starts again at 100.
        m_retryAt = now + m_retryDelay;
        m_retryDelay = std::min(m_retryDelay * 2, kLongestRetryDelay);
        throw RelayStoreUnavailable(error.what());
    }
}

// Runs one callable on a leased connection and returns its value. It never repeats a statement,
// since one sent on a connection that was then lost may have run, and a second append would store
// the record twice.
template <class Statement> auto PostgresRelayStore::withConnection(Statement statement)
{
    Lease lease(*this);
    try {
        // The result is returned by value and does not depend on the connection, so it stays
        // usable after the lease has ended.
        return statement(lease.connection());
    } catch (const PostgresError &error) {
        if (!error.connectionLost()) throw;
        // Has to happen before the lease ends, or the slot would go back to the pool with a dead
        // connection in it.
        lease.discard();
        throw RelayStoreUnavailable(error.what());
    }
}

bool PostgresRelayStore::admit(std::string_view room, std::int64_t now,
                               const std::function<void(std::int64_t now)> &touchDue)
{
    // With now = 1000, due is 940. A room known active at 950 is admitted without a query. One
    // known at 930 is looked up: if the database says 980, because another server touched it, it
    // is admitted as it is; if it says 930, a touch is due as well.
    const std::int64_t due = now - kActivityResolutionSeconds;
    std::optional<std::int64_t> lastActive = m_knownRooms.lastActive(room);
    // Known active within the minute: no server can have expired it since. Otherwise
    // another may have, so the database is asked.
    if (!lastActive || *lastActive < due) {
        // Taken before the query, because the answer can be older than what other threads record
        // while it is under way; remember() gets both.
        const auto readAt = m_knownRooms.readMark(room);
        const auto activity = withConnection([&](PostgresConnection &connection) {
            return connection.run(kRoomActivity.name, {room});
        });
        if (activity.rows() == 0) return false;
        lastActive = activity.integer(0, 0);
        m_knownRooms.remember(room, *lastActive, readAt);
    }
    if (*lastActive < due) {
        // Recorded ahead of the write, so that admissions arriving before the touch has run do not
        // ask for another. The write itself is left to touchDue.
        m_knownRooms.record(room, now); // one touch is enough
        touchDue(now);
    }
    return true;
}

void PostgresRelayStore::touch(std::string_view room, std::int64_t now)
{
    withConnection([&](PostgresConnection &connection) {
        return connection.run(kTouchRoom.name, {room, now});
    });
    // Reached only when the statement went through; an exception leaves the remembered time as it
    // was.
    m_knownRooms.record(room, now);
}

void PostgresRelayStore::bind(std::string_view room, std::int64_t now)
{
    withConnection([&](PostgresConnection &connection) {
        return connection.run(kBindRoom.name, {room, now});
    });
    m_knownRooms.record(room, now);
}

// Sequences stand outside transactions, so this can be the id of an append that has not committed
// yet or was rolled back.
std::int64_t PostgresRelayStore::lastId()
{
    return withConnection([&](PostgresConnection &connection) {
        return connection.run(kLastId.name, {}).integer(0, 0);
    });
}

// The database assigns the id; the one in `record` is not looked at.
std::int64_t PostgresRelayStore::append(std::string_view room, const RelayRecord &record,
                                        std::int64_t now)
{
    const auto added = withConnection([&](PostgresConnection &connection) {
        return connection.run(kAppend.name, {room, record.sender, record.type, record.text,
                                             record.payloadJson, now});
    });
    // No row means that the room was missing when the statement ran, for instance swept since its
    // admission. The connection is fine, hence the false.
    if (added.rows() == 0) throw PostgresError("the room is no longer bound", false);
    return added.integer(0, 0);
}

void PostgresRelayStore::appendLater(std::string room, RelayRecord record, std::int64_t now,
                                     bool bindRoom, Committed committed)
{
    // The strings are moved into the task because it runs on a worker after the caller has
    // returned. Bind and append are separate statements that commit on their own, so a failed
    // append leaves a newly bound room in place.
    m_appendWork.post([this, room = std::move(room), record = std::move(record), now, bindRoom,
                       committed = std::move(committed)] {
        std::int64_t id = 0;
        try {
            if (bindRoom) bind(room, now);
            id = append(room, record, now);
        } catch (...) {
            committed(0, std::current_exception());
            return;
        }
        // Outside the try block, so that an exception thrown by the callback cannot lead to a
        // second call that reports a failure. Both calls are made on the worker thread.
        committed(id, nullptr);
    });
}

std::vector<RelayRecord> PostgresRelayStore::after(std::string_view room, std::int64_t afterId,
                                                   int limit)
{
    const auto rows = withConnection([&](PostgresConnection &connection) {
        return connection.run(kRecordsAfter.name, {room, afterId, std::int64_t(limit)});
    });
    return recordsOf(rows, 0);
}

RelayPage PostgresRelayStore::page(std::string_view room, std::int64_t afterId)
{
    const auto rows = withConnection([&](PostgresConnection &connection) {
        return connection.run(kPage.name, {room, afterId, std::int64_t(kPageSize)});
    });
    // Row 0 exists even when there are no records, because the sequence is on the left of the
    // join; without that, an empty page would have no lastId to read.
    RelayPage page{rows.integer(0, 0), recordsOf(rows, 1)};
    // The rows come ordered by id, so the last record has the largest, and lastId never falls
    // below a record on the page.
    if (!page.records.empty()) page.lastId = std::max(page.lastId, page.records.back().id);
    return page;
}

// Leaves the sequence alone, so records appended after a clear get higher ids than the deleted
// ones and a poll's afterId keeps its meaning.
int PostgresRelayStore::clear(std::string_view room)
{
    return withConnection([&](PostgresConnection &connection) {
        return connection.run(kClearRoom.name, {room}).affected();
    });
}

int PostgresRelayStore::sweep(std::int64_t idleBefore, std::int64_t recordsBefore)
{
    // The order matters: old records go first, then those of idle rooms, then the idle rooms left
    // without any. Each statement commits by itself, so a room that gains a record in between is
    // kept for a later sweep. Only the rooms are counted.
    const int rooms = withConnection([&](PostgresConnection &connection) {
        connection.run(kExpireRecords.name, {recordsBefore});
        connection.run(kExpireRoomRecords.name, {idleBefore});
        return connection.run(kExpireRooms.name, {idleBefore}).affected();
    });
    // However short the rooms' lifetime: a room swept here is admitted no more.
    m_knownRooms.forgetAll();
    return rooms;
}

void PostgresRelayStore::watchAppends(AppendWatcher watcher)
{
    // The old listener has to be gone before m_watcher is replaced, since it reads that member
    // without a lock. An empty watcher just stops the listening.
    stopListening();
    if (!watcher) return;
    m_watcher = std::move(watcher);
    // The listener waits in poll() without a timeout, and this pipe is what can wake it to stop.
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    std::promise<void> firstTry;
    auto tried = firstTry.get_future();
    m_listener = std::thread([this, firstTry = std::move(firstTry)]() mutable {
        listenUntilStopped(firstTry);
    });
    // A poll that starts waiting after this hears of every record appended elsewhere.
    tried.wait();
}

void PostgresRelayStore::stopListening()
{
    if (!m_listener.joinable()) return;
    // The byte is never read, so the pipe stays readable and the stop is noticed by whichever
    // poll() the listener enters next, in its main loop or in a pause.
    const char stop = 1;
    (void)!::write(m_stopPipe[1], &stop, 1);
    // Joined before the pipe is closed, as the thread may still be polling its read end. The
    // watcher must not lead here itself, because a thread cannot join itself.
    m_listener.join();
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
    m_watcher = nullptr;
}

bool PostgresRelayStore::pauseListening(std::chrono::milliseconds delay)
{
    // Waiting on the stop pipe and not in a plain sleep lets a stop cut short a pause of up to 3
    // s.
    pollfd stop{m_stopPipe[0], POLLIN, 0};
    return ::poll(&stop, 1, int(delay.count())) == 0;
}

// The outer loop connects and listens, the inner one passes notices on until the connection is
// lost. The connection is outside the pool because it is held for good, and its back-off is
// separate from the one in connect().
void PostgresRelayStore::listenUntilStopped(std::promise<void> &firstTry)
{
    auto retryDelay = kFirstRetryDelay;
    bool triedBefore = false;
    for (;;) {
        std::unique_ptr<PostgresConnection> listening;
        try {
            listening = std::make_unique<PostgresConnection>(m_url);
            listening->exec("LISTEN relay_records");
        } catch (const PostgresError &error) {
            std::printf("[Relay] Cannot listen for other servers' records: %s\n", error.what());
            std::fflush(stdout);
            // The waiting watchAppends() is let go after a failure too, so an unreachable database
            // does not hold it up through the retries. A promise can be set only once, hence the
            // flag.
            if (!triedBefore) firstTry.set_value();
            triedBefore = true;
            if (!pauseListening(retryDelay)) return;
            retryDelay = std::min(retryDelay * 2, kLongestRetryDelay);
            continue;
        }
        // The catch-up call below, with an empty room and id 0, names no record. It comes after
        // LISTEN has succeeded, so that an append falling between the two is announced and not
        // missed.
        retryDelay = kFirstRetryDelay;
        // Records appended while nobody listened were not announced.
        if (triedBefore)
            m_watcher({}, 0);
        else
            firstTry.set_value();
        triedBefore = true;
        for (;;) {
            pollfd ready[] = {{listening->socket(), POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) continue;
            // Checked before the connection, so that no further notices are handed out once a stop
            // was asked for.
            if (ready[1].revents != 0) return;
            // Leaves only the inner loop: the dead connection is dropped and a new one is tried at
            // once, with a pause only if that fails.
            if (!listening->readInput()) break;
            // One read can bring several notices. The room passed on points into the payload, so a
            // watcher that keeps it beyond the call needs its own copy.
            for (const std::string &payload : listening->takeNotifications()) {
                std::int64_t id = 0;
                std::string_view room;
                if (parseNotice(payload, id, room)) m_watcher(room, id);
            }
        }
    }
}

} // namespace relay
