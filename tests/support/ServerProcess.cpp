#include "ServerProcess.h"

#include <QRegularExpression>

ServerProcess::ServerProcess(const QString &executable, const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(executable, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    static const QRegularExpression listening(
        QStringLiteral("Listening on http://127\\.0\\.0\\.1:(\\d+)"));
    while (m_port == 0 && m_process.waitForReadyRead(10000)) {
        m_output += m_process.readAll();
        if (auto match = listening.match(QString::fromUtf8(m_output)); match.hasMatch())
            m_port = match.captured(1).toInt();
    }
    // Keep reading so the request log never fills the pipe.
    QObject::connect(&m_process, &QProcess::readyRead,
                     [this] { m_output += m_process.readAll(); });
}

ServerProcess::~ServerProcess()
{
    killHard();
}

void ServerProcess::killHard()
{
    m_process.kill(); // SIGKILL: no shutdown code runs
    m_process.waitForFinished();
}
