#include "SingleInstance.h"

#include <QLocalSocket>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int kHandoverTimeoutMs = 1000;
const QByteArray kReopen = "reopen\n";

bool isPrivateFolder(const QString &path)
{
    struct stat info = {};
    return !path.isEmpty() && ::stat(path.toLocal8Bit().constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Whether the process listening at the other end runs as this user.
bool peerIsThisUser(const QLocalSocket &socket)
{
    ucred peer = {};
    socklen_t length = sizeof(peer);
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &length) == 0 &&
           peer.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent), m_name(std::move(name))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains(kReopen.trimmed())) Q_EMIT reopenRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::defaultName()
{
    // Nobody else can put a socket in our runtime folder first; the temporary folder is
    // shared by every user.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) return runtime + u"/merrow-ai.socket"_s;
    return u"merrow-ai-%1"_s.arg(::getuid());
}

bool SingleInstance::becomePrimary()
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(kHandoverTimeoutMs)) {
        if (!peerIsThisUser(probe)) {
            std::printf("[SingleInstance] Another user's program holds %s; running without "
                        "the hand-over\n",
                        qPrintable(m_name));
            std::fflush(stdout);
            return true;
        }
        probe.write(kReopen);
        probe.waitForBytesWritten(kHandoverTimeoutMs);
        probe.waitForDisconnected(kHandoverTimeoutMs);
        return false;
    }
    // Nobody answered: a stale socket from a crashed run may still be there.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_name)) {
        QLocalServer::removeServer(m_name);
        if (!m_server.listen(m_name)) return true; // run anyway; only the hand-over is lost
    }
    return true;
}
