#pragma once

#include "http/ServerOptions.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Client;
}

// One streaming chat completion request to a provider, read on its own thread so that
// the request handler can learn the status first and then pass lines on as they come.
class UpstreamStream {
public:
    // Largest error body kept; longer ones are cut.
    static constexpr std::size_t kMaxErrorBody = 64 * 1024;

    // Starts the POST of `body` to the provider's "/chat/completions".
    UpstreamStream(const ProviderEndpoint &provider, std::string body);
    ~UpstreamStream();
    UpstreamStream(const UpstreamStream &) = delete;
    UpstreamStream &operator=(const UpstreamStream &) = delete;

    // Blocks until the provider's status arrives; 0 when the request failed first.
    int waitForStatus();
    // Blocks for the next line of a successful answer (line break removed); false
    // once the answer has ended.
    bool nextLine(std::string &line);
    // After the end: whether the provider finished its answer rather than breaking off.
    bool completed() const;
    // Blocks until an error answer has ended; returns its body.
    std::string wholeBody();
    // Why the request failed (transport level), for the log and the error text.
    std::string failure() const;
    // Ends the request early; safe from any thread.
    void cancel();

private:
    void run(ProviderEndpoint provider, std::string body);
    bool receive(const char *data, std::size_t size);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_status = -1; // -1 until known
    bool m_ended = false;
    bool m_completed = false;
    std::string m_failure;
    std::string m_pending; // bytes after the last line break (the whole body on errors)
    std::deque<std::string> m_lines;
    httplib::Client *m_client = nullptr;
    std::atomic<bool> m_cancelled = false;
    std::thread m_thread;
};
