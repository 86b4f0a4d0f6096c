#pragma once

#include <atomic>
#include <string>
#include <thread>

// A provider on a loopback port that speaks raw bytes, for answers an HTTP library
// would not send: it answers every request with `reply` as written and then closes
// the connection, or, made silent, takes connections and never answers.
class RawUpstream {
public:
    static constexpr int kBacklog = 1024;

    explicit RawUpstream(std::string reply); // answering
    RawUpstream();                           // silent
    ~RawUpstream();
    RawUpstream(const RawUpstream &) = delete;
    RawUpstream &operator=(const RawUpstream &) = delete;

    std::string baseUrl() const; // "http://127.0.0.1:PORT/v1"
    int requests() const { return m_requests; }

    // "HTTP/1.1 200 OK" with `headers` and `body`, framed by the close.
    static std::string closeFramed(const std::string &headers, const std::string &body);

private:
    void answerUntilStopped();

    int m_listener = -1;
    int m_port = 0;
    std::string m_reply;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_requests = 0;
    std::thread m_thread;
};
