#include "ClientThreads.h"

#include "CoreSplit.h"

#include <boost/asio/co_spawn.hpp>
#include <thread>

ClientThreads::ClientThreads(const cpu_set_t &cores, int threads) : m_cores(cores)
{
    for (int i = 0; i < threads; ++i)
        m_contexts.push_back(std::make_unique<boost::asio::io_context>(1));
}

boost::asio::io_context &ClientThreads::context(int index)
{
    return *m_contexts[std::size_t(index) % m_contexts.size()];
}

void ClientThreads::spawn(int index, boost::asio::awaitable<void> work)
{
    boost::asio::co_spawn(context(index), std::move(work), [this](std::exception_ptr failure) {
        std::lock_guard lock(m_mutex);
        if (failure && !m_failure) m_failure = failure;
    });
}

void ClientThreads::run()
{
    std::vector<std::thread> threads;
    for (const auto &context : m_contexts)
        threads.emplace_back([this, context = context.get()] {
            pinCallingThread(m_cores);
            context->run();
            context->restart();
        });
    for (std::thread &thread : threads)
        thread.join();
    if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}
