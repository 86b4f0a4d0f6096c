#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace relay {

// The rooms a store knows to exist, with their last recorded activity, so admitting a
// known room reads nothing; and, where the store can tell, the highest id of a record
// each room was given, so a poll with nothing new reads nothing either. What a reader
// brings from the store is kept only if nothing was forgotten while it read (forgetAll()
// ends a generation), so a room removed meanwhile is never brought back.
class KnownRooms {
public:
    // Taken before reading a room from the store, for remember().
    struct ReadMark {
        std::uint64_t generation;
        std::uint64_t appends;
    };

    std::optional<std::int64_t> lastActive(std::string_view room) const;
    // The room's highest record id (0: none yet), when known.
    std::optional<std::int64_t> lastRecordId(std::string_view room) const;
    ReadMark readMark(std::string_view room) const;
    // A record id read is kept only if no record was appended near the room meanwhile
    // (it may have been told before the room was known).
    void remember(std::string_view room, std::int64_t lastActive,
                  std::optional<std::int64_t> lastRecordId, ReadMark readAt);
    // A room just bound, or its activity written.
    void record(std::string_view room, std::int64_t lastActive);
    // A record committed in the room. Ids only grow, so its id is the room's highest
    // even where the earlier ones were not known.
    void appended(std::string_view room, std::int64_t id);
    void forgetAll();

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    struct Room {
        std::int64_t lastActive = 0;
        std::optional<std::int64_t> lastRecordId;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, Room, Hash, std::equal_to<>> rooms;
        std::uint64_t generation = 0;
        std::uint64_t appends = 0;
    };
    Shard &shardOf(std::string_view room) const;

    // Polls of many rooms on many threads at once: each shard has its own lock.
    mutable std::array<Shard, 16> m_shards;
};

} // namespace relay
