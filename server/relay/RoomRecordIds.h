#pragma once

#include "RoomNameHash.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace relay {

// Each room's record ids, oldest first, for a store whose file keeps no index of records
// by room: an append then writes no page of its room's, and a poll finds its records by
// id. Told of every record committed and every record deleted; ids only grow.
class RoomRecordIds {
public:
    void add(std::string_view room, std::int64_t id);
    // The room's ids above `afterId`, oldest first, at most `limit`.
    std::vector<std::int64_t> after(std::string_view room, std::int64_t afterId,
                                    std::size_t limit) const;
    // The room's highest id, 0 when it has none.
    std::int64_t last(std::string_view room) const;
    // Forgets the room's `count` oldest ids.
    void dropOldest(std::string_view room, std::size_t count);
    // Forgets every id below `id`, in every room.
    void dropBelow(std::int64_t id);

private:
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::deque<std::int64_t>, RoomNameHash, std::equal_to<>>
            rooms;
    };
    Shard &shardOf(std::string_view room) const;

    // Polls of many rooms on many threads at once: each shard has its own lock.
    mutable std::array<Shard, 16> m_shards;
};

} // namespace relay
