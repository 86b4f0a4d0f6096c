/*
 * Spreads room names over separately locked shards by hash. A reader takes readMark(), reads the
 * store and passes the mark to remember(), while record() stores its value without one.
 */
#include "KnownRooms.h"

namespace relay {

KnownRooms::Shard &KnownRooms::shardOf(std::string_view room) const
{
    return m_shards[RoomNameHash{}(room) % m_shards.size()];
}

std::optional<std::int64_t> KnownRooms::lastActive(std::string_view room) const
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.lastActive.find(room);
    if (found == shard.lastActive.end()) return std::nullopt;
    return found->second;
}

KnownRooms::ReadMark KnownRooms::readMark(std::string_view room) const
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    return {shard.generation};
}

void KnownRooms::remember(std::string_view room, std::int64_t lastActive, ReadMark readAt)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    // If the mark holds 3 and forgetAll() has since raised the generation to 4, the value read is
    // dropped.
    if (shard.generation != readAt.generation) return;
    shard.lastActive.insert_or_assign(std::string(room), lastActive);
}

void KnownRooms::record(std::string_view room, std::int64_t lastActive)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    shard.lastActive.insert_or_assign(std::string(room), lastActive);
}

void KnownRooms::forgetAll()
{
    for (Shard &shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        shard.lastActive.clear();
        // Raised under the same lock as the clearing, so remember() sees both or neither; other
        // shards may still hold their rooms at this point.
        ++shard.generation;
    }
}

} // namespace relay
