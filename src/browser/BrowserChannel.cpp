/*
 * Passes protocol lines over raw descriptors: report() writes until its line is out or fails,
 * while input is read as the event loop finds it ready.
 */
#include "BrowserChannel.h"

#include "BrowserProtocol.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int BrowserChannel::claimStandardOutput()
{
    // At least 3, so the copy never lands on a standard descriptor; closed on exec, so no program
    // executed from here inherits it.
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return fd;
}

BrowserChannel::BrowserChannel(int reportFd, QObject *parent)
    : QObject(parent), m_reportFd(reportFd), m_input(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_input, &QSocketNotifier::activated, this, &BrowserChannel::readCommands);
}

void BrowserChannel::report(QLatin1StringView event, const QJsonObject &fields)
{
    const QByteArray line = BrowserProtocol::event(event, fields);
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t n = write(m_reportFd, line.constData() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the HUD is gone; its closed input ends us
        written += n;
    }
}

void BrowserChannel::readCommands()
{
    char chunk[4096];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        // At end of input the descriptor stays readable, so a notifier left on would emit closed()
        // over and over.
        m_input.setEnabled(false);
        Q_EMIT closed();
        return;
    }
    m_buffer.append(chunk, n);
    BrowserProtocol::takeLines(m_buffer, [this](const QJsonObject &command) {
        Q_EMIT commandReceived(command);
    });
}
