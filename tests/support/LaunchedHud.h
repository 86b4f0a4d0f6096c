#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

// The real merrow process of a user who finished the setup guide: settings and runtime
// folders of its own, started up to its first frame.
class LaunchedHud {
public:
    // `settings` follows the setup guide's flag in the settings file: further [General]
    // lines, then a [Config] section.
    bool start(const QString &binary, const QByteArray &settings,
               const QProcessEnvironment &extraEnvironment = {});
    bool stop();
    bool isRunning() const { return m_app.state() == QProcess::Running; }

    // What the process maps now, as /proc lists it.
    QByteArray maps() const;
    // What it printed up to its first frame.
    const QByteArray &output() const { return m_output; }

private:
    QTemporaryDir m_home;
    QProcess m_app;
    QByteArray m_output;
};
