/*
 * Finds or starts the local merrow-server and tracks it through one state machine. start() probes
 * the configured address; a proven answer leads to Ready, anything else to a listening socket on
 * that port or a free one, which launchChild() passes to the child. The same probe then repeats on
 * a timer until the child answers, exits or runs out of time. Network replies, process signals and
 * the timer all come back to the event loop, so handlers check m_state to tell whether their
 * result still matters.
 */
#include "EmbeddedBackend.h"

#include "core/SecretToken.h"
#include "services/LocalBackendToken.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkReply>
#include <QUrlQuery>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::milliseconds kProbeTimeout{1000};
constexpr int kStopWaitMs = 3000;

// What our server answers to `nonce` on `port`, as merrow-server's identity route works it out.
QByteArray identityAnswer(const QString &token, int port, const QString &nonce)
{
    // The port is part of the message, so an answer worked out for another port does not match,
    // and a fresh nonce per probe makes an earlier answer useless.
    const QByteArray message =
        "merrow-server identity " + QByteArray::number(port) + ' ' + nonce.toLatin1();
    return QMessageAuthenticationCode::hash(message, token.toUtf8(), QCryptographicHash::Sha256)
        .toHex();
}

} // namespace

EmbeddedBackend::EmbeddedBackend(AppConfig config, QString serverProgram,
                                 QNetworkAccessManager &network, QSettings &settings,
                                 QString dataDir, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_program(std::move(serverProgram)),
      m_settings(settings), m_dataDir(std::move(dataDir)), m_base(m_config.backendBaseURL),
      m_token(m_config.backendToken), m_network(network)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kProbeInterval);
    connect(&m_retry, &QTimer::timeout, this, &EmbeddedBackend::probe);
    m_child.setProcessChannelMode(QProcess::ForwardedChannels);
    // An exit counts as a failure only while the child is awaited. stop() and fail() leave
    // Starting before they end the child, so an exit they cause is not reported here.
    connect(&m_child, &QProcess::finished, this, [this](int exitCode) {
        if (m_state == State::Starting)
            fail(u"merrow-server exited with code %1 before it answered"_s.arg(exitCode));
    });
    // A program that never started emits no finished(), so this case needs its own handler.
    connect(&m_child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(u"merrow-server could not be started: "_s + m_child.errorString());
    });
}

EmbeddedBackend::~EmbeddedBackend()
{
    stop();
}

QString EmbeddedBackend::bundledServerProgram()
{
    return QCoreApplication::applicationDirPath() + u"/merrow-server"_s;
}

bool EmbeddedBackend::isLocalAddress(const QUrl &base)
{
    // The port must be written out: without one, port() is -1 and the address is not treated as
    // local.
    if (!base.isValid() || base.scheme() != "http"_L1 || base.port() <= 0) return false;
    if (base.host() == "localhost"_L1) return true;
    // QHostAddress parses numeric addresses only and looks up no names, so a host name other than
    // "localhost" gives a null address and is refused.
    const QHostAddress host(base.host());
    return !host.isNull() && host.isLoopback();
}

void EmbeddedBackend::start()
{
    // A call while a probe or child is under way, or once Ready, does nothing; stop() returns the
    // state to Idle first.
    if (m_state != State::Idle && m_state != State::Failed) return;
    if (!isLocalAddress(m_base)) {
        m_state = State::NotLocal;
        Q_EMIT addressSettled();
        return;
    }
    // Our own server takes the user's token even on loopback: another user's programs
    // reach loopback too.
    if (m_token.isEmpty())
        m_token = LocalBackendToken::loadOrCreate(LocalBackendToken::fileBeside(m_settings));
    m_state = State::Probing;
    probe();
}

void EmbeddedBackend::waitForAddress()
{
    // Probing is the one state in which the address is still open. In any other, the signals
    // awaited below may already have passed and the loop would not end.
    if (m_state != State::Probing) return;
    QEventLoop loop;
    // failed() has to end the loop too, since moveToFreePort() can fail without settling an
    // address.
    connect(this, &EmbeddedBackend::addressSettled, &loop, &QEventLoop::quit);
    connect(this, &EmbeddedBackend::failed, &loop, &QEventLoop::quit);
    loop.exec();
}

void EmbeddedBackend::probe()
{
    const QString nonce = SecretToken::make();
    QUrl address = m_base;
    address.setPath(address.path() + u"/v1/app/identity"_s);
    address.setQuery(QUrlQuery{{u"nonce"_s, nonce}});
    QNetworkRequest request(address);
    request.setTransferTimeout(int(kProbeTimeout.count()));
    m_probe = m_network.get(request);
    // The expected answer is worked out now, for the port being asked. A reply that is no longer
    // m_probe belongs to an earlier run and is only deleted.
    connect(m_probe, &QNetworkReply::finished, this,
            [this, reply = m_probe, expected = identityAnswer(m_token, m_base.port(), nonce)] {
                reply->deleteLater();
                if (reply == m_probe) probeAnswered(findingOf(reply, expected));
            });
}

EmbeddedBackend::Finding EmbeddedBackend::findingOf(QNetworkReply *reply,
                                                    const QByteArray &expectedAnswer)
{
    // Only a refused connection shows the port to be free; a time-out means that something holds
    // it without answering.
    if (reply->error() == QNetworkReply::ConnectionRefusedError) return Finding::NothingListens;
    const QJsonValue answer = QJsonDocument::fromJson(reply->readAll()).object().value(u"answer"_s);
    const bool ours = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
                      answer.isString() && answer.toString().toLatin1() == expectedAnswer;
    // Anything else that holds the port, answering or not, is someone else's.
    return ours ? Finding::Ours : Finding::SomeoneElse;
}

void EmbeddedBackend::probeAnswered(Finding finding)
{
    if (finding == Finding::Ours) {
        const bool wasProbing = m_state == State::Probing;
        std::printf("[EmbeddedBackend] %s at %s\n",
                    wasProbing ? "Our merrow-server already answers" : "merrow-server is ready",
                    qPrintable(baseURL()));
        std::fflush(stdout);
        m_state = State::Ready;
        // When a child was launched, launchChild() has already announced the address.
        if (wasProbing) Q_EMIT addressSettled();
        Q_EMIT ready();
        return;
    }
    if (m_state == State::Probing) {
        // Free when asked, but taken since by someone else.
        if (finding == Finding::NothingListens && !m_listener.listen(bindHost(), m_base.port()))
            finding = Finding::SomeoneElse;
        if (finding == Finding::SomeoneElse) moveToFreePort();
        // moveToFreePort() may have failed and left Probing; then there is no socket to hand over.
        if (m_state == State::Probing) launchChild();
        return;
    }
    // While the child starts, every finding but Ours means "not yet": a probe may sit in the
    // socket's queue until it times out. After stop() or fail() the result is dropped.
    if (m_state != State::Starting) return;
    if (std::chrono::steady_clock::now() >= m_deadline) {
        fail(u"merrow-server did not answer in time"_s);
        return;
    }
    m_retry.start();
}

void EmbeddedBackend::moveToFreePort()
{
    const QString configured = baseURL();
    // Port 0 lets the system choose a free port, which is read back below: 8787 may become 40123,
    // with host and path unchanged.
    if (!m_listener.listen(bindHost(), 0)) {
        fail(u"no free loopback port for merrow-server"_s);
        return;
    }
    m_base.setPort(m_listener.port());
    const QString own = m_base.toString(QUrl::StripTrailingSlash);
    std::printf("[EmbeddedBackend] Another server answers at %s; ours moves to %s\n",
                qPrintable(configured), qPrintable(own));
    std::fflush(stdout);
    AppConfig::rememberOwnBackend(m_settings, m_config, own);
    // Only the first move sets this, so after further moves it still names the address originally
    // configured.
    if (m_config.backendStandsFor.isEmpty()) m_config.backendStandsFor = configured;
    m_config.backendBaseURL = own;
}

QString EmbeddedBackend::listenHost() const
{
    return m_base.host() == "localhost"_L1 ? u"127.0.0.1"_s : m_base.host();
}

QString EmbeddedBackend::bindHost() const
{
    // Shared with the local network: every interface (chat is behind the token anyway).
    return m_config.shareOnLocalNetwork ? u"0.0.0.0"_s : listenHost();
}

void EmbeddedBackend::launchChild()
{
    m_state = State::Starting;
    const int socket = m_listener.descriptor();
    QStringList arguments{u"--port"_s,      QString::number(m_base.port()),
                          u"--listen"_s,    bindHost(),
                          u"--listen-fd"_s, QString::number(socket)};
    if (!m_dataDir.isEmpty()) {
        QDir().mkpath(m_dataDir);
        arguments << u"--data-dir"_s << m_dataDir;
    }
    m_child.setProgram(m_program);
    m_child.setArguments(arguments);
    // The token goes in the environment, which other users cannot read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MERROW_TOKEN"_s, m_token);
    m_child.setProcessEnvironment(environment);
    // This runs in the forked child before exec, so it makes only plain system calls and captures
    // the descriptor's number, not the object.
    m_child.setChildProcessModifier([socket] {
        // The server must not outlive the app, even when the app is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::fcntl(socket, F_SETFD, 0); // the listening socket stays open across exec
    });
    if (m_config.shareOnLocalNetwork)
        std::printf("[EmbeddedBackend] Sharing merrow-server with the local network\n");
    std::printf("[EmbeddedBackend] Starting merrow-server on port %d\n", m_base.port());
    std::fflush(stdout);
    // The socket already listens, so clients may use the address before the child runs.
    Q_EMIT addressSettled();
    if (m_launchHeld)
        m_launchPending = true;
    else
        startChild();
}

void EmbeddedBackend::startChild()
{
    m_launchPending = false;
    // The time limit starts here and not in launchChild(), so a held launch does not use it up.
    m_deadline = std::chrono::steady_clock::now() + kStartTimeout;
    m_child.start();
    m_listener.close(); // the child has its own copy now
    m_retry.start();
}

void EmbeddedBackend::holdLaunch()
{
    m_launchHeld = true;
}

void EmbeddedBackend::releaseLaunch()
{
    m_launchHeld = false;
    if (m_launchPending && m_state == State::Starting) startChild();
}

void EmbeddedBackend::fail(const QString &reason)
{
    m_retry.stop();
    // Set before the kill below, so that the child's exit is not reported as a second failure.
    m_state = State::Failed;
    std::printf("[EmbeddedBackend] %s\n", qPrintable(reason));
    std::fflush(stdout);
    if (m_child.state() != QProcess::NotRunning) m_child.kill();
    Q_EMIT failed(reason);
}

void EmbeddedBackend::stop()
{
    // Idle comes first because abort() below delivers finished() at once: in Probing, that result
    // would move the port and launch a child.
    m_state = State::Idle;
    m_retry.stop();
    m_launchPending = false;
    m_listener.close(); // a held launch's address
    if (m_probe) m_probe->abort();
    // A server that was found running is not our child and is left alone.
    if (m_child.state() == QProcess::NotRunning) return;
    m_child.terminate();
    // Blocks for up to three seconds so the server can shut down in order, then kills it.
    if (!m_child.waitForFinished(kStopWaitMs)) {
        m_child.kill();
        m_child.waitForFinished();
    }
}

void EmbeddedBackend::restart(AppConfig config)
{
    // Must come first: start() acts only from Idle or Failed, and the old child has to release the
    // port before it is probed again.
    stop();
    m_config = std::move(config);
    m_base = QUrl(m_config.backendBaseURL);
    start();
}
