#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>

// merrow-browser's end of the line protocol: commands from standard input, reports to the
// standard output the process started with. The process's own standard output is pointed
// at standard error first, so no log line of the web engine can land in the protocol.
class BrowserChannel : public QObject {
    Q_OBJECT
public:
    // Call first thing in main(): takes standard output over for the protocol.
    static int claimStandardOutput();

    explicit BrowserChannel(int reportFd, QObject *parent = nullptr);
    void report(QLatin1StringView event, const QJsonObject &fields = {});

Q_SIGNALS:
    void commandReceived(const QJsonObject &command);
    // The HUD closed its end (or is gone).
    void closed();

private:
    void readCommands();

    int m_reportFd;
    QSocketNotifier m_input;
    QByteArray m_buffer;
};
