/*
 * Runs coroutines on several event loops, one pinned thread per loop. Work is queued by spawn()
 * and starts only in run(), which joins all threads before it looks at the stored failure.
 */
#include "ClientThreads.h"

#include "CoreSplit.h"

#include <boost/asio/co_spawn.hpp>
#include <thread>

ClientThreads::ClientThreads(const cpu_set_t &cores, int threads)
    : ClientThreads(std::vector<cpu_set_t>(std::size_t(threads), cores))
{
}

ClientThreads::ClientThreads(std::vector<cpu_set_t> coresOfEach) : m_cores(std::move(coresOfEach))
{
    for (std::size_t i = 0; i < m_cores.size(); ++i)
        m_contexts.push_back(std::make_unique<boost::asio::io_context>(1));
}

// With 4 loops, work 6 goes to loop 6 % 4 = 2.
boost::asio::io_context &ClientThreads::context(int index)
{
    return *m_contexts[std::size_t(index) % m_contexts.size()];
}

void ClientThreads::spawn(int index, boost::asio::awaitable<void> work)
{
    boost::asio::co_spawn(context(index), std::move(work), [this](std::exception_ptr failure) {
        std::lock_guard lock(m_mutex);
        // Loops finish work on different threads, so the lock guards the first failure; later ones
        // are dropped.
        if (failure && !m_failure) m_failure = failure;
    });
}

void ClientThreads::run()
{
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < m_contexts.size(); ++i)
        threads.emplace_back([cores = m_cores[i], context = m_contexts[i].get()] {
            pinCallingThread(cores);
            context->run();
            // A loop that ran out of work is stopped; without this a second run() would return at
            // once.
            context->restart();
        });
    for (std::thread &thread : threads)
        thread.join();
    if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}
