#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

struct RelayRecord {
    std::int64_t id = 0;
    std::string sender;
    std::string type;
    std::string text;
    std::string payloadJson; // a serialised JSON object
};

// A poll's answer: the room's records after an id, and lastId() no lower than any of them.
struct RelayPage {
    std::int64_t lastId = 0;
    std::vector<RelayRecord> records;
};

// The store cannot be reached for now (a database restarting): the request may be
// tried again shortly.
struct RelayStoreUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the relay keeps its rooms and records. Ids come from one sequence, so they grow
// within every room and are never reused, not even after a clear or after a room expired
// and was bound again. Every call is thread-safe; a write returns only once it is
// committed, and a failed one throws.
class RelayStore {
public:
    static constexpr int kPageSize = 500;
    // Told of a record appended to `room`; an empty room means records of any room may
    // have been missed.
    using AppendWatcher = std::function<void(std::string_view room, std::int64_t id)>;
    // Told once a record given to appendLater() is committed, with its id, or has failed
    // (`failure` set, the id 0).
    using Committed = std::function<void(std::int64_t id, std::exception_ptr failure)>;

    virtual ~RelayStore() = default;

    // Whether the room exists; an admitted request counts as activity (recorded at most
    // once a minute). A room is named by its id (see roomId()).
    bool admit(std::string_view room, std::int64_t now)
    {
        return admit(room, now, [&](std::int64_t due) { touch(room, due); });
    }
    // The same without writing: when the activity is due to be recorded, `touchDue` is
    // told, to have touch() called.
    virtual bool admit(std::string_view room, std::int64_t now,
                       const std::function<void(std::int64_t now)> &touchDue) = 0;
    virtual void touch(std::string_view room, std::int64_t now) = 0;
    // Creates the room unless it exists already.
    virtual void bind(std::string_view room, std::int64_t now) = 0;

    // The highest id ever given to a record, in any room (0 before the first).
    virtual std::int64_t lastId() = 0;

    // Stores the record (its id is ignored) and returns the new id.
    virtual std::int64_t append(std::string_view room, const RelayRecord &record,
                                std::int64_t now) = 0;

    // append() without waiting for its commit; binds the room first when `bindRoom`.
    // `committed` is called on a thread of the store's, which it must not hold up long.
    virtual void appendLater(std::string room, RelayRecord record, std::int64_t now,
                             bool bindRoom, Committed committed) = 0;

    // The room's records with ids above `afterId`, oldest first, at most `limit`.
    virtual std::vector<RelayRecord> after(std::string_view room, std::int64_t afterId,
                                           int limit = kPageSize) = 0;

    // after(room, afterId) with lastId(), raised to the page's highest id should a record
    // come between the two reads.
    virtual RelayPage page(std::string_view room, std::int64_t afterId)
    {
        RelayPage page{lastId(), after(room, afterId)};
        if (!page.records.empty()) page.lastId = std::max(page.lastId, page.records.back().id);
        return page;
    }

    // Deletes the room's records; the room stays bound to its key.
    virtual int clear(std::string_view room) = 0;

    // Removes rooms idle since before `idleBefore` with all their records, and records
    // older than `recordsBefore` in every room. Returns the number of rooms removed.
    virtual int sweep(std::int64_t idleBefore, std::int64_t recordsBefore) = 0;

    // Has `watcher` told of records appended by other processes sharing the store, until
    // called again with an empty one. A store of one process has none to tell.
    virtual void watchAppends(AppendWatcher watcher) { (void)watcher; }
};

} // namespace relay
