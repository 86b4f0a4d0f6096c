/*
 * Records microphone audio through Qt Multimedia and passes it on as captured() signals. start()
 * looks up the device, checks the format and opens a source whose stream is read whenever data
 * arrives. A source that stops with an error is torn down through stop() and then reported by
 * failed(); a non-null m_source is what counts as running.
 */
#include "QtAudioInput.h"

#include <QMediaDevices>

using namespace Qt::StringLiterals;

AudioInput &AudioInput::platform()
{
    static QtAudioInput input;
    return input;
}

namespace {

QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioInput::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// An empty id picks the system's default input; any other must match a device connected now.
std::optional<QAudioDevice> findDevice(const QString &id)
{
    if (id.isEmpty()) {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        return device.isNull() ? std::nullopt : std::optional(device);
    }
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        if (QString::fromUtf8(device.id()) == id) return device;
    return std::nullopt;
}

} // namespace

QtAudioInput::~QtAudioInput()
{
    stop();
}

QList<AudioInputDevice> QtAudioInput::devices() const
{
    QList<AudioInputDevice> list;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        list.append({QString::fromUtf8(device.id()), device.description(), device.isDefault()});
    return list;
}

std::optional<QString> QtAudioInput::start(const QString &deviceId)
{
    // A second start replaces the running recording, even if the new device then proves unusable.
    stop();
    const std::optional<QAudioDevice> device = findDevice(deviceId);
    if (!device)
        return deviceId.isEmpty() ? u"No microphone or other audio input found"_s
                                  : u"The chosen audio input is not connected"_s;
    m_description = device->description();
    const QAudioFormat format = recordingFormat();
    if (!device->isFormatSupported(format))
        return m_description + u" cannot record 16 kHz mono audio"_s;

    m_source = std::make_unique<QAudioSource>(*device, format);
    connect(m_source.get(), &QAudioSource::stateChanged, this, &QtAudioInput::sourceStateChanged);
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

void QtAudioInput::stop()
{
    if (!m_source) return;
    // Disconnected before stopping, so that the source's own state change does not come back into
    // sourceStateChanged().
    m_source->disconnect(this);
    if (m_stream) m_stream->disconnect(this);
    m_source->stop();
    // This may run inside one of the source's own signals.
    m_source.release()->deleteLater();
    m_stream = nullptr;
}

void QtAudioInput::sourceStateChanged(QAudio::State state)
{
    // The error is read before stop() gives up the source. failed() comes last, so its receivers
    // already see the input as not running and may start it again.
    if (state != QAudio::StoppedState || m_source->error() == QAudio::NoError) return;
    stop();
    Q_EMIT failed(m_description + u" stopped recording"_s);
}
