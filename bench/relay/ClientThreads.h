#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <sched.h>
#include <vector>

// A few event loops for a bench's clients, each run on a thread of its own pinned to the
// clients' cores. Work is spawned onto a loop, then run() runs every loop until all of
// it has finished.
class ClientThreads {
public:
    ClientThreads(const cpu_set_t &cores, int threads);
    // A thread for each of `coresOfEach`, pinned to those cores.
    explicit ClientThreads(std::vector<cpu_set_t> coresOfEach);

    int size() const { return int(m_contexts.size()); }
    // The loop that runs work number `index` (loops take work in turn).
    boost::asio::io_context &context(int index);
    void spawn(int index, boost::asio::awaitable<void> work);
    // Returns once all spawned work has finished; rethrows the first exception of any.
    void run();

private:
    std::vector<cpu_set_t> m_cores; // of each thread
    std::vector<std::unique_ptr<boost::asio::io_context>> m_contexts;
    std::mutex m_mutex;
    std::exception_ptr m_failure;
};
