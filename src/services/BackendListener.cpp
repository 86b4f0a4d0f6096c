/*
 * Opens a TCP socket that is already listening when listen() returns true, and keeps its
 * descriptor and real port until close() or destruction. A failure at any step leaves the object
 * closed, with descriptor -1 and port 0.
 */
#include "BackendListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Room for what connects before the child accepts; the server raises it as it adopts.
constexpr int kBacklog = 128;

} // namespace

BackendListener::~BackendListener()
{
    close();
}

bool BackendListener::listen(const QString &host, int port)
{
    // Listening again drops the earlier socket, so one object holds at most one.
    close();
    sockaddr_storage address{};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    const QByteArray numeric = host.toLatin1();
    if (::inet_pton(AF_INET, numeric.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(std::uint16_t(port));
    } else if (::inet_pton(AF_INET6, numeric.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(std::uint16_t(port));
    } else {
        return false;
    }
    // Close-on-exec: only the child it is meant for keeps it, by name, at its start.
    m_socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) return false;
    const int on = 1;
    socklen_t length = sizeof address;
    // SO_REUSEADDR has to be set before bind to affect it. getsockname then reads back the port
    // the kernel chose when 0 was asked for.
    if (::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address),
               address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)) != 0 ||
        ::listen(m_socket, kBacklog) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close();
        return false;
    }
    m_port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return true;
}

void BackendListener::close()
{
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
    m_port = 0;
}
