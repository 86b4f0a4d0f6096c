#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class QObject;

// A PulseAudio server of the test's own, in a folder of its own: a pipe source the test
// speaks into (a microphone) and a null sink (speakers, with their monitor). Its clients
// find it by PULSE_SERVER (address()).
class PulseServer {
public:
    static inline const QString kSource = QStringLiteral("spoken");
    static inline const QString kMonitor = QStringLiteral("speakers.monitor");

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Starts the server and waits until it lists the source; false when it cannot.
    bool start();
    QByteArray address() const;
    // Plays `samples` (16 kHz mono s16le) in real time into `device`: written to the
    // pipe, or played to the speakers. Playing stops with `context`.
    bool play(const QString &device, const QByteArray &samples, QObject *context);

private:
    QTemporaryDir m_runtime;
    QProcess m_server;
    int m_pipe = -1;
};
