#pragma once

#include "http/HttpReply.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace relay {

// A poll waiting for its room's next record.
struct PollWaiter {
    std::string room;
    std::int64_t afterId = 0;
    HttpRequest request; // for the log, should the answer fail
    // Owned by the poll's expiry, so a stopped server holds no connection through here.
    std::weak_ptr<HttpReply> reply;
};

// The polls waiting per room. Each waiter is answered once: by claimRoom() when a record
// arrives or by its own expiry, whichever claims it first.
class PollWaiters {
public:
    void add(const std::shared_ptr<PollWaiter> &waiter);
    // Claims `waiter`; false when it was claimed already.
    bool claim(const std::shared_ptr<PollWaiter> &waiter);
    // Claims the waiters of `room` that have not seen record `id`.
    std::vector<std::shared_ptr<PollWaiter>> claimRoom(const std::string &room, std::int64_t id);
    std::vector<std::shared_ptr<PollWaiter>> claimAll();
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_multimap<std::string, std::shared_ptr<PollWaiter>> m_byRoom;
};

} // namespace relay
