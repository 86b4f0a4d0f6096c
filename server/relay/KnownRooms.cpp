#include "KnownRooms.h"

#include <algorithm>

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
    return found->second.lastActive;
}

std::optional<std::int64_t> KnownRooms::lastRecordId(std::string_view room) const
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.rooms.find(room);
    if (found == shard.rooms.end()) return std::nullopt;
    return found->second.lastRecordId;
}

KnownRooms::ReadMark KnownRooms::readMark(std::string_view room) const
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    return {shard.generation, shard.appends};
}

void KnownRooms::remember(std::string_view room, std::int64_t lastActive,
                          std::optional<std::int64_t> lastRecordId, ReadMark readAt)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    if (shard.generation != readAt.generation) return;
    if (shard.appends != readAt.appends) lastRecordId.reset();
    shard.rooms.insert_or_assign(std::string(room), Room{lastActive, lastRecordId});
}

void KnownRooms::record(std::string_view room, std::int64_t lastActive)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    shard.rooms[std::string(room)].lastActive = lastActive;
}

void KnownRooms::appended(std::string_view room, std::int64_t id)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    ++shard.appends;
    const auto found = shard.rooms.find(room);
    if (found != shard.rooms.end())
        found->second.lastRecordId = std::max(found->second.lastRecordId.value_or(0), id);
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
