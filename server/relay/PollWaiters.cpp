/*
 * Keeps waiting polls in a multimap keyed by room, with one mutex around each access. Taking an
 * entry out is what claims a waiter, so of two competing claims the second finds nothing. Claimed
 * waiters are handed back, which lets the caller answer them after the lock is released.
 */
#include "PollWaiters.h"

namespace relay {

void PollWaiters::add(const std::shared_ptr<PollWaiter> &waiter)
{
    std::lock_guard lock(m_mutex);
    m_byRoom.emplace(waiter->room, waiter);
}

bool PollWaiters::claim(const std::shared_ptr<PollWaiter> &waiter)
{
    std::lock_guard lock(m_mutex);
    auto [begin, end] = m_byRoom.equal_range(waiter->room);
    for (auto it = begin; it != end; ++it)
        if (it->second == waiter) {
            m_byRoom.erase(it);
            return true;
        }
    return false;
}

std::vector<std::shared_ptr<PollWaiter>> PollWaiters::claimRoom(const std::string &room,
                                                                std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<PollWaiter>> claimed;
    auto [it, end] = m_byRoom.equal_range(room);
    while (it != end) {
        // A waiter with afterId 7 is claimed for record 8 but left waiting for record 7, which it
        // has seen.
        if (it->second->afterId < id) {
            claimed.push_back(it->second);
            it = m_byRoom.erase(it);
        } else {
            ++it;
        }
    }
    return claimed;
}

std::vector<std::shared_ptr<PollWaiter>> PollWaiters::claimAll()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<PollWaiter>> claimed;
    for (auto &[room, waiter] : m_byRoom)
        claimed.push_back(std::move(waiter));
    m_byRoom.clear();
    return claimed;
}

std::size_t PollWaiters::size() const
{
    std::lock_guard lock(m_mutex);
    return m_byRoom.size();
}

} // namespace relay
