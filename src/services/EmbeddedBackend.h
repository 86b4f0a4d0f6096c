#pragma once

#include "core/AppConfig.h"
#include "core/BackgroundService.h"
#include "services/BackendListener.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// The embedded default: when the backend address is a local one (http on loopback, as
// the built-in http://127.0.0.1:8787), the app's backend is a merrow-server of its own
// user, started from the app's own folder as a child process when none answers. Every
// other user on the machine can listen on loopback too, so a server found there counts as
// ours only when it proves it holds the user's token (a challenge answered with an HMAC
// under it); otherwise ours is started on a free port, which is remembered. The app
// listens on the port itself and hands the socket to the child, so the port cannot be
// lost between choosing it and the child serving.
class EmbeddedBackend : public QObject, public BackgroundService {
    Q_OBJECT
public:
    enum class State {
        Idle,
        NotLocal, // the address is not one this machine serves: nothing to do
        Probing,  // asking whether our own server already answers there
        Starting, // the child runs and is being asked until it answers
        Ready,    // our own server answers (started, or found running)
        Failed,
    };
    Q_ENUM(State)

    static constexpr std::chrono::milliseconds kStartTimeout{10000};
    static constexpr std::chrono::milliseconds kProbeInterval{50};

    // `settings` is the user's settings store: the token file lies beside it, and the
    // address our server moved to is remembered in it; the probes go through `network`. An
    // empty `dataDir` leaves the server at its own default folder, where a hand-run
    // merrow-server keeps its config file and relay database too.
    EmbeddedBackend(AppConfig config, QString serverProgram, QNetworkAccessManager &network,
                    QSettings &settings, QString dataDir = QString(), QObject *parent = nullptr);
    ~EmbeddedBackend() override;

    // merrow-server beside the running executable.
    static QString bundledServerProgram();
    static bool isLocalAddress(const QUrl &base);

    // Asynchronous: ready() once our server answers, failed() if none can be had.
    void start() override;
    // Ends the child, if this object started one.
    void stop() override;
    // Stops and starts again on a new config (sharing with the local network switched).
    void restart(AppConfig config);
    // Runs the event loop until the address is settled: our server was found, or the
    // address a child is started on has been chosen.
    void waitForAddress();
    // Until releaseLaunch(), a child this object has to start is not started yet: its
    // address is settled and listened on, so requests made meanwhile wait in the socket's
    // queue. Start-up holds it over the HUD's first frame, which the child's own start
    // would slow.
    void holdLaunch();
    void releaseLaunch();

    State state() const { return m_state; }
    bool startedChild() const { return m_child.state() != QProcess::NotRunning; }
    // The backend's address and the token it takes: for a local address, those of our
    // own server once the address is settled; the configured ones otherwise.
    QString baseURL() const { return m_config.backendBaseURL; }
    QString token() const { return m_token; }

Q_SIGNALS:
    void ready();
    void failed(const QString &reason);
    void addressSettled();

private:
    enum class Finding { Ours, NothingListens, SomeoneElse };

    void probe();
    void probeAnswered(Finding finding);
    static Finding findingOf(QNetworkReply *reply, const QByteArray &expectedAnswer);
    QString listenHost() const;
    QString bindHost() const;
    void moveToFreePort();
    void launchChild();
    void startChild();
    void fail(const QString &reason);

    AppConfig m_config;
    QString m_program;
    QSettings &m_settings;
    QString m_dataDir;
    QUrl m_base;
    QString m_token;
    State m_state = State::Idle;
    QNetworkAccessManager &m_network;
    QPointer<QNetworkReply> m_probe;
    BackendListener m_listener; // held from the choice of the port until the child has it
    QProcess m_child;
    QTimer m_retry;
    bool m_launchHeld = false;
    bool m_launchPending = false; // held while its address was settled
    std::chrono::steady_clock::time_point m_deadline;
};
