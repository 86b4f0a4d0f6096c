#pragma once

#include <QProcess>
#include <QStringList>

// The real merrow-server executable on a free loopback port, with `arguments` besides.
class ServerProcess {
public:
    ServerProcess(const QString &executable, const QStringList &arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // 0 when it did not start listening.
    int port() const { return m_port; }
    // What it has printed so far.
    QString output() const { return QString::fromUtf8(m_output); }
    void killHard();

private:
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};
