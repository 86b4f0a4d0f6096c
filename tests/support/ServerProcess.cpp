/*
 * Starts the server executable, then polls its log file for the line that names the chosen port.
 * Destruction kills the process before the log folder, a member, is removed.
 */
#include "ServerProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

ServerProcess::ServerProcess(const QString &executable, const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_logDir.filePath(QStringLiteral("server.log")));
    // Last, so `executable` may be a wrapper of the server and `arguments` its own first.
    m_process.start(executable, arguments + QStringList{QStringLiteral("--port"), QStringLiteral("0")});
    static const QRegularExpression listening(
        QStringLiteral("Listening on http://127\\.0\\.0\\.1:(\\d+)"));
    // At most about 10 seconds: 1000 tries, 10 ms apart, each reading the whole log again. Without
    // a match m_port stays 0.
    for (int i = 0; i < 1000 && m_port == 0 && m_process.state() != QProcess::NotRunning; ++i) {
        if (auto match = listening.match(output()); match.hasMatch())
            m_port = match.captured(1).toInt();
        else
            QThread::msleep(10);
    }
}

ServerProcess::~ServerProcess()
{
    killHard();
}

QString ServerProcess::output() const
{
    QFile log(m_logDir.filePath(QStringLiteral("server.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void ServerProcess::killHard()
{
    m_process.kill(); // SIGKILL: no shutdown code runs
    // Waits for the exit, so a caller may go on to use what the process held.
    m_process.waitForFinished();
}
