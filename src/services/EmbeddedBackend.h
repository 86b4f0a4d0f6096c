#pragma once

#include "core/AppConfig.h"
#include "core/BackgroundService.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <chrono>

// The embedded default: when the backend address is a local one (http on loopback,
// as the built-in http://127.0.0.1:8787) and nothing answers there, runs merrow-server
// from the app's own folder as a child process until stop() or the app's exit.
class EmbeddedBackend : public QObject, public BackgroundService {
    Q_OBJECT
public:
    enum class State {
        Idle,
        NotLocal, // the address is not one this machine serves: nothing to do
        Probing,  // asking whether something already answers
        Starting, // the child runs and is being asked until it answers
        Ready,    // a backend answers (Started or AlreadyRunning)
        Failed,
    };
    Q_ENUM(State)

    static constexpr std::chrono::milliseconds kStartTimeout{10000};
    static constexpr std::chrono::milliseconds kProbeInterval{50};

    // An empty `dataDir` leaves the server at its own default folder, where a hand-run
    // merrow-server keeps its config file and relay database too.
    EmbeddedBackend(AppConfig config, QString serverProgram, QString dataDir = QString(),
                    QObject *parent = nullptr);
    ~EmbeddedBackend() override;

    // merrow-server beside the running executable.
    static QString bundledServerProgram();
    static bool isLocalAddress(const QUrl &base);

    // Asynchronous: ready() once a backend answers, failed() if none can be had.
    void start() override;
    // Ends the child, if this object started one.
    void stop() override;
    // Stops and starts again on a new config (sharing with the local network switched).
    void restart(AppConfig config);

    State state() const { return m_state; }
    bool startedChild() const { return m_child.state() != QProcess::NotRunning; }

Q_SIGNALS:
    void ready();
    void failed(const QString &reason);

private:
    void probe();
    void probeAnswered(bool answered);
    void launchChild();
    void fail(const QString &reason);

    AppConfig m_config;
    QString m_program;
    QString m_dataDir;
    QUrl m_base;
    State m_state = State::Idle;
    QNetworkAccessManager m_network;
    QPointer<class QNetworkReply> m_probe;
    QProcess m_child;
    QTimer m_retry;
    std::chrono::steady_clock::time_point m_deadline;
};
