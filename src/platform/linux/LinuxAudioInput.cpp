/*
 * Records from either a Qt input device or a PulseAudio monitor and passes the samples on through
 * captured(). start() ends the previous recording, looks the id up among Qt's devices first and
 * then among the monitors; when it returns a text, nothing is running. A recording that breaks off
 * later goes through fail(), which uses the same stop() as everything else.
 */
#include "LinuxAudioInput.h"

#include <QMediaDevices>

using namespace Qt::StringLiterals;

namespace {

QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioInput::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

std::optional<QAudioDevice> findQtDevice(const QString &id)
{
    // An empty id asks for the system's default input. Without any input Qt returns a null device,
    // which counts as not found.
    if (id.isEmpty()) {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        return device.isNull() ? std::nullopt : std::optional(device);
    }
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        if (QString::fromUtf8(device.id()) == id) return device;
    return std::nullopt;
}

} // namespace

LinuxAudioInput::~LinuxAudioInput()
{
    stop();
}

QList<AudioInputDevice> LinuxAudioInput::devices() const
{
    QList<AudioInputDevice> list;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        list.append({QString::fromUtf8(device.id()), device.description(), device.isDefault()});
    list.append(PulseMonitors::list());
    return list;
}

bool LinuxAudioInput::hasMicrophone() const
{
    // Monitors do not count here: they carry what the machine plays, not what the user says.
    return !QMediaDevices::audioInputs().isEmpty();
}

std::optional<QString> LinuxAudioInput::start(const QString &deviceId)
{
    stop();
    ++m_run;
    if (const std::optional<QAudioDevice> device = findQtDevice(deviceId))
        return startQtDevice(*device);
    // An empty id gets this far only when there is no default input, so there is nothing to look
    // for among the monitors.
    if (deviceId.isEmpty()) return u"No microphone or other audio input found"_s;
    return startMonitor(deviceId);
}

std::optional<QString> LinuxAudioInput::startQtDevice(const QAudioDevice &device)
{
    m_description = device.description();
    const QAudioFormat format = recordingFormat();
    if (!device.isFormatSupported(format))
        return m_description + u" cannot record 16 kHz mono audio"_s;

    m_source = std::make_unique<QAudioSource>(device, format);
    connect(m_source.get(), &QAudioSource::stateChanged, this,
            &LinuxAudioInput::sourceStateChanged);
    m_stream = m_source->start();
    if (!m_stream || m_source->error() != QAudio::NoError) {
        stop();
        return m_description + u" did not start"_s;
    }
    connect(m_stream, &QIODevice::readyRead, this, [this] {
        const QByteArray samples = m_stream->readAll();
        if (!samples.isEmpty()) Q_EMIT captured(samples);
    });
    return std::nullopt;
}

std::optional<QString> LinuxAudioInput::startMonitor(const QString &id)
{
    const QList<AudioInputDevice> monitors = PulseMonitors::list();
    const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                      [&](const AudioInputDevice &d) { return d.id == id; });
    if (monitor == monitors.end()) return u"The chosen audio input is not connected"_s;
    m_description = monitor->description;
    // Both callbacks keep the run number of this start. After a stop and a new start m_monitor is
    // set again, so testing it alone would let samples queued by run 1 pass as those of run 2.
    m_monitor = std::make_unique<PulseMonitors::Recording>(
        this,
        [this, run = m_run](const QByteArray &samples) {
            if (run == m_run && m_monitor) Q_EMIT captured(samples);
        },
        [this, run = m_run](const QString &) {
            if (run == m_run && m_monitor) fail(m_description + u" stopped recording"_s);
        });
    if (std::optional<QString> error = m_monitor->start(id)) {
        m_monitor.reset();
        return error;
    }
    return std::nullopt;
}

void LinuxAudioInput::stop()
{
    m_monitor.reset();
    if (!m_source) return;
    // Disconnected before stopping, so that the state change stop() causes does not come back into
    // sourceStateChanged().
    m_source->disconnect(this);
    if (m_stream) m_stream->disconnect(this);
    m_source->stop();
    // This may run inside one of the source's own signals.
    m_source.release()->deleteLater();
    m_stream = nullptr;
}

void LinuxAudioInput::sourceStateChanged(QAudio::State state)
{
    if (state != QAudio::StoppedState || m_source->error() == QAudio::NoError) return;
    fail(m_description + u" stopped recording"_s);
}

void LinuxAudioInput::fail(const QString &description)
{
    // Stops first, so a receiver of failed() finds isRunning() false and can start another input
    // at once.
    stop();
    Q_EMIT failed(description);
}
