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
// known room reads nothing. What a reader brings from the store is kept only if nothing
// was forgotten while it read (forgetAll() ends a generation), so a room removed meanwhile
// is never brought back.
class KnownRooms {
public:
    using Generation = std::uint64_t;

    std::optional<std::int64_t> lastActive(std::string_view room) const;
    // Taken before reading a room from the store, for remember().
    Generation generation() const;
    void remember(std::string_view room, std::int64_t lastActive, Generation readAt);
    // A room just bound, or its activity written.
    void record(std::string_view room, std::int64_t lastActive);
    void forgetAll();

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>> rooms;
        Generation generation = 0;
    };
    Shard &shardOf(std::string_view room) const;

    // Polls of many rooms on many threads at once: each shard has its own lock.
    mutable std::array<Shard, 16> m_shards;
};

} // namespace relay
