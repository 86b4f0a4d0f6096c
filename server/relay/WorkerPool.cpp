/*
 * Runs posted work on a fixed set of threads that take it in posting order from one queue, which a
 * mutex guards together with the stop flag.
 */
#include "WorkerPool.h"

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Swapped out so the dropped work is destroyed only after the joins, with the mutex free
        // for whatever its destructors do.
        dropped.swap(m_queue);
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        if (thread.joinable()) thread.join();
}

void WorkerPool::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void WorkerPool::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        auto work = std::move(m_queue.front());
        m_queue.pop_front();
        // Unlocked so other threads can post and take work meanwhile.
        lock.unlock();
        work();
        work = nullptr; // what it holds goes before the next wait
        lock.lock();
    }
}
