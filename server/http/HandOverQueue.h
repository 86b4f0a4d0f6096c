#pragma once

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

// Work other threads hand to one engine thread, such as the answers of many sends that
// one store commit completes at once. It runs a few at a time, each batch behind what the
// thread has become ready for meanwhile, so a burst handed over delays the requests of
// the thread's other connections by one batch rather than by the whole burst. Handing
// over costs the other thread a short lock, and one wake-up of the engine thread per
// batch instead of one per item.
class HandOverQueue {
public:
    static constexpr std::size_t kBatch = 16;

    explicit HandOverQueue(boost::asio::io_context &context) : m_context(context) {}

    // Runs `work` at once when called on the engine thread itself.
    void run(std::function<void()> work);

private:
    void runBatch();

    boost::asio::io_context &m_context;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
    bool m_batchDue = false; // a runBatch() is posted
};
