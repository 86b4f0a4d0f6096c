#include "EmbeddedBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QNetworkReply>
#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::milliseconds kProbeTimeout{1000};
constexpr int kStopWaitMs = 3000;

} // namespace

EmbeddedBackend::EmbeddedBackend(AppConfig config, QString serverProgram, QString dataDir,
                                 QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_program(std::move(serverProgram)),
      m_dataDir(std::move(dataDir)), m_base(m_config.backendBaseURL)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kProbeInterval);
    connect(&m_retry, &QTimer::timeout, this, &EmbeddedBackend::probe);
    m_child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The server must not outlive the app, even when the app is killed.
    m_child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_child, &QProcess::finished, this, [this](int exitCode) {
        if (m_state == State::Starting)
            fail(u"merrow-server exited with code %1 before it answered"_s.arg(exitCode));
    });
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
    if (!base.isValid() || base.scheme() != "http"_L1 || base.port() <= 0) return false;
    if (base.host() == "localhost"_L1) return true;
    const QHostAddress host(base.host());
    return !host.isNull() && host.isLoopback();
}

void EmbeddedBackend::start()
{
    if (m_state != State::Idle && m_state != State::Failed) return;
    if (!isLocalAddress(m_base)) {
        m_state = State::NotLocal;
        return;
    }
    m_state = State::Probing;
    m_deadline = std::chrono::steady_clock::now() + kStartTimeout;
    probe();
}

void EmbeddedBackend::probe()
{
    QUrl address = m_base;
    address.setPath(address.path() + u"/v1/app/version"_s);
    QNetworkRequest request(address);
    request.setTransferTimeout(int(kProbeTimeout.count()));
    m_probe = m_network.get(request);
    connect(m_probe, &QNetworkReply::finished, this, [this, reply = m_probe] {
        reply->deleteLater();
        // Any HTTP answer means a server is there.
        probeAnswered(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    });
}

void EmbeddedBackend::probeAnswered(bool answered)
{
    if (answered) {
        if (m_state == State::Probing)
            std::printf("[EmbeddedBackend] A backend already answers at the local address\n");
        else
            std::printf("[EmbeddedBackend] merrow-server is ready\n");
        std::fflush(stdout);
        m_state = State::Ready;
        Q_EMIT ready();
        return;
    }
    if (m_state == State::Probing) {
        launchChild();
        return;
    }
    if (m_state != State::Starting) return;
    if (std::chrono::steady_clock::now() >= m_deadline) {
        fail(u"merrow-server did not answer in time"_s);
        return;
    }
    m_retry.start();
}

void EmbeddedBackend::launchChild()
{
    m_state = State::Starting;
    const QString host = m_base.host() == "localhost"_L1 ? u"127.0.0.1"_s : m_base.host();
    QStringList arguments{u"--port"_s, QString::number(m_base.port()), u"--listen"_s, host};
    if (!m_dataDir.isEmpty()) {
        QDir().mkpath(m_dataDir);
        arguments << u"--data-dir"_s << m_dataDir;
    }
    m_child.setProgram(m_program);
    // Shared with the local network: every interface, and the chat endpoint behind the
    // token (handed over in the environment, which other users cannot read).
    const bool shared = m_config.shareOnLocalNetwork && !m_config.backendToken.isEmpty();
    if (shared) arguments[3] = u"0.0.0.0"_s; // the --listen value
    m_child.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (shared) environment.insert(u"MERROW_TOKEN"_s, m_config.backendToken);
    m_child.setProcessEnvironment(environment);
    if (shared) std::printf("[EmbeddedBackend] Sharing merrow-server with the local network\n");
    std::printf("[EmbeddedBackend] Starting merrow-server on port %d\n", m_base.port());
    std::fflush(stdout);
    m_child.start();
    m_retry.start();
}

void EmbeddedBackend::fail(const QString &reason)
{
    m_retry.stop();
    m_state = State::Failed;
    std::printf("[EmbeddedBackend] %s\n", qPrintable(reason));
    std::fflush(stdout);
    if (m_child.state() != QProcess::NotRunning) m_child.kill();
    Q_EMIT failed(reason);
}

void EmbeddedBackend::stop()
{
    m_state = State::Idle;
    m_retry.stop();
    if (m_probe) m_probe->abort();
    if (m_child.state() == QProcess::NotRunning) return;
    m_child.terminate();
    if (!m_child.waitForFinished(kStopWaitMs)) {
        m_child.kill();
        m_child.waitForFinished();
    }
}

void EmbeddedBackend::restart(AppConfig config)
{
    stop();
    m_config = std::move(config);
    m_base = QUrl(m_config.backendBaseURL);
    start();
}
