/*
 * Keeps an ascending list of ids per room, with rooms spread over shards by a hash of their name,
 * so work on one room locks a single shard. New ids join at the back and old ones leave from the
 * front. Both drop methods erase a room they empty, which the lookup of the last id depends on.
 */
#include "RoomRecordIds.h"

#include <algorithm>

namespace relay {

RoomRecordIds::Shard &RoomRecordIds::shardOf(std::string_view room) const
{
    return m_shards[RoomNameHash{}(room) % m_shards.size()];
}

void RoomRecordIds::add(std::string_view room, std::int64_t id)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    auto found = shard.rooms.find(room);
    if (found == shard.rooms.end())
        found = shard.rooms.emplace(std::string(room), std::deque<std::int64_t>()).first;
    // Nothing sorts here: ids must arrive in ascending order, or the binary searches below go
    // wrong.
    found->second.push_back(id);
}

std::vector<std::int64_t> RoomRecordIds::after(std::string_view room, std::int64_t afterId,
                                               std::size_t limit) const
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.rooms.find(room);
    if (found == shard.rooms.end()) return {};
    const std::deque<std::int64_t> &ids = found->second;
    // With ids 3, 5, 9, an afterId of 5 and a limit of 10, the search lands on 9 and the limit is
    // cut to the one id left.
    const auto first = std::upper_bound(ids.begin(), ids.end(), afterId);
    const auto end =
        first + std::ptrdiff_t(std::min<std::size_t>(limit, std::size_t(ids.end() - first)));
    return {first, end};
}

std::int64_t RoomRecordIds::last(std::string_view room) const
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.rooms.find(room);
    return found == shard.rooms.end() ? 0 : found->second.back();
}

void RoomRecordIds::dropOldest(std::string_view room, std::size_t count)
{
    Shard &shard = shardOf(room);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.rooms.find(room);
    if (found == shard.rooms.end()) return;
    std::deque<std::int64_t> &ids = found->second;
    // A count above the room's size empties it instead of running past the end.
    ids.erase(ids.begin(), ids.begin() + std::ptrdiff_t(std::min(count, ids.size())));
    if (ids.empty()) shard.rooms.erase(found);
}

void RoomRecordIds::dropBelow(std::int64_t id)
{
    for (Shard &shard : m_shards) {
        // One shard is locked at a time, so other shards stay usable, and ids added behind the
        // loop are not looked at.
        std::lock_guard lock(shard.mutex);
        for (auto room = shard.rooms.begin(); room != shard.rooms.end();) {
            std::deque<std::int64_t> &ids = room->second;
            ids.erase(ids.begin(), std::lower_bound(ids.begin(), ids.end(), id));
            room = ids.empty() ? shard.rooms.erase(room) : std::next(room);
        }
    }
}

} // namespace relay
