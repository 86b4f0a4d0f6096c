#include "KnownRooms.h"

namespace relay {

KnownRooms::Shard &KnownRooms::shardOf(std::string_view room) const
{
    return m_shards[Hash{}(room) % m_shards.size()];
}

std::optional<std::int64_t> KnownRooms::lastActive(std::string_view room) const
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.rooms.find(room);
    if (found == shard.rooms.end()) return std::nullopt;
    return found->second;
}

KnownRooms::Generation KnownRooms::generation() const
{
    // Every shard moves to the next generation together, so any of them tells.
    Shard &shard = m_shards.front();
    std::lock_guard lock(shard.mutex);
    return shard.generation;
}

void KnownRooms::remember(std::string_view room, std::int64_t lastActive, Generation readAt)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    if (shard.generation == readAt) shard.rooms.insert_or_assign(std::string(room), lastActive);
}

void KnownRooms::record(std::string_view room, std::int64_t lastActive)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    shard.rooms.insert_or_assign(std::string(room), lastActive);
}

void KnownRooms::forgetAll()
{
    for (Shard &shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        shard.rooms.clear();
        ++shard.generation;
    }
}

} // namespace relay
