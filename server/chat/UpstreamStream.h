#pragma once

#include "ProviderConnections.h"
#include "http/ServerOptions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Client;
}

// One streaming chat completion request to a provider, read on its own thread, so
// the request handler can learn the status before it answers and then have the
// lines passed on as they arrive.
class UpstreamStream {
public:
    // Largest error body kept; longer ones are cut.
    static constexpr std::size_t kMaxErrorBody = 64 * 1024;
    // After the answer is complete the rest of the response is read, so the
    // connection can serve the next question; a provider gets this long for it.
    static constexpr std::chrono::seconds kDrainGrace{1};

    enum class Take {
        More,     // keep the lines coming
        Finished, // the answer is complete: stop passing lines, let the response end
        Stop,     // give up the request
    };
    // Receives lines (line breaks removed) in order.
    using LineConsumer = std::function<Take(std::vector<std::string> &lines)>;

    // Starts the POST of `body` to the provider's "/chat/completions".
    UpstreamStream(std::shared_ptr<ProviderConnections> connections,
                   const ProviderEndpoint &provider, std::string body);
    ~UpstreamStream();
    UpstreamStream(const UpstreamStream &) = delete;
    UpstreamStream &operator=(const UpstreamStream &) = delete;

    // Blocks until the provider's status arrives; 0 when the request failed first.
    int waitForStatus();
    // Blocks until an error answer has ended; returns its body.
    std::string wholeBody();
    // Hands the lines of a successful answer to `consume` as they arrive, all lines
    // that came meanwhile in one call. Returns when the answer has ended or `consume`
    // said so.
    void streamLines(const LineConsumer &consume);
    // After streamLines(): whether the provider finished its response (rather than
    // breaking off) and, if not, why.
    bool completed() const;
    std::string failure() const;
    // After Take::Finished: lets the response end (so its connection can serve the
    // next question), for at most kDrainGrace.
    void awaitDrain();
    // Ends the request early; safe from any thread.
    void cancel();

private:
    void run(ProviderEndpoint provider, std::string body);
    bool receive(const char *data, std::size_t size);
    // Called with the lock held.
    void noteTake(Take take);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_status = -1; // -1 until known
    bool m_ended = false;
    bool m_completed = false;
    std::string m_failure;
    std::string m_pending; // bytes after the last line break (the whole body on errors)
    std::vector<std::string> m_lines;
    bool m_finished = false; // the consumer has the whole answer
    bool m_stopped = false;  // the consumer gave up
    std::shared_ptr<ProviderConnections> m_connections;
    httplib::Client *m_client = nullptr;
    std::atomic<bool> m_cancelled = false;
    std::thread m_thread;
};
