#include "HandOverQueue.h"

#include <boost/asio/post.hpp>
#include <vector>

void HandOverQueue::run(std::function<void()> work)
{
    if (m_context.get_executor().running_in_this_thread()) return work();
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
        if (m_batchDue) return;
        m_batchDue = true;
    }
    boost::asio::post(m_context, [this] { runBatch(); });
}

void HandOverQueue::runBatch()
{
    std::vector<std::function<void()>> batch;
    bool more = false;
    {
        std::lock_guard lock(m_mutex);
        while (!m_work.empty() && batch.size() < kBatch) {
            batch.push_back(std::move(m_work.front()));
            m_work.pop_front();
        }
        more = !m_work.empty();
        m_batchDue = more;
    }
    // Posted from the engine thread, the next batch comes after the thread's next look at
    // its sockets and what that finds ready.
    if (more) boost::asio::post(m_context, [this] { runBatch(); });
    for (auto &work : batch)
        work();
}
