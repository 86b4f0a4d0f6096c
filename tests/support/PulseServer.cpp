/*
 * Runs a pulseaudio process in a temporary folder and plays samples into its devices. start()
 * launches the server, asks pactl until the source is listed and then opens the pipe that play()
 * feeds; for the monitor, play() runs pacat into the speakers instead. The socket and the pipe lie
 * in that folder, so address() and the arguments in start() must agree on their names.
 */
#include "PulseServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// False also when pactl fails to start or takes longer than 5 s, so start() simply asks again
// until its deadline.
bool hasSource(const QByteArray &address, const QString &name)
{
    QProcess pactl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PULSE_SERVER"_s, QString::fromUtf8(address));
    pactl.setProcessEnvironment(environment);
    pactl.start(u"pactl"_s, {u"list"_s, u"short"_s, u"sources"_s});
    return pactl.waitForFinished(5000) && pactl.readAllStandardOutput().contains(name.toUtf8());
}

} // namespace

PulseServer::PulseServer() = default;

PulseServer::~PulseServer()
{
    if (m_pipe >= 0) ::close(m_pipe);
    m_server.terminate();
    m_server.waitForFinished();
}

bool PulseServer::start()
{
    const QString dir = m_runtime.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        environment.insert(QString::fromLatin1(name), dir);
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(
        u"pulseaudio"_s,
        {u"-n"_s, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s, u"--disable-shm=yes"_s,
         u"--load=module-native-protocol-unix socket=%1/native auth-anonymous=1"_s.arg(dir),
         u"--load=module-pipe-source source_name=%1 file=%2/microphone format=s16le "
         "rate=16000 channels=1"_s.arg(kSource, dir),
         u"--load=module-null-sink sink_name=speakers"_s});
    if (!m_server.waitForStarted()) return false;
    const QDeadlineTimer deadline(10000);
    // A started process is not yet a ready server: the source and its pipe exist only once the
    // modules have loaded.
    while (!hasSource(address(), kSource)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
    // Held open while the server runs: the source reads an end of file as a stop.
    m_pipe = ::open(QFile::encodeName(dir + u"/microphone"_s).constData(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK, opening a pipe that nobody reads fails instead of waiting, and start() then
    // reports false.
    return m_pipe >= 0;
}

QByteArray PulseServer::address() const
{
    return "unix:" + QFile::encodeName(m_runtime.path()) + "/native";
}

bool PulseServer::play(const QString &device, const QByteArray &samples, QObject *context)
{
    if (device == kMonitor) {
        auto *player = new QProcess(context);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PULSE_SERVER"_s, QString::fromUtf8(address()));
        player->setProcessEnvironment(environment);
        player->start(u"pacat"_s, {u"--playback"_s, u"--device=speakers"_s, u"--format=s16le"_s,
                                   u"--rate=16000"_s, u"--channels=1"_s});
        if (!player->waitForStarted()) return false;
        player->write(samples);
        // The end of its input lets pacat play what it has and exit.
        player->closeWriteChannel();
        return true;
    }
    // 100 ms of audio every 50 ms: ahead of the source, which reads it in real time.
    auto *feeder = new QTimer(context);
    QObject::connect(feeder, &QTimer::timeout, context,
                     [pipe = m_pipe, feeder, samples, written = qsizetype(0)]() mutable {
                         // 3,200 bytes are 1,600 samples of 2 bytes, or 100 ms at 16,000 a second;
                         // the last write takes just the rest. When the pipe is full, write()
                         // returns -1 instead of blocking, `written` stays as it is and the same
                         // bytes are offered at the next tick.
                         const ssize_t n = ::write(
                             pipe, samples.constData() + written,
                             size_t(std::min<qsizetype>(samples.size() - written, 3200)));
                         if (n > 0) written += n;
                         if (written == samples.size()) feeder->stop();
                     });
    feeder->start(50);
    return true;
}
