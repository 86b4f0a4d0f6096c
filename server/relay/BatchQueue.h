#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace relay {

// Items handed by any thread to one that takes everything queued at once. The taker
// stays awake a moment for more after each batch: under load the next item comes
// within moments, and waking a sleeping thread can take longer than a batch.
template <typename T>
class BatchQueue {
public:
    explicit BatchQueue(std::chrono::microseconds awakeFor) : m_awakeFor(awakeFor) {}

    void push(std::vector<T> items)
    {
        {
            std::lock_guard lock(m_mutex);
            for (T &item : items)
                m_items.push_back(std::move(item));
            m_count = m_items.size();
        }
        m_queued.notify_one();
    }

    // Waits for items and moves all of them into the empty `batch`; false once stopped
    // with nothing left.
    bool takeAll(std::vector<T> &batch)
    {
        const auto until = std::chrono::steady_clock::now() + m_awakeFor;
        while (m_count == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::unique_lock lock(m_mutex);
        m_queued.wait(lock, [this] { return m_stopped || !m_items.empty(); });
        if (m_items.empty()) return false;
        m_count = 0;
        batch.swap(m_items);
        return true;
    }

    // takeAll() hands out what is left, then returns false.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_queued.notify_one();
    }

private:
    const std::chrono::microseconds m_awakeFor;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::vector<T> m_items;
    std::atomic<std::size_t> m_count = 0; // looked at without the lock
    bool m_stopped = false;
};

} // namespace relay
