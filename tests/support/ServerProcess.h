#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The real merrow-server executable on a free loopback port, with `arguments` besides
// (and "--port 0" after them).
// What it prints goes to a file, so no event loop has to read it.
class ServerProcess {
public:
    ServerProcess(const QString &executable, const QStringList &arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // 0 when it did not start listening.
    int port() const { return m_port; }
    // What it has printed so far.
    QString output() const;
    void killHard();

private:
    QTemporaryDir m_logDir;
    QProcess m_process;
    int m_port = 0;
};
