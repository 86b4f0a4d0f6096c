#pragma once

#include "RoomNameHash.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace relay {

// The rooms a store knows to exist, with their last recorded activity, so admitting a
// known room reads nothing. What a reader brings from the store is kept only if nothing
// was forgotten while it read (forgetAll() ends a generation), so a room removed
// meanwhile is never brought back.
class KnownRooms {
public:
    // Taken before reading a room from the store, for remember().
    struct ReadMark {
        std::uint64_t generation;
    };

    std::optional<std::int64_t> lastActive(std::string_view room) const;
    ReadMark readMark(std::string_view room) const;
    void remember(std::string_view room, std::int64_t lastActive, ReadMark readAt);
    // A room just bound, or its activity written.
    void record(std::string_view room, std::int64_t lastActive);
    void forgetAll();

private:
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::int64_t, RoomNameHash, std::equal_to<>> lastActive;
        std::uint64_t generation = 0;
    };
    Shard &shardOf(std::string_view room) const;

    // Polls of many rooms on many threads at once: each shard has its own lock.
    mutable std::array<Shard, 16> m_shards;
};

} // namespace relay
