/*
 * Cuts recorded samples into device-sized buffers and emits each as captured().
 */
#include "RecordedAudioInput.h"

using namespace Qt::StringLiterals;

QList<AudioInputDevice> RecordedAudioInput::devices() const
{
    return {{u"recorded"_s, u"Recorded audio"_s, true}};
}

std::optional<QString> RecordedAudioInput::start(const QString &deviceId)
{
    m_device = deviceId;
    m_running = true;
    return std::nullopt;
}

void RecordedAudioInput::play(const QByteArray &samples)
{
    // Two bytes a frame, so 2048 bytes a buffer, the last perhaps shorter; m_running is read each
    // round, so stop() ends playback midway.
    for (qsizetype at = 0; at < samples.size() && m_running; at += kBufferFrames * 2)
        Q_EMIT captured(samples.mid(at, kBufferFrames * 2));
}
