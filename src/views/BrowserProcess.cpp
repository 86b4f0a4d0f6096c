/*
 * Runs the helper through QProcess and hands its output on as parsed events. start() either
 * launches at once or waits for the previous object's destruction, and commands sent before the
 * process runs gather in m_pending. After release() the object stays until the process has
 * finished or failed to start, and its destruction is what lets the next one launch.
 */
#include "BrowserProcess.h"

#include "browser/BrowserProtocol.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QString &programPath()
{
    static QString path = QCoreApplication::applicationDirPath() + u"/merrow-browser"_s;
    return path;
}

// The most recent helper; a new one waits until it is gone.
QPointer<BrowserProcess> &latest()
{
    static QPointer<BrowserProcess> process;
    return process;
}

} // namespace

void BrowserProcess::setProgram(const QString &path)
{
    programPath() = path;
}

QString BrowserProcess::program()
{
    return programPath();
}

BrowserProcess::BrowserProcess()
{
    m_process.setProgram(program());
    // Its log lines join ours; its standard output is the protocol.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &BrowserProcess::readReports);
    connect(&m_process, &QProcess::started, this, [this] {
        Q_EMIT processIdChanged();
        // The exchange empties m_pending, so queued commands go out once, in order, and before the
        // input can be closed below.
        m_process.write(std::exchange(m_pending, {}));
        if (m_released) m_process.closeWriteChannel();
    });
    connect(&m_process, &QProcess::finished, this, [this] {
        if (m_released)
            deleteLater();
        else
            Q_EMIT endedEarly();
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that fails to start never emits finished, so that case is settled here; other
        // errors are left to the finished handler.
        if (error != QProcess::FailedToStart) return;
        qWarning("[StealthWeb] %s: %s", qPrintable(program()), qPrintable(m_process.errorString()));
        if (m_released)
            deleteLater();
        else
            Q_EMIT endedEarly();
    });
}

void BrowserProcess::start(const QStringList &arguments)
{
    m_arguments = arguments;
    BrowserProcess *previous = latest();
    latest() = this;
    if (previous && previous != this) {
        m_waiting = true;
        // Waits form a chain: with A running, B waits for A and C for B. A released B still passes
        // the turn on, because launch() deletes it.
        connect(previous, &QObject::destroyed, this, &BrowserProcess::launch);
    } else {
        launch();
    }
}

void BrowserProcess::launch()
{
    m_waiting = false;
    if (m_released) {
        deleteLater();
        return;
    }
    m_process.setArguments(m_arguments);
    m_process.start();
}

void BrowserProcess::send(const QByteArray &line)
{
    if (m_process.state() == QProcess::Running)
        m_process.write(line);
    else
        m_pending += line;
}

void BrowserProcess::release()
{
    m_released = true;
    // Output is still read after release, but nobody is told of it.
    disconnect(this, &BrowserProcess::reported, nullptr, nullptr);
    if (m_waiting) return; // launch() sees the release
    if (m_process.state() == QProcess::NotRunning) {
        deleteLater();
        return;
    }
    // While starting, the input closes once started.
    if (m_process.state() == QProcess::Running) m_process.closeWriteChannel();
    // The timer is bound to this object, so it lapses if the process ends and the object is
    // deleted sooner.
    QTimer::singleShot(3000, this, [this] { m_process.kill(); });
}

void BrowserProcess::readReports()
{
    // A read may end in the middle of a line, so bytes collect in m_buffer and takeLines works on
    // that.
    m_buffer += m_process.readAllStandardOutput();
    BrowserProtocol::takeLines(m_buffer, [this](const QJsonObject &event) {
        Q_EMIT reported(event);
    });
}
