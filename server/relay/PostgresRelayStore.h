#pragma once

#include "KnownRooms.h"
#include "RelayStore.h"
#include "WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace relay {

class PostgresConnection;

// The relay's rooms and records in a PostgreSQL database shared by any number of
// merrow-server processes. Each process keeps a pool of connections, each with every
// statement prepared; values are only ever bound.
//
// Ids come from one sequence. An append locks its room's row before it draws its id and
// holds the lock to its commit, so within a room ids become visible in order and a
// poll never skips a record committed later under a smaller id. The append's NOTIFY
// (channel relay_records, payload "<id> <room>") is sent by the same commit; a listening
// connection passes those of every process to the watcher.
//
// While the database is unreachable every call throws RelayStoreUnavailable at once;
// connections are opened again after a back-off that doubles up to kLongestRetryDelay.
// A pooled connection the server ended while it was idle (a restart) is opened anew
// before its next statement, so no statement is lost to it.
//
// A room this process knows to have been active less than a minute ago is admitted
// without asking the database: no server can have expired it since.
class PostgresRelayStore final : public RelayStore {
public:
    static constexpr int kDefaultConnections = 16;
    static constexpr std::chrono::milliseconds kFirstRetryDelay{100};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{3000};

    // Connects and creates the tables unless they exist; throws when the database
    // cannot be reached.
    explicit PostgresRelayStore(std::string url, int connections = kDefaultConnections);
    ~PostgresRelayStore() override;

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
    RelayPage page(std::string_view room, std::int64_t afterId) override;
    int clear(std::string_view room) override;
    int sweep(std::int64_t idleBefore, std::int64_t recordsBefore) override;
    void watchAppends(AppendWatcher watcher) override;

private:
    class Lease;

    // Runs `statement` on a pooled connection; a lost connection throws
    // RelayStoreUnavailable.
    template <class Statement> auto withConnection(Statement statement);
    // A new connection with every statement prepared, unless the back-off forbids trying.
    std::unique_ptr<PostgresConnection> connect();
    // Tells `firstTry` once the first LISTEN succeeded or failed.
    void listenUntilStopped(std::promise<void> &firstTry);
    // Waits up to `delay`; false once stopping.
    bool pauseListening(std::chrono::milliseconds delay);
    void stopListening();

    const std::string m_url;
    std::vector<std::unique_ptr<PostgresConnection>> m_connections; // null: to be opened
    std::vector<std::size_t> m_free;
    std::mutex m_poolMutex;
    std::condition_variable m_returned;

    std::mutex m_retryMutex;
    std::chrono::steady_clock::time_point m_retryAt;
    std::chrono::milliseconds m_retryDelay = kFirstRetryDelay;

    KnownRooms m_knownRooms;

    AppendWatcher m_watcher;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_listener;
    // appendLater()'s statements, one thread per connection. Last, so its threads end
    // before the connections go.
    WorkerPool m_appendWork;
};

} // namespace relay
