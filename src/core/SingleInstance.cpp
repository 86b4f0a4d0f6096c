#include "SingleInstance.h"

#include <QLocalSocket>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int kHandoverTimeoutMs = 1000;
const QByteArray kReopen = "reopen\n";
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
    return u"merrow-ai-%1"_s.arg(getuid());
}

bool SingleInstance::becomePrimary()
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(kHandoverTimeoutMs)) {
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
