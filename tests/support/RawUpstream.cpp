/*
 * Listens on a loopback port and answers each connection with the same prepared bytes, whatever
 * was asked. The constructor that takes the reply starts a thread that serves one connection at a
 * time, until the destructor sets a flag and joins it; the default constructor only opens the
 * listener.
 */
#include "RawUpstream.h"

#include "LoopbackSocket.h"

#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads one request (header and a Content-Length body) or until the peer stops.
void readRequest(int fd)
{
    std::string request;
    char buffer[16384];
    // Stands for a length not yet known, which keeps the loop reading until the header has ended.
    std::size_t needed = std::string::npos;
    while (request.size() < needed) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, std::size_t(n));
        const auto end = request.find("\r\n\r\n");
        if (end == std::string::npos || needed != std::string::npos) continue;
        std::size_t length = 0;
        if (const auto at = request.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::stoul(request.substr(at + 16));
        // With the blank line found at 100 and a Content-Length of 20, the request is whole at 100
        // + 4 + 20 = 124 bytes.
        needed = end + 4 + length;
    }
}

} // namespace

RawUpstream::RawUpstream(std::string reply) : RawUpstream()
{
    // Set before the thread starts, because the thread reads it without a lock.
    m_reply = std::move(reply);
    m_thread = std::thread([this] { answerUntilStopped(); });
}

RawUpstream::RawUpstream()
{
    m_listener = listenOnLoopback(kBacklog, m_port);
    if (m_listener < 0) throw std::runtime_error("the raw upstream could not listen");
}

RawUpstream::~RawUpstream()
{
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listener);
}

std::string RawUpstream::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/v1";
}

std::string RawUpstream::closeFramed(const std::string &headers, const std::string &body)
{
    return "HTTP/1.1 200 OK\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

void RawUpstream::answerUntilStopped()
{
    while (!m_stopping) {
        // The short wait brings the loop back to the flag, so the destructor's join does not hang
        // on a connection that never comes.
        const int fd = acceptWithin(m_listener, std::chrono::milliseconds(50));
        if (fd < 0) continue;
        readRequest(fd);
        ++m_requests;
        ::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}
