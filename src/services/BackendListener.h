#pragma once

#include <QString>

// The listening socket of the app's own merrow-server, made by the app and handed to the
// child (`--listen-fd`): the port is held from the moment it is chosen, so no other
// program can take it before the child serves, and what connects early waits in the
// backlog instead of being refused. The parent's copy closes once the child has its own.
class BackendListener {
public:
    BackendListener() = default;
    ~BackendListener();
    BackendListener(const BackendListener &) = delete;
    BackendListener &operator=(const BackendListener &) = delete;

    // Listens on `host` (a numeric address) at `port`, 0 for a free one; false when it is taken.
    bool listen(const QString &host, int port);
    void close();

    int descriptor() const { return m_socket; } // -1 when closed
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};
